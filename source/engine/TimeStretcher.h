#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>

// Time-stretch and pitch-shift unit. Every process call turns N input samples into exactly
// round(N * timeFactor) output samples per channel.
class TimeStretcher
{
public:
    explicit TimeStretcher (unsigned seed);

    // Builds (and warms up) the library for this format at once, as the constructor above
    // followed by setChannelsAndSampleRate would, without building it for 44.1 kHz first.
    TimeStretcher (unsigned seed, int channels, float sampleRate);
    ~TimeStretcher();

    void reset();
    void setChannelsAndSampleRate (int channels, float sampleRate);
    void setTransposeAndTimeFactor (float semitones, float factor);
    void process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output);

    float getTransposeSemitones() const noexcept;
    float getSampleRate() const noexcept;
    float getTimeFactor() const noexcept;
    float getTonalityLimitHz() const noexcept;
    int getBlockLength() const noexcept;

    // Latency the engine reports for a stretcher with block length B at the given time factor.
    static int latencyFor (int blockLength, float timeFactor) noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (TimeStretcher)
};
