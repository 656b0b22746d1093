#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LevelHistory;

// Level-history view. Not built yet; holds its place.
class WaveformComponent : public juce::Component
{
public:
    explicit WaveformComponent (LevelHistory& history);
    ~WaveformComponent() override;

    static inline const juce::Rectangle<int> designBounds { 0, 76, 742, 137 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComponent)
};
