/*
 * Cheap checks and fallbacks for audio blocks and host values: finding infinities or NaNs, making
 * a buffer flagged as cleared really hold zeros, and replacing unusable sample rates and tempos.
 */
#include "BlockChecks.h"

#include <cstdint>
#include <cstring>
#include <cmath>

namespace BlockChecks
{
bool containsNonFinite (const juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    // A buffer flagged as cleared counts as silent, and its memory, which may be stale, is not
    // read.
    if (block.hasBeenCleared())
        return false;

    numSamples = juce::jmin (numSamples, block.getNumSamples());

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const float* data = block.getReadPointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            // All exponent bits set: an infinity or a NaN (also under fast-math flags).
            std::uint32_t bits;
            std::memcpy (&bits, data + i, sizeof (bits));

            if ((bits & 0x7f800000u) == 0x7f800000u)
                return true;
        }
    }

    return false;
}

void zeroIfCleared (juce::AudioBuffer<float>& block) noexcept
{
    if (! block.hasBeenCleared())
        return;

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        juce::FloatVectorOperations::clear (block.getWritePointer (ch), block.getNumSamples());
}

bool isUsableSampleRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0;
}

double usableSampleRate (double sampleRate) noexcept
{
    // A zero, negative, infinite or NaN rate falls back to 44100.
    return isUsableSampleRate (sampleRate) ? sampleRate : 44100.0;
}

float usableTempo (float tempo) noexcept
{
    // An unusable tempo falls back to 120 in the same way.
    return (std::isfinite (tempo) && tempo > 0.0f) ? tempo : 120.0f;
}
} // namespace BlockChecks
