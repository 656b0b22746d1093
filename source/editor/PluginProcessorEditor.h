#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;

class PluginProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit PluginProcessorEditor (PluginProcessor& owner);
    ~PluginProcessorEditor() override;

    void paint (juce::Graphics& g) override;

    static constexpr int baseWidth = 742;
    static constexpr int baseHeight = 446;

private:
    PluginProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessorEditor)
};
