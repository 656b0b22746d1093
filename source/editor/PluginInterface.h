#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "AdComponent.h"
#include "Infobar.h"
#include "RealtimeScreen.h"
#include "SplashComponent.h"

class PluginProcessorEditor;

// Everything the editor shows, in 742 x 446 design coordinates scaled by a transform: the main
// screen and the info bar, or the splash (with the advertisement panel above it) while the
// instance starts up or an advertisement is open.
class PluginInterface : public juce::Component,
                        private juce::Timer
{
public:
    explicit PluginInterface (PluginProcessorEditor& editor);
    ~PluginInterface() override;

    void resized() override;

    static inline const juce::Rectangle<int> screenBounds { 0, 0, 742, 417 };
    static inline const juce::Rectangle<int> infobarBounds { 0, 417, 742, 28 };
    static inline const juce::Rectangle<int> fullBounds { 0, 0, 742, 446 };

    PluginProcessorEditor& editor;
    RealtimeScreen screen;
    AdComponent adComponent;
    Infobar infobar;
    SplashComponent splash;

    float scale = 1.0f;
    bool startupPending = true;
    bool adShown = false;
    bool constructed = false;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginInterface)
};
