#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessorEditor;

// Mode bar: playback modes and effect switches. Not built yet; holds its place.
class MainControlSection : public juce::Component
{
public:
    explicit MainControlSection (PluginProcessorEditor& editor);
    ~MainControlSection() override;

    static inline const juce::Rectangle<int> designBounds { 0, 43, 742, 26 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainControlSection)
};
