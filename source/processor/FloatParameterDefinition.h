#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Identity, range and default of one float host parameter. The processor creates its host
// parameters from these, and the default presets and preset checks use the same ranges.
struct FloatParameterDefinition
{
    const char* id;
    int versionHint;
    const char* name;
    float start;
    float end;
    float defaultValue;

    static constexpr float interval = 0.00001f;

    // A new parameter with this identity, a linear range and the default value.
    std::unique_ptr<juce::AudioParameterFloat> create() const;
};

inline constexpr FloatParameterDefinition speedParameterDefinition { "Speed_speedSemitone", 1, "Speed Semitone", -12.0f, 0.0f, 0.0f };
inline constexpr FloatParameterDefinition pitchParameterDefinition { "Pitch_pitchSemitone", 1, "Pitch Semitone", -12.0f, 12.0f, 0.0f };
inline constexpr FloatParameterDefinition stretchParameterDefinition { "Stretch_stretchFactor", 1, "Stretch Factor", 0.5f, 1.0f, 1.0f };
