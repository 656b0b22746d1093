#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PluginProcessorEditor;

// Bottom layer of the main screen: the background picture with a dark fade across its top,
// painted once into the component's cached image.
class BackgroundSection : public juce::Component,
                          private juce::Timer
{
public:
    explicit BackgroundSection (PluginProcessorEditor& editor);
    ~BackgroundSection() override;

    void paint (juce::Graphics& g) override;

    static inline const juce::Rectangle<int> designBounds { 0, 0, 742, 417 };
    static inline const juce::Rectangle<float> pictureBounds { 0.0f, 0.0f, 742.0f, 446.0f };

    PluginProcessorEditor& editor;
    std::unique_ptr<juce::Drawable> overlay;
    juce::Image background;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundSection)
};
