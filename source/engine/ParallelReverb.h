#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "RoomReverb.h"

// Room reverb run on a copy of the signal, band-limited to 100 Hz - 6 kHz and blended in:
// out = (1 - mix) * in + mix * lowPass(highPass(reverb(in))).
class ParallelReverb
{
public:
    ParallelReverb() = default;

    using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>,
                                                  juce::dsp::IIR::Coefficients<float>>;


    // Allocates when the size changes; call off the audio thread (or from the engine's update).
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    // Processes the block in place. A block larger than prepared, or with other than one or two
    // channels, passes unchanged. Allocation-free.
    void process (juce::AudioBuffer<float>& block) noexcept;

    // Clears the reverb, both filters and the wet buffer. Allocation-free.
    void reset() noexcept;

    float getSampleRate() const noexcept        { return sampleRate; }
    float getMix() const noexcept               { return mix; }
    float getHighPassFrequency() const noexcept { return highPassFrequency; }
    float getLowPassFrequency() const noexcept  { return lowPassFrequency; }
    int getPreparedChannels() const noexcept    { return wetBuffer.getNumChannels(); }
    int getPreparedBlockSize() const noexcept   { return wetBuffer.getNumSamples(); }

private:
    void updateFilters();

    RoomReverb room;
    juce::AudioBuffer<float> wetBuffer;
    Filter highPass, lowPass;

    float sampleRate = 44100.0f;
    float mix = 0.15f;
    float highPassFrequency = 100.0f;
    float lowPassFrequency = 6000.0f;

    JUCE_DECLARE_NON_COPYABLE (ParallelReverb)
};
