#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessorEditor;

// Window, speed and pitch controls of chop mode. Not built yet; holds its place.
class ChopSection : public juce::Component
{
public:
    explicit ChopSection (PluginProcessorEditor& editor);
    ~ChopSection() override;

    static inline const juce::Rectangle<int> designBounds { 0, 213, 742, 204 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChopSection)
};
