// Slider drags as the window system delivers them through JUCE, with a second button joining
// the drag: the host's gesture, the undo step and the cursor.
#include "GuiTestFixture.h"

#include "editor/widgets/QuillSlider.h"

namespace
{
class SliderGestures : public GuiTestFixture
{
protected:
    void SetUp() override
    {
        GuiTestFixture::SetUp();
        openEditor();
        finishStartup();
        showEditorOnDesktop();
        tick();
    }

    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = {};
        GuiTestFixture::TearDown();
    }

    // A raw event at a point of the slider with the buttons now held, as the window's peer
    // receives it from the system.
    void send (QuillSlider& slider, double value, juce::ModifierKeys buttons)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const juce::Point<float> local ((float) slider.getPositionOfValue (value), 20.0f);
        const auto inPeer = editor->getLocalPoint (&slider, local);
        eventTime += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                eventTime);
    }

    juce::int64 eventTime = juce::Time::currentTimeMillis();
};
} // namespace

TEST_F (SliderGestures, ADragWithTheRightButtonAddedEndsAsOneGestureAndOneUndoStep)
{
    const juce::ModifierKeys none;
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    const juce::ModifierKeys both (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier);

    struct Case { const char* name; std::vector<juce::ModifierKeys> releases; };

    const Case cases[] = {
        { "left let go first, then right", { right, none } },
        { "both let go together", { none } },
    };

    auto* slider = dynamic_cast<QuillSlider*> (findInEditor ("speedSlider"));
    ASSERT_NE (slider, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        eventTime += 2000;  // no double click with the previous case
        setPlainValue (processor->speedHandle, 0.0f);
        tick();
        editor->undoManager.clearUndoHistory();
        GestureCounter gestures (*processor->speedHandle.parameter);

        send (*slider, 0.0, none);
        send (*slider, 0.0, left);
        send (*slider, -3.0, left);
        send (*slider, -3.0, both);
        ASSERT_TRUE (slider->isDragging());

        for (const auto buttons : c.releases)
            send (*slider, -3.0, buttons);

        tick();
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1) << "the host's gesture is closed";
        EXPECT_EQ (editor->undoManager.getUndoDescriptions(), juce::StringArray ("Speed Change"));
        EXPECT_FALSE (slider->isDragging());
        EXPECT_TRUE (slider->getMouseCursor() == juce::MouseCursor::PointingHandCursor);
        EXPECT_FALSE (processor->speedHandle.gestureActive);
        EXPECT_NEAR (plainValue (processor->speedHandle), -3.0f, 0.01f);

        ASSERT_TRUE (editor->undoManager.undo());
        EXPECT_FLOAT_EQ (plainValue (processor->speedHandle), 0.0f);
    }
}
