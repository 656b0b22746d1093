#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A play head whose position the test sets directly; `available` false makes it report nothing.
struct TestPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! available)
            return {};

        return info;
    }

    // Advances the sample (and musical) position by one block, as a playing host does.
    void advance (int numSamples, double sampleRate)
    {
        if (auto samples = info.getTimeInSamples())
            info.setTimeInSamples (*samples + numSamples);

        if (auto ppq = info.getPpqPosition())
            if (auto bpm = info.getBpm())
                info.setPpqPosition (*ppq + numSamples / sampleRate * (*bpm / 60.0));
    }

    static PositionInfo playingAt (juce::int64 samples, double bpm = 120.0)
    {
        PositionInfo p;
        p.setIsPlaying (true);
        p.setTimeInSamples (samples);
        p.setBpm (bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return p;
    }

    PositionInfo info;
    bool available = true;
};
