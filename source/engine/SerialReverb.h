#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "RoomReverb.h"

// Room reverb blended into the signal: out = (1 - mix) * dry + mix * reverb(dry), where the
// JUCE reverb's own output already carries its scaled dry signal.
class SerialReverb
{
public:
    SerialReverb() = default;


    // Allocates when the size changes; call off the audio thread (or from the engine's update).
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    // Processes the block in place. A block larger than prepared, or with other than one or two
    // channels, passes unchanged. Allocation-free.
    void process (juce::AudioBuffer<float>& block) noexcept;

    // Clears the reverb's delay lines and the dry buffer. Allocation-free.
    void reset() noexcept;

    float getSampleRate() const noexcept { return sampleRate; }
    float getMix() const noexcept        { return mix; }
    int getPreparedChannels() const noexcept   { return dryBuffer.getNumChannels(); }
    int getPreparedBlockSize() const noexcept  { return dryBuffer.getNumSamples(); }

private:

    RoomReverb room;
    juce::AudioBuffer<float> dryBuffer;

    float sampleRate = 44100.0f;
    float mix = 0.15f;

    JUCE_DECLARE_NON_COPYABLE (SerialReverb)
};
