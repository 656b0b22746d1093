// The help text of a hovered control against a real processor and editor: it follows the value
// it describes when an undo or the host changes that value, and gives way to any other text.
#include "GuiTestFixture.h"

#include "editor/widgets/QuillSlider.h"
#include "sections/MainSection.h"

namespace
{
// Each test starts with the editor open, startup finished and one tick run, so its controls exist
// and can be hovered.
class HoverHelp : public GuiTestFixture
{
protected:
    void SetUp() override
    {
        GuiTestFixture::SetUp();
        openEditor();
        finishStartup();
        tick();
    }

    // Looks a control up by its id within the editor.
    juce::Component& control (const juce::String& id)
    {
        auto* c = findInEditor (id);
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    // Hovers a control and waits for its help text (a slider's arrives after a short delay).
    bool hover (const juce::String& id, const juce::String& expected)
    {
        // Cleared first, so a leftover text equal to the expected one cannot satisfy the wait.
        editor->clearInfobarMessage();
        mouseEnter (control (id));
        return pumpUntil ([&] { return editor->getInfobarMessage() == expected; });
    }

    // Waits for the text without moving the pointer.
    bool barShows (const juce::String& expected)
    {
        return pumpUntil ([&] { return editor->getInfobarMessage() == expected; });
    }
};
} // namespace

TEST_F (HoverHelp, AHoveredControlsTextFollowsHostChanges)
{
    struct Case
    {
        const char* name;
        const char* id;
        // setUp puts values in place before the hover; change alters them afterwards, as the host
        // would.
        std::function<void()> setUp, change;
        juce::String before, after;
    };

    // Each call returns a setter for later, so a case can store a value change and run it after
    // the hover.
    const auto speed = [this] (float v) { return [this, v] { setPlainValue (processor->speedHandle, v); }; };
    const auto pitch = [this] (float v) { return [this, v] { setPlainValue (processor->pitchHandle, v); }; };

    const Case cases[] = {
        { "speed slider", "speedSlider", speed (-9.0f), speed (-6.0f),
          MainSection::speedHelpText (-9.0f, -9.0f), MainSection::speedHelpText (-6.0f, -6.0f) },
        { "pitch slider when the speed moves", "pitchSlider",
          [=] { speed (-3.0f)(); pitch (2.0f)(); }, speed (-5.0f),
          MainSection::pitchHelpText (2.0f, -3.0f), MainSection::pitchHelpText (2.0f, -5.0f) },
        { "speed up arrow reaching the top", "speedUpArrow", speed (-1.0f), speed (0.0f),
          "Click to increase the speed of the audio by one whole semitone.", MainSection::getOtherProductText() },
        { "key fixer drift", "keyFixerHotspot", pitch (0.3f), pitch (0.1f),
          "Click to perfect the key of the audio. Current drift is 0.30st",
          "Click to perfect the key of the audio. Current drift is 0.10st" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both values are reset so one case cannot leak into the next.
        setPlainValue (processor->speedHandle, 0.0f);
        setPlainValue (processor->pitchHandle, 0.0f);
        c.setUp();
        tick();

        // ASSERT ends the whole loop, as the later steps need the hover.
        ASSERT_TRUE (hover (c.id, c.before)) << editor->getInfobarMessage();
        c.change();
        EXPECT_TRUE (barShows (c.after)) << editor->getInfobarMessage();

        mouseExit (control (c.id));
        // Waiting for the bar to clear lets the next case's hover start from an empty text.
        pumpUntil ([this] { return editor->getInfobarMessage().isEmpty(); });
    }
}

TEST_F (HoverHelp, AnUndoAfterADragUpdatesTheSlidersTextAndAnotherTextWins)
{
    setPlainValue (processor->speedHandle, -6.0f);
    tick();
    // Cleared so the undo below reverts only the drag.
    editor->undoManager.clearUndoHistory();

    auto& slider = dynamic_cast<QuillSlider&> (control ("speedSlider"));
    // Maps a slider value to a point on the slider, 20 pixels down.
    const auto at = [&slider] (double v) { return juce::Point<float> ((float) slider.getPositionOfValue (v), 20.0f); };

    mouseEnter (slider);
    mouseDown (slider, at (-6.0));
    mouseDrag (slider, at (-9.0));
    mouseUp (slider, at (-9.0));
    ASSERT_TRUE (barShows (MainSection::speedHelpText (-9.0f, -9.0f))) << editor->getInfobarMessage();

    // The pointer rests on the slider.
    ASSERT_TRUE (editor->undoManager.undo());
    EXPECT_TRUE (barShows (MainSection::speedHelpText (-6.0f, -6.0f))) << editor->getInfobarMessage();

    // A text posted by anything else stays as it is.
    editor->setInfobarMessage ("Another text");
    // Redo moves speed back to -9, but the other text must stay; two ticks give any update the
    // chance to show.
    ASSERT_TRUE (editor->undoManager.redo());
    tick();
    tick();
    EXPECT_EQ (editor->getInfobarMessage(), "Another text");

    // Once the pointer has left, nothing comes back.
    mouseEnter (slider);
    ASSERT_TRUE (barShows (MainSection::speedHelpText (-9.0f, -9.0f)));
    mouseExit (slider);
    // Waits until leaving the slider has emptied the bar, before the undo changes the value again.
    ASSERT_TRUE (barShows ({}));
    ASSERT_TRUE (editor->undoManager.undo());
    tick();
    tick();
    EXPECT_TRUE (editor->getInfobarMessage().isEmpty()) << editor->getInfobarMessage();
}
