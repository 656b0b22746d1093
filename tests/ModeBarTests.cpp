// The mode bar against a real processor and editor: mode and effect clicks, hover texts and
// the backgrounds it paints from the processor's state.
#include "GuiTestFixture.h"

#include "MainControlSection.h"
#include "editor/widgets/SliderContextMenu.h"

namespace
{
// SetUp opens the editor, finishes startup and ticks once, so the bar is laid out and shows the
// processor's state before a test looks it up.
class ModeBar : public GuiTestFixture
{
protected:
    void SetUp() override
    {
        GuiTestFixture::SetUp();
        openEditor();
        finishStartup();
        tick();
        bar = findChild<MainControlSection> (*editor);
        ASSERT_NE (bar, nullptr);
    }

    juce::Button& button (const juce::String& id)
    {
        // EXPECT_NE is used because gtest's ASSERT macros only work in functions returning void.
        auto* b = dynamic_cast<juce::Button*> (findById (*bar, id));
        EXPECT_NE (b, nullptr) << id;
        return *b;
    }

    void clickButton (const juce::String& id)
    {
        // JUCE's triggerClick posts the click as a message, so tick delivers it before the caller
        // checks anything.
        button (id).triggerClick();
        tick();
    }

    // Background colour beside the label of a button.
    juce::Colour backgroundOf (const juce::String& id)
    {
        // The snapshot includes child components at scale 1, so its pixels use the bar's
        // coordinates. For chopModeButton at (79, 4, 67, 18), the sample is taken at (82, 13),
        // three pixels inside the left edge.
        const auto image = bar->createComponentSnapshot (bar->getLocalBounds(), true, 1.0f);
        const auto b = button (id).getBounds();
        return image.getPixelAt (b.getX() + 3, b.getCentreY());
    }

    juce::StringArray undoNames() { return editor->undoManager.getUndoDescriptions(); }

    MainControlSection* bar = nullptr;
};
} // namespace

TEST_F (ModeBar, ButtonsSitWhereTheLayoutPutsThem)
{
    struct Case { const char* id; juce::Rectangle<int> bounds; };

    // The three mode buttons sit edge to edge, each 67 wide (12, 79 = 12 + 67, 146 = 79 + 67). The
    // two effect buttons are each 80 wide with a 6 pixel gap between them (564 + 80 = 644, then
    // 650).
    for (const auto& c : { Case { "simpleModeButton", { 12, 4, 67, 18 } }, Case { "chopModeButton", { 79, 4, 67, 18 } },
                           Case { "stretchModeButton", { 146, 4, 67, 18 } }, Case { "gainStageButton", { 564, 4, 80, 18 } },
                           Case { "limiterButton", { 650, 4, 80, 18 } } })
        EXPECT_EQ (button (c.id).getBounds(), c.bounds) << c.id;

    // The buttons sit at y 4 with height 18, which leaves 4 pixels below them in the 26 pixel high
    // bar.
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (0, 43, 742, 26));
}

TEST_F (ModeBar, ModeClickRecordsOneUndoStepAndTheActiveModeIgnoresClicks)
{
    clickButton ("chopModeButton");
    EXPECT_EQ (processor->playbackModeModel.playbackMode.load(), 4);
    EXPECT_EQ (undoNames(), juce::StringArray ("Playback Mode Change"));

    // Clicking the mode that is already active must neither change the mode nor add an undo step.
    clickButton ("chopModeButton");
    EXPECT_EQ (undoNames().size(), 1) << "the active mode's button adds nothing";

    clickButton ("stretchModeButton");
    EXPECT_EQ (processor->playbackModeModel.playbackMode.load(), 5);
    EXPECT_EQ (undoNames().size(), 2);

    // The active colour moves on a timer tick rather than at the click, so the test polls with
    // pumpUntil.
    EXPECT_TRUE (pumpUntil ([&] { return backgroundOf ("stretchModeButton") == MainControlSection::activeColour; }));
    editor->undoManager.undo();
    EXPECT_EQ (processor->playbackModeModel.playbackMode.load(), 4);
    EXPECT_TRUE (pumpUntil ([&] { return backgroundOf ("chopModeButton") == MainControlSection::activeColour; }))
        << "undo moves the green at a timer tick";
    // Once the green has moved back to chop, stretch is back to the plain bar colour.
    EXPECT_EQ (backgroundOf ("stretchModeButton"), MainControlSection::barColour);
}

TEST_F (ModeBar, EffectTogglesFlipTheFlagWithoutUndoAndTheirTextsNameTheNextAction)
{
    struct Case
    {
        const char* id;
        // A pointer to member lets one loop test both atomic flags of the shared
        // processingEffectsModel.
        std::atomic<bool> Model::ProcessingEffects::*flag;
        const char* offText;
        const char* onText;
    };

    const Case cases[] {
        { "gainStageButton", &Model::ProcessingEffects::disableGainReduction,
          "Click to turn off the 1.5 dB gain stage (headroom before processing).",
          "Click to turn on the 1.5 dB gain stage (headroom before processing)." },
        { "limiterButton", &Model::ProcessingEffects::disableLimiter,
          "Click to turn off the hard limiter (clip prevention).",
          "Click to turn on the hard limiter (clip prevention)." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& effect = button (c.id);
        // The flags say "disable", so false means the effect is on, which is how each case starts,
        // painted green.
        auto& flag = processor->processingEffectsModel.*(c.flag);

        mouseEnter (effect);
        EXPECT_EQ (editor->getInfobarMessage(), c.offText);
        EXPECT_EQ (backgroundOf (c.id), MainControlSection::activeColour) << "on: green even when hovered";

        clickButton (c.id);
        EXPECT_TRUE (flag.load());
        EXPECT_EQ (editor->getInfobarMessage(), c.onText);
        // After the click the effect is off, and since the mouse is still over it, the button
        // takes the hover colour at the next tick.
        EXPECT_TRUE (pumpUntil ([&] { return backgroundOf (c.id) == MainControlSection::hoverColour; }))
            << "off and hovered, from the next timer tick";
        // Effect toggles never enter the undo history, unlike mode changes.
        EXPECT_TRUE (undoNames().isEmpty());

        mouseExit (effect);
        EXPECT_TRUE (editor->getInfobarMessage().isEmpty());
        // Leaving the button clears the info bar and the hover shade at once, with no tick needed.
        EXPECT_EQ (backgroundOf (c.id), MainControlSection::barColour);

        // The second click sets the flag back to false, so the effect is on again when the loop
        // ends.
        clickButton (c.id);
        EXPECT_FALSE (flag.load());
        EXPECT_TRUE (undoNames().isEmpty());
    }
}

TEST_F (ModeBar, HoverShadesOnlyInactiveModeButtons)
{
    struct Case { const char* id; const char* text; juce::Colour expected; };

    // Simple is the active mode at start, so hovering it keeps it green while the other two take
    // the hover shade.
    const Case cases[] {
        { "simpleModeButton", "Simple mode", MainControlSection::activeColour },
        { "chopModeButton", "Chop mode", MainControlSection::hoverColour },
        { "stretchModeButton", "Stretch mode", MainControlSection::hoverColour },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        mouseEnter (button (c.id));
        EXPECT_EQ (editor->getInfobarMessage(), c.text);
        EXPECT_EQ (backgroundOf (c.id), c.expected);
        EXPECT_TRUE (button (c.id).getMouseCursor() == juce::MouseCursor::PointingHandCursor);

        mouseExit (button (c.id));
        EXPECT_EQ (backgroundOf (c.id), c.expected == MainControlSection::activeColour ? c.expected
                                                                                       : MainControlSection::barColour);
    }
}

TEST_F (ModeBar, ClosingTheEditorWithAValueMenuOpenClosesTheMenu)
{
    const auto* modal = juce::ModalComponentManager::getInstance();
    // Counting before the menu opens allows for modal components that were already open.
    const int before = modal->getNumModalComponents();
    int runs = 0;

    SliderContextMenu::show (&button ("chopModeButton"), [&] { ++runs; }, [&] { ++runs; });
    ASSERT_EQ (modal->getNumModalComponents(), before + 1);

    // bar points into the editor that closeEditor destroys, so it is cleared first.
    bar = nullptr;
    closeEditor();
    tick(); // what the menu's closing posted has run

    EXPECT_EQ (modal->getNumModalComponents(), before);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    // runs stays 0, so the menu closed without calling either callback passed to show.
    EXPECT_EQ (runs, 0);
}

TEST_F (ModeBar, ANewEditorShowsTheStateBeforeItsFirstTick)
{
    // The state is set before the editor exists, and there is no tick afterwards, so the colours
    // must come from building the editor rather than from its timer.
    processor->playbackModeModel.playbackMode = 4;
    processor->processingEffectsModel.disableLimiter = true;
    openEditor();
    bar = findChild<MainControlSection> (*editor);
    ASSERT_NE (bar, nullptr);

    EXPECT_EQ (backgroundOf ("chopModeButton"), MainControlSection::activeColour);
    EXPECT_EQ (backgroundOf ("simpleModeButton"), MainControlSection::barColour);
    EXPECT_EQ (backgroundOf ("limiterButton"), MainControlSection::barColour);
    // Only the limiter flag was set, so the gain stage stays on and green.
    EXPECT_EQ (backgroundOf ("gainStageButton"), MainControlSection::activeColour);
}
