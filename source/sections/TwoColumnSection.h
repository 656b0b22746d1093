#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "sections/ValueColumn.h"

class PluginProcessorEditor;

// A control section of two value columns side by side, each in its own half. Polls the columns
// every 16 ms, also while hidden, and repaints only the value texts that changed, or the whole
// section when the spin-down state or the host tempo flag changes.
class TwoColumnSection : public juce::Component,
                         private juce::Timer
{
public:
    ~TwoColumnSection() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static inline const juce::Rectangle<int> designBounds { 0, 213, 742, 204 };

protected:
    explicit TwoColumnSection (PluginProcessorEditor& editor);

    // Takes the columns (made with this section as their owner), adds their children and starts
    // polling.
    void setColumns (std::unique_ptr<ValueColumn> leftColumn, std::unique_ptr<ValueColumn> rightColumn);

    PluginProcessorEditor& editor;
    std::unique_ptr<ValueColumn> left, right;

private:
    void timerCallback() override;

    bool shownSpinning = false;
    bool shownHostTempoDiffers = false;

    JUCE_DECLARE_NON_COPYABLE (TwoColumnSection)
};
