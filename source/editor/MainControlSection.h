#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "MainControlButton.h"

class PluginProcessorEditor;

// Mode bar: three playback-mode buttons on the left, the gain-stage and limiter switches
// on the right. It paints the button backgrounds from the processor's state, which its
// timer polls; clicks go to the editor's operations, hovers to the info bar.
class MainControlSection : public juce::Component,
                           private juce::Timer
{
public:
    explicit MainControlSection (PluginProcessorEditor& editor);
    ~MainControlSection() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::String getGainStageText() const;
    juce::String getLimiterText() const;

    static inline const juce::Rectangle<int> designBounds { 0, 43, 742, 26 };

    static inline const juce::Colour barColour { 0xff074c19 };
    static inline const juce::Colour hoverColour { 0xff16662b };
    static inline const juce::Colour activeColour { 0xff71be52 };
    static constexpr float cornerSize = 3.0f;

private:
    void timerCallback() override;
    void setUpButton (MainControlButton& button, const juce::String& id, std::function<void()> click,
                      std::function<juce::String()> hoverText);
    MainControlButton* activeModeButton();

    PluginProcessorEditor& editor;
    MainControlButton simple { "SIMPLE" }, chop { "CHOP" }, stretch { "STRETCH" },
                      gainStage { "GAIN STAGE" }, limiter { "LIMITER" };
    MainControlButton* hovered = nullptr;
    int shownMode = -1;
    bool gainStageOn = true;
    bool limiterOn = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainControlSection)
};
