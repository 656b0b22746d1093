/*
 * Blends a room reverb into a mono or stereo block in place. prepare sizes a dry-copy buffer to
 * the announced block size. process copies the input into that buffer, runs the room on the block,
 * then scales the room output by mix and adds the dry copy scaled by one minus mix. A non-finite
 * sample found before or after the room resets the room and the dry buffer and silences the block.
 */
#include "SerialReverb.h"
#include "BlockChecks.h"

#include <cmath>

using BlockChecks::containsNonFinite;
using BlockChecks::zeroIfCleared;

void SerialReverb::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    sampleRate = (float) newSampleRate;
    const auto rate = BlockChecks::usableSampleRate (newSampleRate);
    const int blockSize = juce::jmax (0, maximumBlockSize);
    const int channels = juce::jmax (0, numChannels);

    room.prepare ({ rate, (juce::uint32) blockSize, (juce::uint32) channels });

    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != blockSize)
        dryBuffer.setSize (channels, blockSize);

    dryBuffer.clear();
}

void SerialReverb::reset() noexcept
{
    room.reset();
    dryBuffer.clear();
}

void SerialReverb::process (juce::AudioBuffer<float>& block) noexcept
{
    const int channels = block.getNumChannels();
    const int numSamples = block.getNumSamples();

    // The dry copy holds no more than the prepared size, so a larger block passes through
    // untouched rather than overrun it.
    if (channels > dryBuffer.getNumChannels() || numSamples > dryBuffer.getNumSamples())
        return;

    if (channels < 1 || channels > 2 || numSamples < 1)
        return;

    // A non-finite sample would circulate in the reverb for good.
    if (containsNonFinite (block, block.getNumSamples()))
    {
        reset();
        block.clear();
        return;
    }

    zeroIfCleared (block);

    for (int ch = 0; ch < channels; ++ch)
        dryBuffer.copyFrom (ch, 0, block.getReadPointer (ch), numSamples);

    juce::dsp::AudioBlock<float> audio (block.getArrayOfWritePointers(), (size_t) channels, (size_t) numSamples);
    room.process (juce::dsp::ProcessContextReplacing<float> (audio));

    for (int ch = 0; ch < channels; ++ch)
    {
        float* out = block.getWritePointer (ch);
        // With mix 0.15, each output sample is 0.15 times the room output plus 0.85 times the dry
        // input.
        juce::FloatVectorOperations::multiply (out, mix, numSamples);
        juce::FloatVectorOperations::addWithMultiply (out, dryBuffer.getReadPointer (ch), 1.0f - mix, numSamples);
    }

    // Overflow inside the reverb: start it over rather than keep an infinite state.
    if (containsNonFinite (block, block.getNumSamples()))
    {
        reset();
        block.clear();
    }
}
