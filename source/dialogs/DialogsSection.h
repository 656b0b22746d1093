#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessorEditor;

// Invisible host of the modal dialogs. Not built yet; holds its place.
class DialogsSection : public juce::Component
{
public:
    explicit DialogsSection (PluginProcessorEditor& editor);
    ~DialogsSection() override;

    static inline const juce::Rectangle<int> designBounds { 0, 0, 1, 1 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogsSection)
};
