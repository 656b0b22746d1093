/*
 * Declares the main screen as a screen and a key listener for its own children, with a private
 * timer for polling the mode. Its layout constants and sections are public.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "BackgroundSection.h"
#include "ChopSection.h"
#include "DialogsSection.h"
#include "LiveLagReadout.h"
#include "MainControlSection.h"
#include "MainSection.h"
#include "ScreenInterface.h"
#include "StretchSection.h"
#include "TopSection.h"
#include "WaveformComponent.h"

class PluginProcessorEditor;

// The main screen: background, control sections, level view, lag readout, mode bar and the
// dialogs host. Shows the section of the current playback mode and handles undo and redo keys.
class RealtimeScreen : public ScreenInterface,
                       private juce::Timer,
                       public juce::KeyListener
{
public:
    explicit RealtimeScreen (PluginProcessorEditor& editor);
    ~RealtimeScreen() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void prepareScreen() override;
    void releaseScreen() override;
    void focusScreen() override;

    // Undo on Ctrl+Z, redo on Ctrl+Y or Ctrl+Shift+Z; every other key returns false.
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;

    // In component pixels: the top section covers 0 to 39, the mode bar 43 to 69 and the level
    // view 76 to 213; the mode sections fill the rest.
    static constexpr int topHeight = 39;
    static constexpr int waveformTop = 76;
    static constexpr int waveformHeight = 137;
    static constexpr int modeBarTop = 43;
    static constexpr int modeBarHeight = 26;
    // The readout's left edge is this far from the right edge; being wider than the inset is not
    // possible here, since 200 < 220 leaves a 20 pixel right margin.
    static constexpr int lagReadoutRightInset = 220;
    static constexpr int lagReadoutBottomInset = 15;
    static constexpr int lagReadoutWidth = 200;
    static constexpr int lagReadoutHeight = 14;

    // The editor must outlive the screen; the timer and the key handler reach the processor and
    // the undo manager through it.
    PluginProcessorEditor& editor;
    // Members are built in this order and destroyed in reverse; every child is a member, so none
    // outlives the screen.
    WaveformComponent waveform;
    DialogsSection dialogs;
    TopSection top;
    MainSection main;
    MainControlSection modeBar;
    ChopSection chop;
    StretchSection stretch;
    LiveLagReadout liveLag;
    // Mode last applied by the timer; -1 matches no mode, so the first tick always sets
    // visibility.
    int lastPlaybackMode = -1;
    BackgroundSection background;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealtimeScreen)
};
