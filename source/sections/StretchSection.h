#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessorEditor;

// Stretch and pitch controls of stretch mode. Not built yet; holds its place.
class StretchSection : public juce::Component
{
public:
    explicit StretchSection (PluginProcessorEditor& editor);
    ~StretchSection() override;

    static inline const juce::Rectangle<int> designBounds { 0, 213, 742, 204 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StretchSection)
};
