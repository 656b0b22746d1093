/*
 * Each channel turns every sample's magnitude into the gain it needs and holds the lowest such
 * gain over the look-ahead plus hold time. It lets that gain rise back through a one-pole release,
 * smooths it with a box stack as long as the look-ahead, and multiplies it onto audio delayed by
 * the look-ahead.
 */
#include "LookaheadLimiter.h"
#include "BlockChecks.h"

#include <algorithm>
#include <cmath>

void LookaheadLimiter::ChannelState::prepare (double rate)
{
    // An unusable rate counts as 0, which makes the look-ahead and the hold zero and the release
    // coefficient 1.
    const double sr = BlockChecks::isUsableSampleRate (rate) ? rate : 0.0;

    lookaheadSamples = (int) (lookaheadMs * 0.001 * sr);
    const int holdSamples = (int) (holdMs * 0.001 * sr);
    // At 48 kHz, a 40 ms release gives 1/(1920 + 1), about 0.00052 per sample; 5 ms of look-ahead
    // is 240 samples and 15 ms of hold is 720.
    releaseCoefficient = 1.0 / (releaseMs * 0.001 * sr + 1.0);
    gainEnvelope = 1.0;

    peakHold.resize (lookaheadSamples + holdSamples);
    smoother.resize (lookaheadSamples);
    // A read lookaheadSamples behind the write slot needs more than lookaheadSamples slots in the
    // ring.
    delay.resize (lookaheadSamples + 3);
}

void LookaheadLimiter::ChannelState::reset() noexcept
{
    gainEnvelope = 1.0;
    peakHold.reset();
    smoother.reset (1.0);
    delay.clear();
}

void LookaheadLimiter::ChannelState::process (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        double x = (double) samples[i];

        // A non-finite sample has no level to limit to; it enters the delay as silence.
        if (! std::isfinite (x))
            x = 0.0;

        const double magnitude = std::abs (x);
        const double target = magnitude > threshold ? threshold / magnitude : 1.0;

        // The gain is negated on the way in and out, so a hold that keeps the largest value tracks
        // the smallest gain.
        const double held = -peakHold.process (-target);
        // The envelope drops to a lower held gain at once but rises toward a higher one only by
        // the release fraction each sample.
        gainEnvelope = std::min (held, gainEnvelope + (held - gainEnvelope) * releaseCoefficient);

        // The smoother spans the look-ahead, so the averaged gain has reached the held gain by the
        // time the peak leaves the delay.
        const double gain = smoother.process (gainEnvelope);
        const double delayed = delay.process (x, lookaheadSamples);

        // The exact smoothed gain never lets |out| pass the threshold, but after an extreme peak
        // (beyond about 1e13 x threshold) the running sums can round a hair above it; clamp that.
        samples[i] = (float) juce::jlimit (-threshold, threshold, delayed * gain);
    }
}

void LookaheadLimiter::prepare()
{
    channelStates.clear();
    channelStates.reserve ((std::size_t) std::max (0, numChannels));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto state = std::make_unique<ChannelState>();
        state->prepare (sampleRate);
        channelStates.push_back (std::move (state));
    }
}

void LookaheadLimiter::prepare (double newSampleRate, int newNumChannels)
{
    setSampleRate (newSampleRate);
    setNumChannels (newNumChannels);
    prepare();
}

void LookaheadLimiter::process (juce::AudioBuffer<float>& block) noexcept
{
    // Channels beyond the prepared states pass through unchanged.
    const int channels = std::min (block.getNumChannels(), (int) channelStates.size());
    const int numSamples = block.getNumSamples();

    for (int ch = 0; ch < channels; ++ch)
        channelStates[(std::size_t) ch]->process (block.getWritePointer (ch), numSamples);
}

void LookaheadLimiter::reset() noexcept
{
    for (auto& state : channelStates)
        state->reset();
}

int LookaheadLimiter::getLatencyInSamples() const noexcept
{
    int latency = 0;

    for (auto& state : channelStates)
        latency = std::max (latency, state->lookaheadSamples);

    return latency;
}
