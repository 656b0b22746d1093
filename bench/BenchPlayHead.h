#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A host that is always playing at 120 BPM; the benchmark advances the sample position.
struct BenchPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setIsPlaying (true);
        p.setTimeInSamples (position);
        p.setBpm (120.0);
        return p;
    }

    juce::int64 position = 0;
};
