#pragma once

#include "BoxStackFilter.h"
#include "DelayLine.h"
#include "PeakHold.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>
#include <vector>

// Per-channel look-ahead peak limiter: delays the audio by the look-ahead time and applies a
// gain that has already fallen far enough when a peak leaves the delay, so no output sample
// exceeds the threshold. Channels are limited independently.
class LookaheadLimiter
{
public:
    struct ChannelState
    {
        double threshold = 1.0;
        double lookaheadMs = 5.0;
        double holdMs = 15.0;
        double releaseMs = 40.0;

        int lookaheadSamples = 0;
        double releaseCoefficient = 0.5;
        double gainEnvelope = 1.0;

        PeakHold peakHold;
        BoxStackFilter smoother;
        DelayLine delay;

        // Sizes everything for the sample rate; allocates.
        void prepare (double sampleRate);
        void reset() noexcept;
        void process (float* samples, int numSamples) noexcept;
    };

    LookaheadLimiter() = default;

    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    void setNumChannels (int newNumChannels) noexcept   { numChannels = newNumChannels; }

    // Replaces every channel state with a fresh one for the current rate and channel count.
    // Allocates; call off the audio thread (or from the engine's update).
    void prepare();
    void prepare (double newSampleRate, int newNumChannels);

    // Limits the block in place. Allocation-free.
    void process (juce::AudioBuffer<float>& block) noexcept;

    // Gain back to unity, hold and smoother forgotten, delay silent. Allocation-free.
    void reset() noexcept;

    // Largest look-ahead over the channel states, 0 without states.
    int getLatencyInSamples() const noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept   { return numChannels; }
    int getNumChannelStates() const noexcept { return (int) channelStates.size(); }
    const ChannelState& getChannelState (int index) const { return *channelStates[(std::size_t) index]; }

private:
    std::vector<std::unique_ptr<ChannelState>> channelStates;
    double sampleRate = 44100.0;
    int numChannels = 2;

    JUCE_DECLARE_NON_COPYABLE (LookaheadLimiter)
};
