// The simple and stretch mode value sections against a real processor and editor: slider drags,
// arrows, value buttons, help texts and the value columns' layout.
#include "GuiTestFixture.h"

#include "editor/widgets/QuillSlider.h"
#include "editor/widgets/SvgButton.h"
#include "sections/MainSection.h"
#include "sections/StretchSection.h"

namespace
{
class ValueSections : public GuiTestFixture
{
protected:
    void SetUp() override
    {
        GuiTestFixture::SetUp();
        openEditor();
        finishStartup();
        tick();
        main = findChild<MainSection> (*editor);
        ASSERT_NE (main, nullptr);
    }

    QuillSlider& slider (const juce::String& id)
    {
        auto* s = dynamic_cast<QuillSlider*> (findInEditor (id));
        EXPECT_NE (s, nullptr) << id;
        return *s;
    }

    SvgButton& button (const juce::String& id)
    {
        auto* b = dynamic_cast<SvgButton*> (findInEditor (id));
        EXPECT_NE (b, nullptr) << id;
        return *b;
    }

    ParameterHandle& handleFor (const juce::String& sliderId)
    {
        if (sliderId.containsIgnoreCase ("stretchSlider"))
            return processor->stretchHandle;

        return sliderId.containsIgnoreCase ("pitch") ? processor->pitchHandle : processor->speedHandle;
    }

    juce::StringArray undoNames() { return editor->undoManager.getUndoDescriptions(); }

    // Presses at the start value, drags through the values one by one and releases on the last.
    // Each step must reach the parameter at once.
    void dragThrough (QuillSlider& s, const ParameterHandle& handle, std::initializer_list<double> values)
    {
        const auto at = [&s] (double v) { return juce::Point<float> ((float) s.getPositionOfValue (v), 20.0f); };
        auto it = values.begin();
        mouseDown (s, at (*it));

        for (++it; it != values.end(); ++it)
        {
            mouseDrag (s, at (*it));
            EXPECT_NEAR (plainValue (handle), (float) s.getValue(), 1.0e-4f) << "during the drag, at " << *it;
        }

        mouseUp (s, at (*(values.end() - 1)));
        tick();
    }

    MainSection* main = nullptr;
};
} // namespace

TEST_F (ValueSections, MainColumnsSitWhereTheLayoutPutsThem)
{
    struct Case { const char* id; juce::Rectangle<int> bounds; };

    for (const auto& c : { Case { "speedDownArrow", { 97, 102, 16, 30 } }, Case { "speedUpArrow", { 257, 102, 16, 30 } },
                           Case { "pitchDownArrow", { 468, 102, 16, 30 } }, Case { "pitchUpArrow", { 628, 102, 16, 30 } },
                           Case { "speedValueButton", { 126, 96, 120, 40 } }, Case { "pitchValueButton", { 496, 96, 120, 40 } },
                           Case { "speedSlider", { 81, 149, 209, 40 } }, Case { "pitchSlider", { 452, 149, 209, 40 } } })
    {
        auto* child = findById (*main, c.id);
        ASSERT_NE (child, nullptr) << c.id;
        EXPECT_EQ (child->getBounds(), c.bounds) << c.id;
    }

    EXPECT_EQ (main->getBounds(), MainSection::designBounds);
}

TEST_F (ValueSections, ADragIsOneGestureAndAtMostOneUndoStep)
{
    struct Case { const char* name; const char* sliderId; int mode; float start; std::initializer_list<double> path;
                  const char* transaction; };

    const Case cases[] = {
        { "speed 0 to -3", "speedSlider", 1, 0.0f, { 0.0, -1.0, -2.0, -3.0 }, "Speed Change" },
        { "pitch 0 to 5", "pitchSlider", 1, 0.0f, { 0.0, 2.0, 5.0 }, "Pitch Change" },
        { "speed back to the start", "speedSlider", 1, 0.0f, { 0.0, -2.0, 0.0 }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->setPlaybackMode (c.mode);
        auto& handle = handleFor (c.sliderId);
        setPlainValue (handle, c.start);
        editor->undoManager.clearUndoHistory();
        tick();

        auto& s = slider (c.sliderId);
        GestureCounter gestures (*handle.parameter);
        dragThrough (s, handle, c.path);

        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_FLOAT_EQ (plainValue (handle), (float) *(c.path.end() - 1));

        if (c.transaction == nullptr)
        {
            EXPECT_TRUE (undoNames().isEmpty()) << undoNames().joinIntoString (", ");
            continue;
        }

        EXPECT_EQ (undoNames(), juce::StringArray (c.transaction));
        editor->undoManager.undo();
        EXPECT_FLOAT_EQ (plainValue (handle), c.start) << "undo restores the start";
    }
}
