#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "sections/TwoColumnSection.h"

class PluginProcessorEditor;

// Stretch and pitch controls of stretch mode: the time-stretch factor (0.5..1, slower without
// changing the pitch) on the left, the pitch (-12..12 semitones) on the right.
class StretchSection : public TwoColumnSection
{
public:
    explicit StretchSection (PluginProcessorEditor& editor);

    static constexpr float minimumFactor = 0.5f;
    static constexpr float maximumFactor = 1.0f;
    static constexpr float arrowStep = 0.05f;

    // The next multiple of the arrow step below or above a factor; within a thousandth of a
    // step counts as on it.
    static float stepBelow (float factor);
    static float stepAbove (float factor);

    static juce::String stretchHelpText (float factor);

private:
    ValueColumn& stretch() const { return *left; }
    ValueColumn& pitch() const { return *right; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StretchSection)
};
