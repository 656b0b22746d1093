#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "sections/ValueColumn.h"

class PluginProcessorEditor;

// Stretch and pitch controls of stretch mode: the time-stretch factor (0.5..1, slower without
// changing the pitch) on the left, the pitch (-12..12 semitones) on the right. Laid out, drawn
// and polled like MainSection.
class StretchSection : public juce::Component,
                       private juce::Timer
{
public:
    explicit StretchSection (PluginProcessorEditor& editor);
    ~StretchSection() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static inline const juce::Rectangle<int> designBounds { 0, 213, 742, 204 };

    static constexpr float minimumFactor = 0.5f;
    static constexpr float maximumFactor = 1.0f;
    static constexpr float arrowStep = 0.05f;

    // The next multiple of the arrow step below or above a factor; within a thousandth of a
    // step counts as on it.
    static float stepBelow (float factor);
    static float stepAbove (float factor);

    static juce::String stretchHelpText (float factor);

private:
    void timerCallback() override;

    PluginProcessorEditor& editor;
    std::unique_ptr<ValueColumn> stretch, pitch;
    bool shownSpinning = false;
    bool shownHostTempoDiffers = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StretchSection)
};
