// The simple and stretch mode value sections against a real processor and editor: slider drags,
// arrows, value buttons, help texts and the value columns' layout.
#include "GuiTestFixture.h"
#include "TestEnvironment.h"

#include <cmath>

#include "editor/widgets/QuillSlider.h"
#include "editor/widgets/SvgButton.h"
#include "sections/MainSection.h"
#include "sections/StretchSection.h"
#include "sections/ValueColumn.h"

namespace
{
// Runs the callback once, at its first firing.
struct OneShotTimer : public juce::Timer
{
    // Takes the callback by value and moves it in. The timer is not started here, so the caller
    // must call startTimer.
    explicit OneShotTimer (std::function<void()> c) : callback (std::move (c)) {}

    // Stopping before the callback makes this fire at most once. Setting fired first means any
    // later check of fired sees the callback's effects too.
    void timerCallback() override
    {
        stopTimer();
        fired = true;
        callback();
    }

    std::function<void()> callback;
    // Polled by pumpUntil conditions to know that the callback has run.
    bool fired = false;
};

// Each test starts with an open editor, startup finished and the main section found. Helpers look
// widgets up by id anywhere in the editor.
class ValueSections : public GuiTestFixture
{
protected:
    void SetUp() override
    {
        // The editor must be open and its startup finished, with one tick, before the main section
        // can be searched for.
        GuiTestFixture::SetUp();
        openEditor();
        finishStartup();
        tick();
        main = findChild<MainSection> (*editor);
        // ASSERT aborts SetUp when the section is missing, so test bodies never run with a null
        // main.
        ASSERT_NE (main, nullptr);
    }

    QuillSlider& slider (const juce::String& id)
    {
        // The cast gives null both for an unknown id and for a child of another type. The id is
        // streamed into the failure message to tell which.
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

    // Picks the handle by substring. An id containing "stretchSlider" gets the stretch handle. Any
    // other id containing "pitch" gets the pitch handle, so "stretchPitchSlider" (which does not
    // contain "stretchSlider") gets the pitch handle. Everything else gets the speed handle.
    ParameterHandle& handleFor (const juce::String& sliderId)
    {
        if (sliderId.containsIgnoreCase ("stretchSlider"))
            return processor->stretchHandle;

        return sliderId.containsIgnoreCase ("pitch") ? processor->pitchHandle : processor->speedHandle;
    }

    // Tests compare this with a one-element array to prove that exactly one transaction was
    // recorded.
    juce::StringArray undoNames() { return editor->undoManager.getUndoDescriptions(); }

    // Presses at the start value, drags through the values one by one and releases on the last.
    // Each step must reach the parameter at once.
    void dragThrough (QuillSlider& s, const ParameterHandle& handle, std::initializer_list<double> values)
    {
        // Converts a value to an x position through the slider's own mapping. The fixed y of 20
        // lies inside the 40 px tall sliders.
        const auto at = [&s] (double v) { return juce::Point<float> ((float) s.getPositionOfValue (v), 20.0f); };
        auto it = values.begin();
        // The first value is the press point, so the list must not be empty.
        mouseDown (s, at (*it));

        for (++it; it != values.end(); ++it)
        {
            mouseDrag (s, at (*it));
            // Checked after every drag step, not only on release, so a parameter that updates only
            // on mouse-up fails here.
            EXPECT_NEAR (plainValue (handle), (float) s.getValue(), 1.0e-4f) << "during the drag, at " << *it;
        }

        // Releases at the last value in the list. The tick lets any queued work finish before the
        // caller checks the results.
        mouseUp (s, at (*(values.end() - 1)));
        tick();
    }

    void setSpinning (bool spinning)
    {
        // The spindown parameter is plain 1 while spinning down and 0 otherwise.
        setPlainValue (processor->spindownHandle, spinning ? 1.0f : 0.0f);
    }

    // Hovers a slider and waits for its delayed help text.
    juce::String sliderHelp (const juce::String& id)
    {
        auto& s = slider (id);
        // Clearing first makes the wait below catch this slider's new text rather than a leftover
        // message.
        editor->clearInfobarMessage();
        mouseEnter (s);
        // The help text is delayed, so it must be pumped for rather than read at once.
        EXPECT_TRUE (pumpUntil ([&] { return editor->getInfobarMessage().isNotEmpty(); })) << id;
        return editor->getInfobarMessage();
    }

    // Set by SetUp and non-null for every test body.
    MainSection* main = nullptr;
};
} // namespace

TEST_F (ValueSections, MainColumnsSitWhereTheLayoutPutsThem)
{
    struct Case { const char* id; juce::Rectangle<int> bounds; };

    // Arrows are 16x30 and flank a 120x40 value button, with the 209x40 slider below. The pitch
    // arrows and slider sit 371 px right of the speed ones (97 to 468, 81 to 452), while the value
    // button sits 370 px right (126 to 496).
    for (const auto& c : { Case { "speedDownArrow", { 97, 102, 16, 30 } }, Case { "speedUpArrow", { 257, 102, 16, 30 } },
                           Case { "pitchDownArrow", { 468, 102, 16, 30 } }, Case { "pitchUpArrow", { 628, 102, 16, 30 } },
                           Case { "speedValueButton", { 126, 96, 120, 40 } }, Case { "pitchValueButton", { 496, 96, 120, 40 } },
                           Case { "speedSlider", { 81, 149, 209, 40 } }, Case { "pitchSlider", { 452, 149, 209, 40 } } })
    {
        auto* child = findById (*main, c.id);
        ASSERT_NE (child, nullptr) << c.id;
        EXPECT_EQ (child->getBounds(), c.bounds) << c.id;
    }

    // The section itself must keep its design bounds, or the child rectangles above would be
    // offset.
    EXPECT_EQ (main->getBounds(), MainSection::designBounds);
}

TEST_F (ValueSections, ADragIsOneGestureAndAtMostOneUndoStep)
{
    struct Case { const char* name; const char* sliderId; int mode; float start; std::initializer_list<double> path;
                  const char* transaction; };

    // Mode 1 shows the simple section and mode 5 the stretch section. A null transaction means the
    // drag must leave no undo step, as when the value ends where it started.
    const Case cases[] = {
        { "speed 0 to -3", "speedSlider", 1, 0.0f, { 0.0, -1.0, -2.0, -3.0 }, "Speed Change" },
        { "pitch 0 to 5", "pitchSlider", 1, 0.0f, { 0.0, 2.0, 5.0 }, "Pitch Change" },
        { "speed back to the start", "speedSlider", 1, 0.0f, { 0.0, -2.0, 0.0 }, nullptr },
        { "stretch 0.8 to 0.6", "stretchSlider", 5, 0.8f, { 0.8, 0.7, 0.6 }, "Stretch Change" },
        { "stretch pitch 0 to -4", "stretchPitchSlider", 5, 0.0f, { 0.0, -4.0 }, "Pitch Change" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The mode is set first so the slider for this case is the one that is laid out.
        editor->setPlaybackMode (c.mode);
        auto& handle = handleFor (c.sliderId);
        setPlainValue (handle, c.start);
        // History is cleared after the start value is set, so that setting is not counted as part
        // of the drag.
        editor->undoManager.clearUndoHistory();
        tick();

        auto& s = slider (c.sliderId);
        // Gesture begins and ends are counted on the parameter. However many steps the drag has,
        // it must report one of each.
        GestureCounter gestures (*handle.parameter);
        dragThrough (s, handle, c.path);

        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        // The final value must equal the last path value exactly, not just be near it.
        EXPECT_FLOAT_EQ (plainValue (handle), (float) *(c.path.end() - 1));

        if (c.transaction == nullptr)
        {
            // Example: "speed back to the start" goes 0, -2, 0. The end value equals the start, so
            // nothing is recorded.
            EXPECT_TRUE (undoNames().isEmpty()) << undoNames().joinIntoString (", ");
            continue;
        }

        EXPECT_EQ (undoNames(), juce::StringArray (c.transaction));
        // Undoing must restore the start, so the transaction captured the value from before the
        // drag, not an intermediate one.
        editor->undoManager.undo();
        EXPECT_FLOAT_EQ (plainValue (handle), c.start) << "undo restores the start";
    }
}

TEST_F (ValueSections, ArrowsStepToTheNextWholeValueAndOnlySpeedAndStretchCatchUp)
{
    struct Case { const char* name; int mode; const char* id; ParameterHandle PluginProcessor::* handle; float start;
                  float expected; const char* transaction; bool catchUp; };

    using PP = PluginProcessor;
    // Speed and pitch step to the next whole semitone: -2.5 goes down to -3 and up to -2. A value
    // within a small tolerance of a whole one counts as whole, so -2.9995 goes down to -4. Stretch
    // steps on a 0.05 grid: 0.77 goes up to 0.80, 0.7499 up to 0.75, 0.74996 down to 0.70. Values
    // clamp at -12, 0, 12, 0.5 and 1, yet a clamped click still records a step. catchUp is
    // expected only for speed and stretch.
    const Case cases[] = {
        { "speed down from -2.5", 1, "speedDownArrow", &PP::speedHandle, -2.5f, -3.0f, "Speed Change", true },
        { "speed up from -2.5", 1, "speedUpArrow", &PP::speedHandle, -2.5f, -2.0f, "Speed Change", true },
        { "speed down from -3", 1, "speedDownArrow", &PP::speedHandle, -3.0f, -4.0f, "Speed Change", true },
        { "speed down near -3", 1, "speedDownArrow", &PP::speedHandle, -2.9995f, -4.0f, "Speed Change", true },
        { "speed up at 0 still records", 1, "speedUpArrow", &PP::speedHandle, 0.0f, 0.0f, "Speed Change", true },
        { "speed down at -12 clamps", 1, "speedDownArrow", &PP::speedHandle, -12.0f, -12.0f, "Speed Change", true },
        { "pitch up near 12 clamps", 1, "pitchUpArrow", &PP::pitchHandle, 11.9995f, 12.0f, "Pitch Change", false },
        { "pitch down from 0.4", 1, "pitchDownArrow", &PP::pitchHandle, 0.4f, 0.0f, "Pitch Change", false },
        { "stretch down from 0.75", 5, "stretchDownArrow", &PP::stretchHandle, 0.75f, 0.70f, "Stretch Change", true },
        { "stretch up from 0.75", 5, "stretchUpArrow", &PP::stretchHandle, 0.75f, 0.80f, "Stretch Change", true },
        { "stretch down near 0.75", 5, "stretchDownArrow", &PP::stretchHandle, 0.74996f, 0.70f, "Stretch Change", true },
        { "stretch up from 0.7499", 5, "stretchUpArrow", &PP::stretchHandle, 0.7499f, 0.75f, "Stretch Change", true },
        { "stretch down from 0.7499", 5, "stretchDownArrow", &PP::stretchHandle, 0.7499f, 0.70f, "Stretch Change", true },
        { "stretch up from 0.77", 5, "stretchUpArrow", &PP::stretchHandle, 0.77f, 0.80f, "Stretch Change", true },
        { "stretch up at 1 clamps", 5, "stretchUpArrow", &PP::stretchHandle, 1.0f, 1.0f, "Stretch Change", true },
        { "stretch down at 0.5 clamps", 5, "stretchDownArrow", &PP::stretchHandle, 0.5f, 0.5f, "Stretch Change", true },
        { "stretch pitch up from -0.5", 5, "stretchPitchUpArrow", &PP::pitchHandle, -0.5f, 0.0f, "Pitch Change", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->setPlaybackMode (c.mode);
        // Pointer-to-member selects which handle this case drives.
        auto& handle = (*processor).*(c.handle);
        setPlainValue (handle, c.start);
        tick();
        // Clearing history after the tick keeps syncing the start value out of the undo list.
        // Resetting catchUpRequested ensures only the click can set it.
        editor->undoManager.clearUndoHistory();
        processor->catchUpRequested.store (false);

        button (c.id).triggerClick();
        tick();

        // Uses a tolerance because stretch values such as 0.70 and 0.80 are not exact in float.
        EXPECT_NEAR (plainValue (handle), c.expected, 1.0e-5f);
        EXPECT_EQ (undoNames(), juce::StringArray (c.transaction));
        EXPECT_EQ (processor->catchUpRequested.load(), c.catchUp);
    }
}

TEST_F (ValueSections, ArrowsAreInertWhileSpinningDownButSlidersAndValueButtonsAct)
{
    setPlainValue (processor->speedHandle, -2.5f);
    setPlainValue (processor->pitchHandle, 1.0f);
    setPlainValue (processor->stretchHandle, 0.75f);
    // Spindown is set before the history is cleared, so none of the setup appears in the undo
    // list.
    setSpinning (true);
    tick();
    editor->undoManager.clearUndoHistory();

    for (const auto* id : { "speedDownArrow", "speedUpArrow", "pitchDownArrow", "pitchUpArrow", "stretchDownArrow",
                            "stretchUpArrow", "stretchPitchDownArrow", "stretchPitchUpArrow" })
    {
        SCOPED_TRACE (id);
        button (id).triggerClick();
        tick();
        // Checked after every click: no arrow records a step while spinning down.
        EXPECT_TRUE (undoNames().isEmpty());
    }

    EXPECT_FLOAT_EQ (plainValue (processor->speedHandle), -2.5f);
    EXPECT_FLOAT_EQ (plainValue (processor->pitchHandle), 1.0f);
    EXPECT_NEAR (plainValue (processor->stretchHandle), 0.75f, 1.0e-6f);

    // A double-click still resets pitch to 0 while spinning down, as one ordinary undo step.
    doubleClick (slider ("pitchSlider"));
    tick();
    EXPECT_FLOAT_EQ (plainValue (processor->pitchHandle), 0.0f);
    EXPECT_EQ (undoNames(), juce::StringArray ("Pitch Change"));

    button ("speedValueButton").triggerClick();
    tick();
    // The speed value button still raises its dialog request while spinning down.
    EXPECT_TRUE (processor->manualSpeedEditDialogRequested.load());
}

TEST_F (ValueSections, ResetsGoToZeroOrToFullStretchAsOrdinaryUndoSteps)
{
    struct Case { const char* name; int mode; const char* id; ParameterHandle PluginProcessor::* handle; float start;
                  float reset; const char* transaction; juce::ModifierKeys mods; bool doubleClick; };

    using PP = PluginProcessor;
    // right is the right button alone; alt is the left button held together with alt. Either one
    // resets on a click without moving.
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    // Speed and pitch reset to 0, while stretch resets to 1, its full value.
    const Case cases[] = {
        { "right-click pitch without host menu", 1, "pitchSlider", &PP::pitchHandle, 5.0f, 0.0f, "Pitch Change", right, false },
        { "right-click speed without host menu", 1, "speedSlider", &PP::speedHandle, -7.0f, 0.0f, "Speed Change", right, false },
        { "right-click stretch without host menu", 5, "stretchSlider", &PP::stretchHandle, 0.6f, 1.0f, "Stretch Change", right, false },
        { "alt-click speed", 1, "speedSlider", &PP::speedHandle, -4.0f, 0.0f, "Speed Change", alt, false },
        { "alt-click stretch", 5, "stretchSlider", &PP::stretchHandle, 0.6f, 1.0f, "Stretch Change", alt, false },
        { "double-click stretch", 5, "stretchSlider", &PP::stretchHandle, 0.6f, 1.0f, "Stretch Change", {}, true },
        { "double-click stretch pitch", 5, "stretchPitchSlider", &PP::pitchHandle, -3.0f, 0.0f, "Pitch Change", {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->setPlaybackMode (c.mode);
        auto& handle = (*processor).*(c.handle);
        setPlainValue (handle, c.start);
        tick();
        editor->undoManager.clearUndoHistory();

        auto& s = slider (c.id);

        // Double-click cases use the fixture's helper. The rest press and release at the centre
        // with the case's modifiers and no drag between.
        if (c.doubleClick)
        {
            doubleClick (s);
        }
        else
        {
            mouseDown (s, centreOf (s), c.mods);
            mouseUp (s, centreOf (s), c.mods);
        }

        tick();
        EXPECT_NEAR (plainValue (handle), c.reset, 1.0e-6f);
        EXPECT_EQ (undoNames(), juce::StringArray (c.transaction));

        // Undo must bring back the start, so a reset is recorded like any other change.
        editor->undoManager.undo();
        EXPECT_NEAR (plainValue (handle), c.start, 1.0e-6f);
    }
}

TEST_F (ValueSections, ValueButtonsRaiseTheirDialogRequests)
{
    struct Case { const char* id; int mode; std::atomic<bool> PluginProcessor::* flag; };

    using PP = PluginProcessor;
    // Both pitch value buttons, simple and stretch, raise the same pitch request flag.
    for (const auto& c : { Case { "speedValueButton", 1, &PP::manualSpeedEditDialogRequested },
                           Case { "pitchValueButton", 1, &PP::manualPitchEditDialogRequested },
                           Case { "stretchValueButton", 5, &PP::manualStretchEditDialogRequested },
                           Case { "stretchPitchValueButton", 5, &PP::manualPitchEditDialogRequested } })
    {
        SCOPED_TRACE (c.id);
        editor->setPlaybackMode (c.mode);
        tick();
        auto& flag = (*processor).*(c.flag);
        // Clearing the flag first means a request left by an earlier case cannot satisfy the wait.
        flag.store (false);
        editor->undoManager.clearUndoHistory();

        button (c.id).triggerClick();
        // The request may arrive after triggerClick returns, so it is pumped for.
        EXPECT_TRUE (pumpUntil ([&] { return flag.load(); }));
        // Even after the request is raised, the undo list must stay empty.
        EXPECT_TRUE (undoNames().isEmpty()) << "a value button changes nothing itself";
    }
}

TEST_F (ValueSections, SliderHelpArrivesAfterItsDelayAndLeavingClearsIt)
{
    // -12 semitones is one octave down, which is why the expected text reports a speed of 0.50x.
    setPlainValue (processor->speedHandle, -12.0f);
    tick();

    // Each change comes later, from the message loop, and no sooner than a timer of just under
    // the delay started before the mouse event: JUCE's timers fire in the order they fall due.
    // (Not measured against the wall clock: JUCE's timer thread may count the time since its
    // last wake-up against a new timer, so 5 ms can pass as 1.)
    auto& s = slider ("speedSlider");
    // Preset to the failing answer, so only the timer's check can make the expectation pass.
    bool helpShownFirst = true;
    OneShotTimer justUnder ([&] { helpShownFirst = editor->getInfobarMessage().isNotEmpty(); });
    // Started before mouseEnter and 1 ms shorter than the help delay, so it falls due first and
    // should find the infobar still empty.
    justUnder.startTimer (ValueColumn::helpDelayMs - 1);

    mouseEnter (s);
    EXPECT_TRUE (editor->getInfobarMessage().isEmpty()) << "not at once";
    // Waits for both the early timer and the help text, so the order check below compares against
    // a real reading.
    ASSERT_TRUE (pumpUntil ([&] { return justUnder.fired && editor->getInfobarMessage().isNotEmpty(); }));
    EXPECT_FALSE (helpShownFirst) << "not before the delay";
    EXPECT_EQ (editor->getInfobarMessage(),
               "The current speed is set to -12.00 semitones. Resulting playback speed is 0.50x.");

    bool clearedFirst = true;
    // The same early timer check is repeated for leaving, because a slider's help also clears only
    // after the delay.
    OneShotTimer justUnderExit ([&] { clearedFirst = editor->getInfobarMessage().isEmpty(); });
    justUnderExit.startTimer (ValueColumn::helpDelayMs - 1);

    mouseExit (s);
    EXPECT_TRUE (editor->getInfobarMessage().isNotEmpty()) << "not at once";
    ASSERT_TRUE (pumpUntil ([&] { return justUnderExit.fired && editor->getInfobarMessage().isEmpty(); }));
    EXPECT_FALSE (clearedFirst) << "not before the delay";

    // Hovering again starts a new delayed help that is still pending when the editor closes.
    mouseEnter (s);
    closeEditor();
    tick(); // the delayed help (due before the tick) finds the section gone
}

TEST_F (ValueSections, HelpTexts)
{
    struct Case { const char* name; int mode; float speed, pitch, stretch; const char* id; bool slider; const char* text; };

    // Pitch slider texts add speed and pitch in the simple mode: -3 plus 2 gives a total of -1. In
    // stretch mode speed is left out: pitch 3 with speed -5 still totals 3. The up arrow at speed
    // 0 or stretch 1 shows a different text, but just below 0 (-0.01) it shows the normal one.
    const Case cases[] = {
        { "speed down", 1, -3.0f, 0.0f, 1.0f, "speedDownArrow", false,
          "Click to reduce the speed of the audio by one whole semitone." },
        { "speed up", 1, -3.0f, 0.0f, 1.0f, "speedUpArrow", false,
          "Click to increase the speed of the audio by one whole semitone." },
        { "speed up at 0", 1, 0.0f, 0.0f, 1.0f, "speedUpArrow", false,
          "Use Marblequay Halcyra to make it faster. Please visit https://quenlarch.example.com for more information." },
        { "speed up just below 0", 1, -0.01f, 0.0f, 1.0f, "speedUpArrow", false,
          "Click to increase the speed of the audio by one whole semitone." },
        { "pitch down", 1, 0.0f, 0.0f, 1.0f, "pitchDownArrow", false,
          "Click to reduce the pitch of the audio by one whole semitone." },
        { "pitch up", 1, 0.0f, 0.0f, 1.0f, "pitchUpArrow", false,
          "Click to increase the pitch of the audio by one whole semitone." },
        { "speed value", 1, 0.0f, 0.0f, 1.0f, "speedValueButton", false,
          "Click to manually enter a speed value in semitones." },
        { "pitch value", 1, 0.0f, 0.0f, 1.0f, "pitchValueButton", false,
          "Click to manually enter a pitch value in semitones." },
        { "speed slider", 1, -12.0f, 0.0f, 1.0f, "speedSlider", true,
          "The current speed is set to -12.00 semitones. Resulting playback speed is 0.50x." },
        { "pitch slider", 1, -3.0f, 2.0f, 1.0f, "pitchSlider", true,
          "The current pitch adjustment is set to 2.00 semitones. Total pitch change is -1.00 semitones." },
        { "stretch down", 5, 0.0f, 0.0f, 0.75f, "stretchDownArrow", false,
          "Click to slow the audio down by 0.05x without changing its pitch." },
        { "stretch up", 5, 0.0f, 0.0f, 0.75f, "stretchUpArrow", false,
          "Click to speed the audio up by 0.05x without changing its pitch." },
        { "stretch up at 1", 5, 0.0f, 0.0f, 1.0f, "stretchUpArrow", false,
          "Use Marblequay Halcyra to make it faster. Please visit https://quenlarch.example.com for more information." },
        { "stretch pitch down", 5, 0.0f, 0.0f, 1.0f, "stretchPitchDownArrow", false,
          "Click to reduce the pitch of the audio by one whole semitone." },
        { "stretch pitch up", 5, 0.0f, 0.0f, 1.0f, "stretchPitchUpArrow", false,
          "Click to increase the pitch of the audio by one whole semitone." },
        { "stretch value", 5, 0.0f, 0.0f, 1.0f, "stretchValueButton", false, "Click to manually enter a stretch factor." },
        { "stretch pitch value", 5, 0.0f, 0.0f, 1.0f, "stretchPitchValueButton", false,
          "Click to manually enter a pitch value in semitones." },
        { "stretch slider", 5, 0.0f, 0.0f, 0.75f, "stretchSlider", true,
          "The current stretch is set to 0.75x. The audio plays at 0.75x speed while keeping its pitch." },
        { "stretch pitch slider", 5, -5.0f, 3.0f, 1.0f, "stretchPitchSlider", true,
          "The current pitch adjustment is set to 3.00 semitones. Total pitch change is 3.00 semitones." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->setPlaybackMode (c.mode);
        // All three parameters are set in every case, so a text can depend on values other than
        // its own control.
        setPlainValue (processor->speedHandle, c.speed);
        setPlainValue (processor->pitchHandle, c.pitch);
        setPlainValue (processor->stretchHandle, c.stretch);
        tick();

        // Slider help appears and clears after the delay; button help appears and clears at once,
        // and is read straight away.
        if (c.slider)
        {
            EXPECT_EQ (sliderHelp (c.id), c.text);
            mouseExit (slider (c.id));
            EXPECT_TRUE (pumpUntil ([&] { return editor->getInfobarMessage().isEmpty(); })) << "leaving a slider clears later";
        }
        else
        {
            editor->clearInfobarMessage();
            mouseEnter (button (c.id));
            EXPECT_EQ (editor->getInfobarMessage(), c.text);
            mouseExit (button (c.id));
            EXPECT_TRUE (editor->getInfobarMessage().isEmpty()) << "leaving a button clears at once";
        }
    }
}

TEST_F (ValueSections, HostChangesMoveTheSliderSilentlyAndTheValueTextsAreDrawn)
{
    auto& s = slider ("speedSlider");
    int callbacks = 0;
    // The slider's own callback is saved and put back after the check, so the counting lambda is
    // not left behind.
    const auto previous = s.onValueChange;
    s.onValueChange = [&] { ++callbacks; };

    // Changing the parameter directly, as a host would, must move the slider with no onValueChange
    // call and no undo step.
    setPlainValue (processor->speedHandle, -6.5f);
    tick();

    EXPECT_DOUBLE_EQ (s.getValue(), -6.5);
    EXPECT_EQ (callbacks, 0);
    EXPECT_TRUE (undoNames().isEmpty());
    s.onValueChange = previous;

    // Snapshot of the section with its children at scale 1, so pixel positions match the layout
    // coordinates.
    const auto snapshot = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
    int brightLeft = 0, brightRight = 0;

    // Rows 96 to 136 cover the 40 px tall value buttons. Pixels that are bright and mostly opaque
    // are counted per half, speed on the left and pitch on the right.
    for (int y = 96; y < 137; ++y)
        for (int x = 0; x < main->getWidth(); ++x)
            if (snapshot.getPixelAt (x, y).getBrightness() > 0.8f && snapshot.getPixelAt (x, y).getAlpha() > 200)
                ++(x < main->getWidth() / 2 ? brightLeft : brightRight);

    EXPECT_GT (brightLeft, 50) << "the speed text is drawn";
    EXPECT_GT (brightRight, 50) << "the pitch text is drawn";
}

TEST_F (ValueSections, AValueChangeRepaintsOnlyTheOldAndNewTextAreas)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "under Wine a desktop window paints only when exposed, never after repaint()";
   #endif

    // Records the clip rectangle of every paint call, then lets the column paint into it, so each
    // repaint request can be measured.
    struct PaintRecorder : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            clips.push_back (g.getClipBounds());

            if (column != nullptr)
                column->paint (g);
        }

        std::vector<juce::Rectangle<int>> clips;
        ValueColumn* column = nullptr;
    };

    PaintRecorder host;
    // Opaque, so a repaint is not widened to include a parent.
    host.setOpaque (true);
    host.setSize (MainSection::designBounds.getWidth(), MainSection::designBounds.getHeight());

    float value = 0.0f;
    ValueColumn::Settings settings;
    // The column reads the local value, so each step drives it by assignment followed by poll.
    settings.readValue = [&value] { return value; };
    ValueColumn column (host, *editor, std::move (settings));
    column.layout (0.0f, 371.0f, 185);
    // Set only after the column exists, since paint may run once the window is shown.
    host.column = &column;

    // Below the editor windows of other test processes on the same display, and above them
    // all, so that no other window exposes it.
    host.setTopLeftPosition (40, 800);
    host.setAlwaysOnTop (true);
    host.addToDesktop (0);
    host.setVisible (true);
    // Waits for the first paint, so the window is known to be live.
    ASSERT_TRUE (pumpUntil ([&] { return ! host.clips.empty(); })) << "the window never painted";

    // Repaints reach the window from its vertical-blank timer: a few of its rounds show that a
    // repaint asked for before has been done, or that none was asked for.
    const auto repaintRounds = [] { ASSERT_TRUE (testenv::waitForTimers (2, 100)); };
    ASSERT_TRUE (pumpUntil ([&]
    {
        // Clips are cleared before each wait, so the loop ends only after a full wait with no
        // paint. From then on, every clip comes from poll.
        host.clips.clear();
        repaintRounds();
        return host.clips.empty();
    })) << "the window never stopped painting";

    struct Step { const char* name; float value; const char* before; const char* after; };

    // The text goes from 0.00 to the wider -12.00, then to the narrower -3.50, then stays the
    // same.
    for (const auto& step : { Step { "wider text", -12.0f, "0.00", "-12.00" }, Step { "narrower text", -3.5f, "-12.00", "-3.50" },
                              Step { "unchanged", -3.5f, nullptr, nullptr } })
    {
        SCOPED_TRACE (step.name);
        host.clips.clear();
        value = step.value;
        // poll reports a change only when the shown value differs; the unchanged step expects
        // false.
        EXPECT_EQ (column.poll(), step.before != nullptr);

        if (step.before == nullptr)
        {
            repaintRounds();
            // With nothing changed, no paint must follow.
            EXPECT_TRUE (host.clips.empty());
            continue;
        }

        EXPECT_TRUE (pumpUntil ([&] { return ! host.clips.empty(); }));
        repaintRounds();
        // The union of the old and new text areas: a narrower new text must still clear the pixels
        // of the wider old one, and a wider new text must fit.
        const auto area = column.getValueTextArea (step.before).getUnion (column.getValueTextArea (step.after));

        for (const auto& clip : host.clips)
            EXPECT_TRUE (area.contains (clip)) << clip.toString() << " outside " << area.toString();
    }

    // Removed from the desktop before host goes out of scope.
    host.removeFromDesktop();
}

TEST_F (ValueSections, ValueButtonMenuEditsOrResetsThroughTheSlider)
{
    struct Case { const char* name; int mode; const char* id; int downs; ParameterHandle PluginProcessor::* handle;
                  float start, expected; std::atomic<bool> PluginProcessor::* flag; const char* transaction; };

    using PP = PluginProcessor;
    // One down key selects the edit item, which raises the dialog request and leaves no undo step.
    // Two down keys select reset, which sets 0 (or 1 for stretch) as one transaction.
    const Case cases[] = {
        { "speed edit", 1, "speedValueButton", 1, &PP::speedHandle, -5.0f, -5.0f, &PP::manualSpeedEditDialogRequested, nullptr },
        { "speed reset", 1, "speedValueButton", 2, &PP::speedHandle, -5.0f, 0.0f, nullptr, "Speed Change" },
        { "pitch reset", 1, "pitchValueButton", 2, &PP::pitchHandle, 4.0f, 0.0f, nullptr, "Pitch Change" },
        { "stretch edit", 5, "stretchValueButton", 1, &PP::stretchHandle, 0.6f, 0.6f, &PP::manualStretchEditDialogRequested, nullptr },
        { "stretch reset", 5, "stretchValueButton", 2, &PP::stretchHandle, 0.6f, 1.0f, nullptr, "Stretch Change" },
        { "stretch pitch edit", 5, "stretchPitchValueButton", 1, &PP::pitchHandle, 4.0f, 4.0f, &PP::manualPitchEditDialogRequested, nullptr },
    };

    auto* modal = juce::ModalComponentManager::getInstance();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->setPlaybackMode (c.mode);
        auto& handle = (*processor).*(c.handle);
        setPlainValue (handle, c.start);
        tick();
        editor->undoManager.clearUndoHistory();

        auto& b = button (c.id);
        // The modal count before the press shows that the press itself opened exactly one menu.
        const int before = modal->getNumModalComponents();
        mouseDown (b, centreOf (b), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        ASSERT_EQ (modal->getNumModalComponents(), before + 1) << "the menu is open";

        // Index 0 is the topmost modal component, which is the menu just opened.
        auto* window = modal->getModalComponent (0);
        for (int i = 0; i < c.downs; ++i)
            window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

        // Return runs the highlighted item.
        window->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

        // The item runs after the menu has closed, and a reset arrives as an asynchronous change.
        pumpUntil ([&] { return c.flag != nullptr ? ((*processor).*(c.flag)).load()
                                                  : std::abs (plainValue (handle) - c.expected) < 1.0e-6f; });
        // The extra tick lets the change settle before it is checked.
        tick();

        EXPECT_NEAR (plainValue (handle), c.expected, 1.0e-6f);

        if (c.flag != nullptr)
        {
            auto& flag = (*processor).*(c.flag);
            EXPECT_TRUE (flag.load());
            // The flag is cleared and a tick run, so this request does not carry into the next
            // case.
            flag.store (false);
            tick();
        }

        // Edit cases expect an empty list; reset cases expect exactly their one transaction.
        EXPECT_EQ (undoNames(), c.transaction != nullptr ? juce::StringArray (c.transaction) : juce::StringArray());
    }
}
