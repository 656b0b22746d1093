/*
 * Reduces audio blocks to smoothed peak levels for a scrolling bar view. push, on the producing
 * thread, emits one level each time enough samples have built up, into a ring whose indices are
 * published with acquire and release. drain, on the consuming thread, takes every level written
 * since its last call. One slot always stays empty so that a full ring can be told apart from an
 * empty one.
 */
#include "LevelHistory.h"

#include <cmath>

namespace
{
int barsForWidth (float width, float pitch)
{
    return juce::jmax (1, (int) (width / pitch));
}
} // namespace

// Example: 400 px at 8.25 px per bar gives 48 visible bars and a ring of 192 levels.
LevelHistory::LevelHistory (int widthInPixels)
    : visibleBars (barsForWidth ((float) widthInPixels, 8.25f)),
      capacity (juce::jmax (4, 4 * visibleBars)),
      ring ((size_t) capacity, 0.0f)
{
}

void LevelHistory::push (const juce::AudioBuffer<float>& buffer)
{
    if (capacity == 0)
        return;

    const int numSamples = buffer.getNumSamples();
    accumulator += (float) numSamples / samplesPerUnit;

    // Blocks that fall short of a level only advance the accumulator; the surplus carries over, so
    // the level rate does not drift.
    if (accumulator < blocksPerLevel)
        return;

    accumulator -= blocksPerLevel;

    float peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* data = buffer.getReadPointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            const float a = std::abs (data[i]);

            if (a > peak)   // false for NaN
                peak = a;
        }
    }

    const float level = juce::jlimit (0.0f, 1.0f, peak * peakGain);
    smoothedLevel = (1.0f - smoothing) * smoothedLevel + smoothing * level;

    const auto write = writeIndex.load (std::memory_order_relaxed);
    const auto next = (write + 1) % (juce::uint64) capacity;

    // When the ring is full the new level is dropped, so the slot at the reader's index is never
    // overwritten.
    if (next == readIndex.load (std::memory_order_acquire))
        return;

    ring[(size_t) write] = smoothedLevel;
    writeIndex.store (next, std::memory_order_release);
}

std::vector<float> LevelHistory::drain()
{
    const auto w = writeIndex.load (std::memory_order_acquire);
    auto i = readIndex.load (std::memory_order_relaxed);

    std::vector<float> levels;

    while (i != w)
    {
        levels.push_back (ring[(size_t) i]);
        i = (i + 1) % (juce::uint64) capacity;
    }

    // The read index is published only after the copy, which frees those slots for push.
    readIndex.store (w, std::memory_order_release);
    return levels;
}

void LevelHistory::setVisibleBarsForWidth (float viewWidth)
{
    // Never shows more bars than the ring holds.
    visibleBars = juce::jmin (capacity, barsForWidth (viewWidth, barPitch));
}
