#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "sections/TwoColumnSection.h"

class PluginProcessorEditor;

// Speed and pitch controls of simple mode: the speed on the left (-12..0 semitones), the pitch on
// the right (-12..12).
class MainSection : public TwoColumnSection
{
public:
    explicit MainSection (PluginProcessorEditor& editor);

    // The up arrow's help text once the value is at the top of its range.
    static juce::String getOtherProductText();

    // The whole semitone next to a value; within 0.001 of a whole number counts as on it.
    static float semitoneBelow (float value);
    static float semitoneAbove (float value);

    static juce::String speedHelpText (float sliderValue, float shownSpeed);
    static juce::String pitchHelpText (float pitch, float shownSpeed);

    // The pitch column, shared with the stretch section: IDs "pitchSlider" and so on, or
    // idPrefix + "PitchSlider" and so on. The caller sets its slider help text.
    static ValueColumn::Settings makePitchSettings (PluginProcessorEditor& editor, const juce::String& idPrefix);

private:
    ValueColumn& speed() const { return *left; }
    ValueColumn& pitch() const { return *right; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainSection)
};
