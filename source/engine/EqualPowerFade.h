#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class OutputFifo;

// Equal-power crossfade from a snapshot of queued audio (fading out with cos) to the audio that
// plays after it (fading in with sin). A fade runs on across as many blocks as it needs.
class EqualPowerFade
{
public:
    // Sizes the snapshot (allocates) and stops any fade.
    void setSize (int numChannels, int capacity);

    // Stops the fade.
    void clear() noexcept { remaining = length = done = 0; }

    // Copies the next n queued samples of each channel (without consuming them) into the snapshot
    // and starts a fade of n samples. A channel holding fewer than n samples keeps its old snapshot.
    void start (const OutputFifo& fifo, int numChannels, int n) noexcept;

    // Blends numSamples samples of the block from startSample on, in the first numChannels
    // channels: block × sin t + snapshot × cos t, in double precision.
    void apply (juce::AudioBuffer<float>& block, int startSample, int numSamples, int numChannels) noexcept;

    int getRemaining() const noexcept { return remaining; }
    int getLength() const noexcept    { return length; }
    int getCapacity() const noexcept  { return snapshot.getNumSamples(); }

private:
    juce::AudioBuffer<float> snapshot;
    int remaining = 0;
    int length = 0;
    int done = 0;
};
