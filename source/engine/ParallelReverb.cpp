#include "ParallelReverb.h"
#include "BlockChecks.h"

#include <cmath>

using BlockChecks::containsNonFinite;
using BlockChecks::zeroIfCleared;

void ParallelReverb::updateFilters()
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto rate = BlockChecks::usableSampleRate (sampleRate);

    // Keep the low-pass below Nyquist at very low rates; it would be unstable above it.
    const auto lowPassCutoff = juce::jmin (lowPassFrequency, (float) (rate * 0.45));

    // Copy into the shared states: the per-channel filters hold pointers to them.
    *highPass.state = *Coefficients::makeHighPass (rate, highPassFrequency);
    *lowPass.state = *Coefficients::makeLowPass (rate, lowPassCutoff);
}

void ParallelReverb::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    sampleRate = (float) newSampleRate;
    const auto rate = BlockChecks::usableSampleRate (newSampleRate);
    const int blockSize = juce::jmax (0, maximumBlockSize);
    const int channels = juce::jmax (0, numChannels);
    const juce::dsp::ProcessSpec processSpec { rate, (juce::uint32) blockSize, (juce::uint32) channels };

    room.prepare (processSpec);

    // Coefficients before the filters are prepared, so their state matches the filter order.
    updateFilters();
    highPass.prepare (processSpec);
    lowPass.prepare (processSpec);

    if (wetBuffer.getNumChannels() != channels || wetBuffer.getNumSamples() != blockSize)
        wetBuffer.setSize (channels, blockSize);

    wetBuffer.clear();
}

void ParallelReverb::reset() noexcept
{
    room.reset();
    highPass.reset();
    lowPass.reset();
    wetBuffer.clear();
}

void ParallelReverb::process (juce::AudioBuffer<float>& block) noexcept
{
    const int channels = block.getNumChannels();
    const int numSamples = block.getNumSamples();

    if (channels > wetBuffer.getNumChannels() || numSamples > wetBuffer.getNumSamples())
        return;

    if (channels < 1 || channels > 2 || numSamples < 1)
        return;

    // A non-finite sample would circulate in the reverb and the filters for good.
    if (containsNonFinite (block, numSamples))
    {
        reset();
        block.clear();
        return;
    }

    zeroIfCleared (block);

    for (int ch = 0; ch < channels; ++ch)
        wetBuffer.copyFrom (ch, 0, block.getReadPointer (ch), numSamples);

    juce::dsp::AudioBlock<float> wet (wetBuffer.getArrayOfWritePointers(), (size_t) channels, (size_t) numSamples);
    const juce::dsp::ProcessContextReplacing<float> context (wet);
    room.process (context);
    highPass.process (context);
    lowPass.process (context);

    for (int ch = 0; ch < channels; ++ch)
    {
        float* out = block.getWritePointer (ch);
        juce::FloatVectorOperations::multiply (out, 1.0f - mix, numSamples);
        juce::FloatVectorOperations::addWithMultiply (out, wetBuffer.getReadPointer (ch), mix, numSamples);
    }

    // Overflow inside the reverb or the filters: start over rather than keep an infinite state.
    if (containsNonFinite (block, numSamples))
    {
        reset();
        block.clear();
    }
}
