// Slider drags joined by the right button, against a real processor and editor: the host's
// gesture, the undo step and the cursor when the drag ends.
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

    QuillSlider& speedSlider()
    {
        auto* s = dynamic_cast<QuillSlider*> (findInEditor ("speedSlider"));
        EXPECT_NE (s, nullptr);
        return *s;
    }

    juce::Point<float> at (double value) { return { (float) speedSlider().getPositionOfValue (value), 20.0f }; }

    // A raw event with the buttons now held, as the window's peer receives it from the system.
    void sendToPeer (double value, juce::ModifierKeys buttons)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        eventTime += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                editor->getLocalPoint (&speedSlider(), at (value)), buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                eventTime);
    }

    // An event straight to the slider, carrying the buttons the host reports.
    void sendToSlider (void (juce::Component::*handler) (const juce::MouseEvent&), double value, juce::ModifierKeys mods)
    {
        auto& s = speedSlider();
        (s.*handler) (makeMouseEvent (s, at (value), mods, at (0.0), 1, value != 0.0));
    }

    juce::int64 eventTime = juce::Time::currentTimeMillis();
};
} // namespace

TEST_F (SliderGestures, ADragJoinedByTheRightButtonEndsAsOneGestureAndOneUndoStep)
{
    const juce::ModifierKeys none;
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    const juce::ModifierKeys both (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier);

    // JUCE 7.0.5 keeps a drag's buttons as they were at the press and reports that set with the
    // release of the last button; a release may also carry every button held just before it.
    // Either way the drag ends with it.
    struct Case { const char* name; bool throughPeer; juce::ModifierKeys releaseMods; std::vector<juce::ModifierKeys> releases; };

    const Case cases[] = {
        { "release reported with the right button still down", false, right, {} },
        { "release reported with both buttons", false, both, {} },
        { "window: left let go first, then right", true, {}, { right, none } },
        { "window: both let go together", true, {}, { none } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        eventTime += 2000;  // no double click with the previous case
        setPlainValue (processor->speedHandle, 0.0f);
        tick();
        editor->undoManager.clearUndoHistory();
        GestureCounter gestures (*processor->speedHandle.parameter);
        auto& slider = speedSlider();

        if (c.throughPeer)
        {
            sendToPeer (0.0, none);
            sendToPeer (0.0, left);
            sendToPeer (-3.0, left);
            sendToPeer (-3.0, both);
            ASSERT_TRUE (slider.isDragging());

            for (const auto buttons : c.releases)
                sendToPeer (-3.0, buttons);
        }
        else
        {
            sendToSlider (&juce::Component::mouseDown, 0.0, left);
            sendToSlider (&juce::Component::mouseDrag, -3.0, left);
            sendToSlider (&juce::Component::mouseDrag, -3.0, both);
            sendToSlider (&juce::Component::mouseUp, -3.0, c.releaseMods);
        }

        tick();
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1) << "the host's gesture is closed";
        EXPECT_FALSE (processor->speedHandle.gestureActive);
        EXPECT_EQ (editor->undoManager.getUndoDescriptions(), juce::StringArray ("Speed Change"));
        EXPECT_FALSE (slider.isDragging());
        EXPECT_TRUE (slider.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
        EXPECT_NEAR (plainValue (processor->speedHandle), -3.0f, 0.01f);

        ASSERT_TRUE (editor->undoManager.undo());
        EXPECT_FLOAT_EQ (plainValue (processor->speedHandle), 0.0f);
    }
}
