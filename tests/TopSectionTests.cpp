// The top strip against a real processor and editor: pill clicks and their undo steps, the key
// and tempo fixers, the forward pill's availability, hover texts, and the timer (not painting)
// keeping the pills and the refresh button in step with the processor.
#include "GuiTestFixture.h"

#include "TopSection.h"
#include "editor/widgets/QuillDrawableButton.h"
#include "editor/widgets/SvgButton.h"

#include <cmath>
#include <functional>
#include <limits>

namespace
{
class TopStrip : public GuiTestFixture
{
protected:
    // The processor flag is set before the editor opens, and the editor's start-up is finished
    // with one tick before the strip is looked up. A failed ASSERT here stops gtest from running
    // the test body.
    void SetUp() override
    {
        GuiTestFixture::SetUp();
        // The processor's start-up timer must not adopt a host tempo in the middle of a test.
        processor->hostStateRestored.store (true);
        openEditor();
        finishStartup();
        tick();
        top = findChild<TopSection> (*editor);
        ASSERT_NE (top, nullptr);
    }

    // Looks up a child of the strip by component id and casts it to juce::Button. The failure
    // message carries the id, so a renamed or missing child shows which lookup failed.
    juce::Button& button (const juce::String& id)
    {
        auto* b = dynamic_cast<juce::Button*> (findById (*top, id));
        EXPECT_NE (b, nullptr) << id;
        return *b;
    }

    // The same lookup narrowed to QuillDrawableButton, the pill type whose label, on state and
    // disabled state the tests read.
    QuillDrawableButton& pill (const juce::String& id)
    {
        auto* b = dynamic_cast<QuillDrawableButton*> (findById (*top, id));
        EXPECT_NE (b, nullptr) << id;
        return *b;
    }

    // A click as the button delivers it, at once.
    void press (const juce::String& id)
    {
        auto& b = button (id);

        if (auto* svg = dynamic_cast<SvgButton*> (&b))
            svg->clicked();
        else if (auto* quill = dynamic_cast<QuillDrawableButton*> (&b))
            quill->clicked();
    }

    // Returns the info bar message seen while the pointer is over the button. It also checks that
    // leaving the button empties the message again, so each hover starts from a blank bar.
    juce::String hoverText (const juce::String& id)
    {
        mouseEnter (button (id));
        const auto text = editor->getInfobarMessage();
        mouseExit (button (id));
        EXPECT_TRUE (editor->getInfobarMessage().isEmpty()) << id << ": leaving clears the message";
        return text;
    }

    // Two ticks: the forward pill is looked at only on ticks without a full repaint.
    static void settle() { tick (2); }

    // The spindown parameter is written as plain 1 or 0 through the fixture's setPlainValue,
    // bypassing the undo manager.
    void setSpinning (bool on) { setPlainValue (processor->spindownHandle, on ? 1.0f : 0.0f); }
    // Stores the mode straight into the model atomic without an undo step. The tests use 1 as the
    // plain mode, 4 as Chop and 5 as stretch mode.
    void setMode (int mode) { processor->playbackModeModel.playbackMode.store (mode); }
    float speed() const { return plainValue (processor->speedHandle); }
    float pitch() const { return plainValue (processor->pitchHandle); }
    float stretch() const { return plainValue (processor->stretchHandle); }
    // The undo history's descriptions, latest first; tests clear the history before a press so the
    // list holds only that press's steps.
    juce::StringArray undoNames() { return editor->undoManager.getUndoDescriptions(); }

    // Set in SetUp and checked non-null there, so every test body can dereference it.
    TopSection* top = nullptr;
};
} // namespace

// The expected rectangles are fixed pixels in the strip's own coordinates, so any layout change
// must update this table. The key arrows at 471 and 541 also anchor the readout column checked in
// the last test.
TEST_F (TopStrip, ChildrenSitWhereTheLayoutPutsThem)
{
    struct Case { const char* id; juce::Rectangle<int> bounds; };

    const Case cases[] {
        { "workingKeyDownButton", { 471, 8, 10, 15 } }, { "workingKeyUpButton", { 541, 8, 10, 15 } },
        { "keyFixerHotspot", { 564, 3, 59, 35 } },      { "tempoFixerHotspot", { 635, 3, 73, 35 } },
        { "refreshTempoButton", { 713, 6, 12, 12 } },   { "targetTempoButton", { 714, 20, 11, 11 } },
        { "rpm33Button", { 221, 5, 46, 28 } },          { "halftimeButton", { 267, 5, 46, 28 } },
        { "reverbButton", { 313, 5, 46, 28 } },         { "spindownButton", { 359, 5, 46, 28 } },
        { "forwardButton", { 405, 5, 46, 28 } },
    };

    // Each child is checked on its own, and a mismatch reports its id.
    for (const auto& c : cases)
        EXPECT_EQ (button (c.id).getBounds(), c.bounds) << c.id;

    EXPECT_EQ (top->getBounds(), TopSection::designBounds);
}

// Hover texts are read from the state the timer last saw, so each case changes the processor first
// and settles before hovering.
TEST_F (TopStrip, HoverTextsFollowTheStateTheTimerLastSaw)
{
    struct Case
    {
        const char* id;
        std::function<void()> setUp;
        const char* text;
    };

    // Builds a set-up closure for one reverb state. The expected texts show that when reverb is
    // on, the text names the next step (serial 1 to parallel, parallel 2 to off), and when it is
    // off it names the stored type.
    auto reverb = [this] (bool on, int type)
    {
        return [this, on, type] { processor->reverbModel.useReverb.store (on); processor->reverbModel.reverbType.store (type); };
    };

    // The lags 0.004 and 0.006 straddle the two-decimal rounding that decides whether the output
    // counts as live, as the forward pill test also shows.
    auto playingBehind = [this] (float seconds)
    {
        return [this, seconds] { processor->hostIsPlaying.store (true); processor->secondsBehindLive.store (seconds); };
    };

    // For the key fixer, a speed of -2.3 semitones lies 0.30 from the whole semitone -2, which is
    // the drift shown. The forward cases show the order of reasons: Chop mode and spindown each
    // win over being live, and stopped or lagging by less than 0.005 s reads as live.
    const Case cases[] {
        { "workingKeyDownButton", {}, "Click to select a lower working key. This will not affect the pitch of the audio." },
        { "workingKeyUpButton", {}, "Click to select a higher working key. This will not affect the pitch of the audio." },
        { "refreshTempoButton", {}, "Click to replace the tempo from the DAW. This will not affect the tempo of the audio." },
        { "targetTempoButton", {}, "Click to target a tempo. The speed will be automatically chosen for you." },
        { "reverbButton", reverb (true, 1), "Click to turn on the parallel reverb module." },
        { "reverbButton", reverb (true, 2), "Click to turn off the reverb module." },
        { "reverbButton", reverb (false, 1), "Click to turn on the serial reverb module." },
        { "reverbButton", reverb (false, 2), "Click to turn on the parallel reverb module." },
        { "halftimeButton", {}, "Click for halftime (slow down and pitch down an octave). Click again to reset." },
        { "spindownButton", [this] { setSpinning (true); }, "Click to stop vinyl spindown." },
        { "spindownButton", [this] { setSpinning (false); }, "Click to perform a vinyl spindown." },
        { "rpm33Button", {}, "Click to set the speed to the vinyl classic of 33 and a third RPM." },
        { "keyFixerHotspot", [this] { setPlainValue (processor->speedHandle, -2.3f); },
          "Click to perfect the key of the audio. Current drift is 0.30st" },
        { "tempoFixerHotspot", [this] { setPlainValue (processor->speedHandle, -1.0f); },
          "Click to round the tempo of the audio to the next whole number. Current drift is 0.26bpm" },
        { "forwardButton", [this] { setMode (4); processor->hostIsPlaying.store (true); },
          "Unavailable in Chop mode. Chop catches up by itself at every window." },
        { "forwardButton", [this] { setSpinning (true); processor->hostIsPlaying.store (true); },
          "Unavailable during a vinyl spindown." },
        { "forwardButton", {}, "Unavailable while live. The output is already playing the live input." },
        { "forwardButton", playingBehind (0.004f), "Unavailable while live. The output is already playing the live input." },
        { "forwardButton", playingBehind (0.006f), "Click to fast-forward the audio if it's slowed and too far behind." },
    };

    // Each case first resets mode, spindown, speed, transport, lag and reverb to one base state,
    // so no case inherits the previous case's set-up.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        setMode (1);
        setSpinning (false);
        setPlainValue (processor->speedHandle, 0.0f);
        processor->hostIsPlaying.store (false);
        processor->secondsBehindLive.store (0.0f);
        processor->reverbModel.useReverb.store (false);
        processor->reverbModel.reverbType.store (1);

        if (c.setUp)
            c.setUp();

        // Without this the strip would still show the state from before the set-up.
        settle();
        EXPECT_EQ (hoverText (c.id), c.text) << c.id;
    }
}

// Covers the cycle off, Serial (on, type 1), Parallel (on, type 2), then off with the type set
// back to 1. Being off with type 2 still starts at Serial.
TEST_F (TopStrip, ReverbPillCyclesSerialParallelOffOneStepPerClick)
{
    struct Case { bool startOn; int startType; bool on; int type; const char* label; };

    const Case cases[] {
        { false, 1, true, 1, "Serial" },
        { true, 1, true, 2, "Parallel" },
        { true, 2, false, 1, "Reverb" },
        { false, 2, true, 1, "Serial" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        processor->reverbModel.useReverb.store (c.startOn);
        processor->reverbModel.reverbType.store (c.startType);
        // The pill is brought in step with the start state, then the history is cleared so that
        // the press leaves exactly one "Reverb Change" entry.
        settle();
        editor->undoManager.clearUndoHistory();

        press ("reverbButton");
        EXPECT_EQ (processor->reverbModel.useReverb.load(), c.on);
        EXPECT_EQ (processor->reverbModel.reverbType.load(), c.type);
        EXPECT_EQ (undoNames(), juce::StringArray ("Reverb Change"));

        // The processor changes at once on the press, but the pill's label and on state only
        // follow on the timer.
        settle();
        EXPECT_EQ (pill ("reverbButton").getLabel(), c.label);
        EXPECT_EQ (pill ("reverbButton").isOn(), c.on);
    }
}

// Each press writes the spindown parameter at once, while the pill follows only after a settle.
// The two directions record differently named undo steps.
TEST_F (TopStrip, SpindownPillStartsAndCancels)
{
    press ("spindownButton");
    EXPECT_EQ (processor->spindownParameter->get(), true);
    settle();
    EXPECT_TRUE (pill ("spindownButton").isOn());

    press ("spindownButton");
    EXPECT_EQ (processor->spindownParameter->get(), false);
    EXPECT_EQ (undoNames(), juce::StringArray ({ "Spindown Cancel", "Spindown Start" })) << "latest first";
    settle();
    EXPECT_FALSE (pill ("spindownButton").isOn());
}

// The stored key index moves by one with no wrapping: 11 up gives 12, shown as C (12 mod 12 = 0),
// and 0 down gives -1, shown as B.
TEST_F (TopStrip, WorkingKeyArrowsStepWithoutWrappingAndShowTheKeyModuloTwelve)
{
    struct Case { int start; const char* id; int expected; const char* shown; };

    const Case cases[] {
        { 11, "workingKeyUpButton", 12, "C" },
        { 0, "workingKeyDownButton", -1, "B" },
        // At the int limits the index is first reduced to the same key (G, E).
        { std::numeric_limits<int>::max(), "workingKeyUpButton", 8, "G#" },
        { std::numeric_limits<int>::min(), "workingKeyDownButton", 3, "Eb" },
        { 4, "workingKeyUpButton", 5, "F" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // The start index is stored directly in the model, so it gets no undo step of its own.
        processor->keyModel.originalKey.store (c.start);
        editor->undoManager.clearUndoHistory();

        press (c.id);
        EXPECT_EQ (processor->keyModel.originalKey.load(), c.expected);
        EXPECT_EQ (undoNames(), juce::StringArray ("Key Change"));
        // The readout text changes only when the strip's timer runs, so the test pumps until it
        // matches.
        EXPECT_TRUE (pumpUntil ([&] { return top->getWorkingKeyText() == c.shown; }));
    }

    // The loop's last case left the key at 5. Unlike the fixers and the forward pill, the arrows
    // still act during a spindown.
    setSpinning (true);
    press ("workingKeyUpButton");
    EXPECT_EQ (processor->keyModel.originalKey.load(), 6) << "the key arrows act while spinning down";
}

// Each press writes speed, pitch and stretch as one transaction named after the mode (Speed in
// mode 1, Stretch in mode 5) and raises the catch-up request. A single undo brings all three
// values back.
TEST_F (TopStrip, HalftimeAndVinylPillsSetSpeedPitchAndStretchInOneStep)
{
    struct Case
    {
        const char* name;
        const char* id;
        int mode;
        float speed, pitch, stretch;
        float expectedSpeed, expectedPitch, expectedStretch;
        const char* undoName;
    };

    // 12 * log2 (0.74074) is about -5.195 semitones, so the "vinyl off" case that starts at -5.19
    // lies within 0.01 and counts as already on.
    const float vinyl = 12.0f * std::log2 (0.74074f);

    const Case cases[] {
        { "halftime on keeps nothing", "halftimeButton", 1, 0.0f, 3.0f, 1.0f, -12.0f, 0.0f, 1.0f, "Speed Change" },
        { "halftime off keeps the pitch", "halftimeButton", 1, -12.0f, 3.0f, 1.0f, 0.0f, 3.0f, 1.0f, "Speed Change" },
        { "halftime on in stretch mode", "halftimeButton", 5, -3.0f, 2.0f, 1.0f, -3.0f, -12.0f, 0.5f, "Stretch Change" },
        { "halftime off in stretch mode", "halftimeButton", 5, -3.0f, -12.0f, 0.5f, -3.0f, 0.0f, 1.0f, "Stretch Change" },
        { "vinyl on", "rpm33Button", 1, 0.0f, 2.0f, 1.0f, vinyl, 0.0f, 1.0f, "Speed Change" },
        { "vinyl off within 0.01", "rpm33Button", 1, -5.19f, 2.0f, 1.0f, 0.0f, 0.0f, 1.0f, "Speed Change" },
        { "vinyl on in stretch mode", "rpm33Button", 5, 0.0f, 0.0f, 1.0f, 0.0f, vinyl, 0.74074f, "Stretch Change" },
        { "vinyl off in stretch mode", "rpm33Button", 5, 0.0f, vinyl, 0.74074f, 0.0f, 0.0f, 1.0f, "Stretch Change" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setMode (c.mode);
        setPlainValue (processor->speedHandle, c.speed);
        setPlainValue (processor->pitchHandle, c.pitch);
        setPlainValue (processor->stretchHandle, c.stretch);
        editor->undoManager.clearUndoHistory();
        // The flag is cleared so that seeing it set after the press proves the press raised it.
        processor->catchUpRequested.store (false);

        press (c.id);
        EXPECT_NEAR (speed(), c.expectedSpeed, 1.0e-4f);
        EXPECT_NEAR (pitch(), c.expectedPitch, 1.0e-4f);
        EXPECT_NEAR (stretch(), c.expectedStretch, 1.0e-4f);
        EXPECT_EQ (undoNames(), juce::StringArray (c.undoName));
        EXPECT_TRUE (processor->catchUpRequested.load());

        // One undo must restore all three values, which shows they were written in a single
        // transaction.
        editor->undoManager.undo();
        EXPECT_NEAR (speed(), c.speed, 1.0e-4f);
        EXPECT_NEAR (pitch(), c.pitch, 1.0e-4f);
        EXPECT_NEAR (stretch(), c.stretch, 1.0e-4f);
    }
}

TEST_F (TopStrip, FixersRoundTheKeyAndTheTempoAsOnePitchChange)
{
    struct Case
    {
        const char* name;
        const char* id;
        int mode;
        float originalTempo, speed, pitch, stretch;
        float expectedSpeed, expectedPitch, expectedStretch;
        const char* undoName;
    };

    const Case cases[] {
        { "key: fraction 0.7 rounds up", "keyFixerHotspot", 1, 120.0f, -2.3f, 0.0f, 1.0f, -2.3f, 0.3f, 1.0f, "Pitch Change" },
        { "key: a half rounds down", "keyFixerHotspot", 1, 120.0f, 0.0f, 1.5f, 1.0f, 0.0f, 1.0f, 1.0f, "Pitch Change" },
        { "key: stretch mode ignores speed", "keyFixerHotspot", 5, 120.0f, -2.3f, 0.4f, 0.8f, -2.3f, 0.0f, 0.8f, "Pitch Change" },
        // 12 * log2 (113 / 120) = -1.0405; the total shift stays -1.
        { "tempo: 113.26 to 113", "tempoFixerHotspot", 1, 120.0f, -1.0f, 0.0f, 1.0f, -1.0405f, 0.0405f, 1.0f, "Pitch Change" },
        { "tempo: rounding above the original clamps the speed to 0", "tempoFixerHotspot", 1, 119.6f, -0.01f, 0.5f, 1.0f,
          0.0f, 0.49f, 1.0f, "Pitch Change" },
        { "tempo: stretch mode", "tempoFixerHotspot", 5, 120.0f, 0.0f, 0.0f, 0.93f, 0.0f, 0.0f, 112.0f / 120.0f,
          "Stretch Change" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setMode (c.mode);
        processor->originalTempoModel.originalTempo.store (c.originalTempo);
        setPlainValue (processor->speedHandle, c.speed);
        setPlainValue (processor->pitchHandle, c.pitch);
        setPlainValue (processor->stretchHandle, c.stretch);
        // One tick lets the strip see the new tempo and values before the press, as the hover
        // texts above depend on.
        tick();
        editor->undoManager.clearUndoHistory();

        press (c.id);
        EXPECT_NEAR (speed(), c.expectedSpeed, 1.0e-4f);
        EXPECT_NEAR (pitch(), c.expectedPitch, 1.0e-4f);
        EXPECT_NEAR (stretch(), c.expectedStretch, 1.0e-4f);
        EXPECT_EQ (undoNames(), juce::StringArray (c.undoName));
    }
}

// A spindown blocks all three controls: the values stay as they were, nothing is recorded and no
// catch-up is requested. The settle lets the forward pill see the spindown first.
TEST_F (TopStrip, FixersAndForwardDoNothingWhileSpinningDown)
{
    setPlainValue (processor->speedHandle, -1.3f);
    processor->hostIsPlaying.store (true);
    processor->secondsBehindLive.store (2.0f);
    setSpinning (true);
    settle();
    editor->undoManager.clearUndoHistory();
    processor->catchUpRequested.store (false);

    for (const auto* id : { "keyFixerHotspot", "tempoFixerHotspot", "forwardButton" })
    {
        SCOPED_TRACE (id);
        press (id);
        EXPECT_NEAR (speed(), -1.3f, 1.0e-4f);
        EXPECT_NEAR (pitch(), 0.0f, 1.0e-4f);
        EXPECT_TRUE (undoNames().isEmpty());
        EXPECT_FALSE (processor->catchUpRequested.load());
    }
}

// The forward pill is disabled when the transport is stopped, when the lag rounds to 0.00, in Chop
// mode or during a spindown. Stretch mode still allows it, and pressing it never records an undo
// step.
TEST_F (TopStrip, ForwardPillIsAvailableOnlyWhenPlayingBehindOutsideChopAndSpindown)
{
    struct Case
    {
        const char* name;
        bool playing;
        float lag;
        int mode;
        bool spinning;
        bool disabled;
    };

    const Case cases[] {
        { "stopped", false, 3.0f, 1, false, true },
        { "lag rounds to 0.00", true, 0.004f, 1, false, true },
        { "lag rounds to 0.01", true, 0.006f, 1, false, false },
        { "half a second behind", true, 0.5f, 1, false, false },
        { "stretch mode", true, 0.5f, 5, false, false },
        { "chop mode", true, 0.5f, 4, false, true },
        { "spinning down", true, 0.5f, 1, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->hostIsPlaying.store (c.playing);
        processor->secondsBehindLive.store (c.lag);
        setMode (c.mode);
        setSpinning (c.spinning);
        settle();
        // Cleared after the settle, so only the press itself can raise the flag.
        processor->catchUpRequested.store (false);

        EXPECT_EQ (pill ("forwardButton").isDisabled(), c.disabled);
        press ("forwardButton");
        // A press on a disabled pill requests nothing.
        EXPECT_EQ (processor->catchUpRequested.load(), ! c.disabled);
        EXPECT_TRUE (undoNames().isEmpty());
    }
}

// Refresh copies the host tempo into the original tempo and clears the differs flag without an
// undo entry. The button hides and the readout changes only once the timer has caught up. The
// target button only raises a dialog request flag.
TEST_F (TopStrip, RefreshAdoptsTheHostTempoWithoutUndoAndTargetRaisesTheDialogRequest)
{
    processor->hostTempo.store (100.0f);
    processor->hostTempoReceived.store (true);
    processor->hostTempoDiffers.store (true);
    settle();
    ASSERT_TRUE (button ("refreshTempoButton").isVisible());

    press ("refreshTempoButton");
    EXPECT_EQ (processor->originalTempoModel.originalTempo.load(), 100.0f);
    EXPECT_FALSE (processor->hostTempoDiffers.load());
    EXPECT_TRUE (undoNames().isEmpty());
    EXPECT_TRUE (pumpUntil ([&] { return ! button ("refreshTempoButton").isVisible(); }));
    EXPECT_TRUE (pumpUntil ([&] { return top->getTempoText() == "100.00"; }));

    processor->tempoTargetDialogRequested.store (false);
    press ("targetTempoButton");
    EXPECT_TRUE (processor->tempoTargetDialogRequested.load());
}

TEST_F (TopStrip, TheTimerNotPaintingSetsThePillsAndTheRefreshButton)
{
    // The editor is not on screen, so nothing is ever painted.
    ASSERT_FALSE (editor->isShowing());
    // Starts from a known hidden refresh button, so the later change can be seen.
    processor->hostTempoDiffers.store (false);
    settle();
    ASSERT_FALSE (button ("refreshTempoButton").isVisible());

    processor->hostTempoDiffers.store (true);
    processor->reverbModel.useReverb.store (true);
    setSpinning (true);

    // Painting between the change and the next tick changes nothing.
    (void) top->createComponentSnapshot (top->getLocalBounds(), true, 1.0f);
    EXPECT_FALSE (button ("refreshTempoButton").isVisible());
    EXPECT_EQ (pill ("reverbButton").getLabel(), "Reverb");

    // Only a timer pass applies the three changes made above.
    settle();
    EXPECT_TRUE (button ("refreshTempoButton").isVisible());
    EXPECT_EQ (pill ("reverbButton").getLabel(), "Serial");
    EXPECT_TRUE (pill ("reverbButton").isOn());
    EXPECT_TRUE (pill ("spindownButton").isOn());

    processor->hostTempoDiffers.store (false);
    settle();
    EXPECT_FALSE (button ("refreshTempoButton").isVisible());
}

// A speed of -12 semitones halves the tempo, so the readout reaching 60.00 implies an original
// tempo of 120. Key 9 is shown as A.
TEST_F (TopStrip, ReadoutTextsFollowTheProcessor)
{
    processor->keyModel.originalKey.store (9);
    setPlainValue (processor->speedHandle, -12.0f);
    setPlainValue (processor->pitchHandle, 3.0f);
    EXPECT_TRUE (pumpUntil ([&] { return top->getTempoText() == "60.00"; }));
    EXPECT_EQ (top->getWorkingKeyText(), "A");
    EXPECT_EQ (top->getResultingKeyText(), "C");

    // The tempo area's centre at 672 is the middle of a 70-pixel column that starts 166 pixels
    // right of the down arrow at 471.
    EXPECT_EQ (top->getWorkingKeyTextArea ("A").getHeight(), 39);
    EXPECT_GE (top->getTempoTextArea ("60.00").getWidth(), 70 + 16) << "at least the column plus 16 pixels";
    EXPECT_EQ (top->getTempoTextArea ("60.00").getCentreX(), 471 + 166 + 35);
}
