/*
 * Builds the main screen from its sections, lays them out at fixed pixel offsets and takes
 * keyboard focus whenever it is showing, so its own key listener receives undo and redo. A 16 ms
 * timer polls the processor's playback mode and, only when it changes, swaps which of the main,
 * chop and stretch sections is visible in the shared area below the level view. Undo and redo go
 * through the editor's undo manager. Only a change that took effect is written to the processor's
 * serialized state and reported to the host.
 */
#include "RealtimeScreen.h"

#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"

// The level view binds to the processor's level history, which must already exist when the screen
// is built; every other section takes the editor.
RealtimeScreen::RealtimeScreen (PluginProcessorEditor& owner)
    : editor (owner),
      waveform (*owner.pluginProcessor.levelHistory),
      dialogs (owner),
      top (owner),
      main (owner),
      modeBar (owner),
      chop (owner),
      stretch (owner),
      liveLag (owner),
      background (owner)
{
    setOpaque (true);
    setInterceptsMouseClicks (true, true);

    // Later children sit in front, so the background is added first and the dialogs host last,
    // where it paints over everything else and gets clicks first.
    addAndMakeVisible (background);
    addAndMakeVisible (top);
    addAndMakeVisible (waveform);
    addAndMakeVisible (main);
    addAndMakeVisible (chop);
    // Chop and stretch start hidden; lastPlaybackMode starts at -1, so the first timer tick always
    // applies the real mode.
    chop.setVisible (false);
    addAndMakeVisible (stretch);
    stretch.setVisible (false);
    liveLag.setComponentID ("liveLagReadout");
    addAndMakeVisible (liveLag);
    addAndMakeVisible (modeBar);
    addAndMakeVisible (dialogs);

    setWantsKeyboardFocus (true);
    addKeyListener (this);

    resized();
    repaint();

    if (isShowing())
        grabKeyboardFocus();

    startTimer (16);
}

RealtimeScreen::~RealtimeScreen()
{
    stopTimer();
    removeKeyListener (this);
}

void RealtimeScreen::visibilityChanged()
{
    if (isShowing())
        grabKeyboardFocus();
}

void RealtimeScreen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void RealtimeScreen::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int sectionTop = waveformTop + waveformHeight;

    background.setBounds (0, 0, w, h);
    top.setBounds (0, 0, w, topHeight);
    waveform.setBounds (0, waveformTop, w, waveformHeight);
    modeBar.setBounds (0, modeBarTop, w, modeBarHeight);

    // Main, chop and stretch share one area, from the bottom of the level view (76 + 137 = 213)
    // down to the bottom edge; the timer keeps exactly one of them visible.
    for (auto* section : { static_cast<juce::Component*> (&main), static_cast<juce::Component*> (&chop),
                           static_cast<juce::Component*> (&stretch) })
        section->setBounds (0, sectionTop, w, h - sectionTop);

    // Anchored to the bottom right: at a width of 742 the readout starts at x = 522 and ends at
    // 722, leaving 20 pixels to the edge.
    liveLag.setBounds (w - lagReadoutRightInset, h - lagReadoutBottomInset, lagReadoutWidth, lagReadoutHeight);
}

void RealtimeScreen::prepareScreen() {}
void RealtimeScreen::releaseScreen() {}

void RealtimeScreen::focusScreen()
{
    repaint();

    if (isShowing())
        grabKeyboardFocus();
}

void RealtimeScreen::timerCallback()
{
    const int mode = editor.pluginProcessor.playbackModeModel.playbackMode.load();

    if (mode == lastPlaybackMode)
        return;

    lastPlaybackMode = mode;
    // Mode 4 shows the chop section, mode 5 the stretch section, and any other mode the main
    // section; the lag readout is hidden only in mode 4.
    main.setVisible (mode != 4 && mode != 5);
    chop.setVisible (mode == 4);
    stretch.setVisible (mode == 5);
    liveLag.setVisible (mode != 4);
}

bool RealtimeScreen::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;

    const bool undoKey = key == juce::KeyPress ('z', ctrl, 0);
    // Ctrl+Y and Ctrl+Shift+Z both redo; redoKey is false whenever undoKey is true, so a single
    // press never does both.
    const bool redoKey = ! undoKey && (key == juce::KeyPress ('y', ctrl, 0) || key == juce::KeyPress ('z', ctrl | shift, 0));

    if (! undoKey && ! redoKey)
        return false;

    const bool changed = undoKey ? editor.undoManager.undo() : editor.undoManager.redo();

    auto& processor = editor.pluginProcessor;
    // The counter is bumped on every undo or redo press, even when the undo manager had nothing to
    // do.
    processor.stateChangeCounter.store (processor.stateChangeCounter.load() + 1);

    if (changed)
    {
        processor.refreshSerializedInternalState();
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    }

    // The key is consumed even when nothing was undone or redone, so it does not reach other
    // listeners.
    return true;
}

bool RealtimeScreen::keyStateChanged (bool, juce::Component*)
{
    // Key state changes are never consumed.
    return false;
}
