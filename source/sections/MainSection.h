#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessorEditor;

// Speed and pitch controls of simple mode. Not built yet; holds its place.
class MainSection : public juce::Component
{
public:
    explicit MainSection (PluginProcessorEditor& editor);
    ~MainSection() override;

    static inline const juce::Rectangle<int> designBounds { 0, 213, 742, 204 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainSection)
};
