#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessorEditor;

// Top strip of the main screen: effect pills, key and tempo readouts. Not built yet; holds its place.
class TopSection : public juce::Component
{
public:
    explicit TopSection (PluginProcessorEditor& editor);
    ~TopSection() override;

    static inline const juce::Rectangle<int> designBounds { 0, 0, 742, 39 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopSection)
};
