/*
 * Checks how LevelHistory turns audio blocks into display levels. Its view width sets how many
 * bars are visible and how large the ring is. Each push of at most 2560 samples, or each block
 * that crosses that count, adds one smoothed peak. drain() empties what has been stored. The tests
 * build fresh histories from flat-valued buffers and read the public fields directly.
 */
#include <gtest/gtest.h>

#include "LevelHistory.h"

#include <cmath>
#include <limits>

namespace
{
juce::AudioBuffer<float> block (int numSamples, float value, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, numSamples);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, numSamples);

    return b;
}
} // namespace

TEST (LevelHistory, SizesFollowTheViewWidth)
{
    // In each case the capacity is four times the bar count: 89 × 4 = 356, 1 × 4 = 4 and 134 × 4 =
    // 536.
    struct Case { int width; int bars; int capacity; };

    for (const auto& c : { Case { 742, 89, 356 }, Case { 5, 1, 4 }, Case { 1113, 134, 536 } })
    {
        LevelHistory h (c.width);
        EXPECT_EQ (h.visibleBars, c.bars) << c.width;
        EXPECT_EQ (h.capacity, c.capacity) << c.width;
        EXPECT_EQ ((int) h.ring.size(), c.capacity);
    }

    LevelHistory h (742);
    // Visible bars are clamped to the range from 1 to capacity, so a huge width stops at 356 and a
    // 3-pixel width still gives one bar.
    h.setVisibleBarsForWidth (100000.0f);
    EXPECT_EQ (h.visibleBars, h.capacity);
    h.setVisibleBarsForWidth (3.0f);
    EXPECT_EQ (h.visibleBars, 1);
}

TEST (LevelHistory, WritesOneLevelPer2560SamplesAtMostOncePerBlock)
{
    struct Case { int blockSize; int blocks; int expectedLevels; };

    // A level is due every 2560 samples: 512 × 5 = 2560 gives one and 512 × 4 = 2048 gives none.
    // Three 4096-sample blocks give only 3 levels, because a block writes at most one.
    for (const auto& c : { Case { 512, 4, 0 }, Case { 512, 5, 1 }, Case { 512, 10, 2 },
                           Case { 256, 9, 0 }, Case { 256, 10, 1 }, Case { 4096, 3, 3 } })
    {
        LevelHistory h (742);
        auto b = block (c.blockSize, 0.1f);

        for (int i = 0; i < c.blocks; ++i)
            h.push (b);

        EXPECT_EQ ((int) h.drain().size(), c.expectedLevels) << c.blockSize << " x " << c.blocks;
    }

    LevelHistory h (742);
    h.push (block (4096, 0.1f));
    EXPECT_FLOAT_EQ (h.accumulator, 1.5f);
}

TEST (LevelHistory, SmoothsScaledPeaks)
{
    LevelHistory h (742);
    auto loud = block (2560, 1.0f);

    for (int i = 0; i < 3; ++i)
        h.push (loud);

    auto levels = h.drain();
    ASSERT_EQ (levels.size(), 3u);
    // Each write averages the stored value with the new level: 0 → 0.5 → 0.75 → 0.875 for a
    // full-scale peak.
    EXPECT_FLOAT_EQ (levels[0], 0.5f);
    EXPECT_FLOAT_EQ (levels[1], 0.75f);
    EXPECT_FLOAT_EQ (levels[2], 0.875f);

    // Silence halves the stored value at every write.
    h.push (block (2560, 0.0f));
    EXPECT_FLOAT_EQ (h.drain().at (0), 0.4375f);

    // A peak of 0.5 is level 0.75; only the largest magnitude over all channels counts.
    LevelHistory g (742);
    auto b = block (2560, 0.1f);
    b.setSample (1, 17, -0.5f);
    g.push (b);
    EXPECT_FLOAT_EQ (g.drain().at (0), 0.375f);
}

TEST (LevelHistory, NonFiniteSamples)
{
    LevelHistory inf (742);
    auto b = block (2560, 0.0f);
    b.setSample (0, 3, std::numeric_limits<float>::infinity());
    inf.push (b);
    // An infinite sample counts as level 1.0, but a NaN block stores 0 rather than poisoning the
    // smoothing.
    EXPECT_FLOAT_EQ (inf.drain().at (0), 0.5f);   // level 1.0 after one smoothing step

    LevelHistory nan (742);
    nan.push (block (2560, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FLOAT_EQ (nan.drain().at (0), 0.0f);
}

TEST (LevelHistory, FullRingDropsNewLevelsUntilDrained)
{
    LevelHistory h (742);
    auto b = block (2560, 0.2f);

    for (int i = 0; i < 400; ++i)
        h.push (b);

    // 400 writes into a 356-slot ring leave only 355 levels, one less than capacity. The overflow
    // is dropped rather than overwriting older levels, and a second drain right after finds
    // nothing.
    EXPECT_EQ (h.drain().size(), 355u);
    EXPECT_TRUE (h.drain().empty());

    h.push (b);
    EXPECT_EQ (h.drain().size(), 1u);
}
