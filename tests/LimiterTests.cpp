/*
 * Tests the limiter and its building blocks. PeakHold must match a brute-force running maximum.
 * BoxFilter must return exactly to a constant, and BoxStackFilter's three layer lengths must span
 * a requested length. LookaheadLimiter must derive its timing from the sample rate, pass quiet
 * audio as a pure delay, hold the ceiling on hot, non-finite and denormal input, limit channels
 * separately and process without allocating. Signals are built as float vectors and fed through
 * runLimiter in mono blocks, so block boundaries fall at varying points in the lookahead.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "BoxFilter.h"
#include "BoxStackFilter.h"
#include "LookaheadLimiter.h"
#include "PeakHold.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Signal = std::vector<float>;

// Runs a mono signal through the limiter in blocks of `blockSize` (the last one may be shorter).
Signal runLimiter (LookaheadLimiter& limiter, const Signal& input, int blockSize = 512)
{
    // The output is sized up front, and each block's processed samples are copied back at their
    // original offset.
    Signal output (input.size());
    juce::AudioBuffer<float> block (1, blockSize);

    for (std::size_t start = 0; start < input.size(); start += (std::size_t) blockSize)
    {
        const int n = (int) std::min<std::size_t> ((std::size_t) blockSize, input.size() - start);
        // avoidReallocating keeps the buffer's memory when the last, shorter block shrinks it.
        // Only the channel count and length change.
        block.setSize (1, n, false, false, true);
        block.copyFrom (0, 0, input.data() + start, n);
        limiter.process (block);
        std::copy (block.getReadPointer (0), block.getReadPointer (0) + n, output.begin() + (std::ptrdiff_t) start);
    }

    return output;
}

Signal makeSignal (int length, const std::function<float (int)>& f)
{
    Signal s ((std::size_t) length);

    for (int i = 0; i < length; ++i)
        s[(std::size_t) i] = f (i);

    return s;
}

float peakOf (const Signal& s)
{
    float peak = 0.0f;

    for (auto v : s)
        peak = std::max (peak, std::abs (v));

    return peak;
}

// Written out as a literal so the sine generators need no platform constant.
constexpr double twoPi = 6.283185307179586;
} // namespace

// Window 1 must return each input unchanged. 881 is the hold window the limiter uses at 44.1 kHz
// (see the prepare test). Every comparison is against the maximum of the last `window` raw values.
TEST (PeakHold, MatchesBruteForceRunningMaximum)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);

    for (int window : { 1, 2, 5, 64, 881 })
    {
        PeakHold hold;
        hold.resize (window);
        std::vector<double> history;

        for (int i = 0; i < 5000; ++i)
        {
            // Long falling runs fill the queue; noise keeps emptying it.
            const double v = (i / 700) % 2 == 0 ? dist (rng) : 1.0 - i % 700 * 0.001;
            history.push_back (v);
            const auto from = history.size() > (std::size_t) window ? history.end() - window : history.begin();
            ASSERT_EQ (hold.process (v), *std::max_element (from, history.end())) << "window " << window << " at " << i;
        }

        hold.reset();
        // After reset the hold reports the lowest double, so the first new value, even a negative
        // one like -0.25, becomes the maximum.
        EXPECT_EQ (hold.current(), std::numeric_limits<double>::lowest());
        EXPECT_EQ (hold.process (-0.25), -0.25);
    }
}

TEST (BoxFilter, ReturnsExactlyToAConstantAfterArbitraryInput)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> dist (0.0, 1.0);
    BoxFilter box;
    box.resize (90);
    box.reset (1.0);
    EXPECT_EQ (box.process (1.0), 1.0);

    // Mixing 1e-9 with values near 0.7 forces rounding in any running sum. The loop runs long
    // enough for that error to build up before the window is refilled with 1.0.
    for (int i = 0; i < 100000; ++i)
        box.process (dist (rng) * 1e-3 + (i % 3 == 0 ? 1e-9 : 0.7));

    double out = 0.0;

    // Within two windows the re-summed total is exact again.
    for (int i = 0; i < 180; ++i)
        out = box.process (1.0);

    // Compared with EXPECT_EQ, not a tolerance, so any drift left in the sum fails the test.
    EXPECT_EQ (out, 1.0);
}

TEST (BoxStackFilter, LayerLengthsSpanTheRequestedLength)
{
    struct Case { int total; std::array<int, 3> expected; };

    // For 220 the lengths are 90 + 74 + 58 = 222, and 222 - 2 = 220. A total of 0 is raised to
    // three 1-sample layers, the same as 1.
    for (const auto& c : { Case { 220, { 90, 74, 58 } }, Case { 240, { 98, 81, 63 } },
                           Case { 1, { 1, 1, 1 } }, Case { 0, { 1, 1, 1 } }, Case { 2, { 2, 1, 1 } } })
        EXPECT_EQ (BoxStackFilter::layerLengthsFor (c.total), c.expected) << "total " << c.total;

    for (int total = 1; total < 2000; ++total)
    {
        const auto l = BoxStackFilter::layerLengthsFor (total);
        // Cascading boxes of lengths a, b and c gives a response a + b + c - 2 samples long. The
        // lengths must satisfy this for every total up to 1999.
        ASSERT_EQ (l[0] + l[1] + l[2] - 2, total);
    }

    // The cascade's impulse response is exactly `total` samples long.
    BoxStackFilter stack;
    stack.resize (220);
    stack.reset (0.0);
    int nonZero = 0;

    // An impulse through the 220-sample stack must stay above 1e-15 for exactly 220 outputs. The
    // threshold keeps rounding residue in later samples from counting.
    for (int i = 0; i < 400; ++i)
        if (stack.process (i == 0 ? 1.0 : 0.0) > 1e-15)
            ++nonZero;

    EXPECT_EQ (nonZero, 220);
}

TEST (LookaheadLimiter, PrepareDerivesTimingFromTheSampleRate)
{
    struct Case { double rate; int lookahead; int holdWindow; double releaseSamples; };

    // The lookahead is 5 ms (44100 × 0.005 = 220.5, kept as 220), and the release is 40 ms (44100
    // × 0.04 = 1764 samples). The hold windows are listed as measured values per rate.
    for (const auto& c : { Case { 44100.0, 220, 881, 1764.0 }, Case { 48000.0, 240, 960, 1920.0 },
                           Case { 96000.0, 480, 1920, 3840.0 } })
    {
        LookaheadLimiter limiter;
        limiter.prepare (c.rate, 2);
        ASSERT_EQ (limiter.getNumChannelStates(), 2);
        EXPECT_EQ (limiter.getLatencyInSamples(), c.lookahead);

        const auto& s = limiter.getChannelState (1);
        EXPECT_EQ (s.lookaheadSamples, c.lookahead);
        EXPECT_EQ (s.peakHold.getWindowLength(), c.holdWindow);
        // The release coefficient is one over release samples plus one, so 1764 samples at 44.1
        // kHz gives 1/1765.
        EXPECT_DOUBLE_EQ (s.releaseCoefficient, 1.0 / (c.releaseSamples + 1.0));
        // The delay line must hold at least three samples beyond the lookahead.
        EXPECT_GE (s.delay.getCapacity(), c.lookahead + 3);
    }

    LookaheadLimiter none;
    none.prepare (44100.0, 0);
    // With no channels prepared there is nothing to delay, so no latency is reported.
    EXPECT_EQ (none.getLatencyInSamples(), 0);
}

TEST (LookaheadLimiter, QuietSignalIsOnlyDelayedByTheLookahead)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        LookaheadLimiter limiter;
        limiter.prepare (rate, 1);
        const int latency = limiter.getLatencyInSamples();
        const auto input = makeSignal (8000, [rate] (int i) { return 0.5f * (float) std::sin (twoPi * 440.0 * i / rate); });
        // A block size of 333 leaves block boundaries at varying points in the lookahead. The 0.5
        // sine never reaches the ceiling, so the output must be the input shifted by the latency,
        // bit for bit.
        const auto output = runLimiter (limiter, input, 333);

        for (int i = 0; i < latency; ++i)
            ASSERT_EQ (output[(std::size_t) i], 0.0f);

        for (int i = latency; i < 8000; ++i)
            ASSERT_EQ (output[(std::size_t) i], input[(std::size_t) (i - latency)]) << "sample " << i;
    }
}

TEST (LookaheadLimiter, LoneSpikeLeavesAtTheCeilingAfterTheLookaheadAndHoldsGain)
{
    LookaheadLimiter limiter;
    limiter.prepare (44100.0, 1);
    constexpr int spikeAt = 1000;

    // A lone 2.0 in silence comes out as exactly the ceiling, 220 samples late, and nothing else.
    auto spike = makeSignal (3000, [] (int i) { return i == spikeAt ? 2.0f : 0.0f; });
    auto out = runLimiter (limiter, spike);

    for (int i = 0; i < 3000; ++i)
        ASSERT_NEAR (out[(std::size_t) i], i == spikeAt + 220 ? 1.0f : 0.0f, 1e-6f) << "sample " << i;

    // On a 0.5 bed the gain comes down before the spike, stays at 0.5 through the hold
    // (5 + 15 ms after the spike enters) and then recovers towards unity.
    limiter.reset();
    auto bed = makeSignal (20000, [] (int i) { return i == spikeAt ? 2.0f : 0.5f; });
    out = runLimiter (limiter, bed);
    const auto at = [&] (int i) { return out[(std::size_t) (spikeAt + i)]; };

    EXPECT_NEAR (at (220), 1.0f, 1e-6f);
    // The sample just before the spike enters is still at unity gain.
    EXPECT_EQ (at (-1), 0.5f);
    EXPECT_LT (at (0), 0.5f);
    // Halfway through the 220-sample lookahead the gain is partway down: the bed reads between 0.3
    // and 0.45, not yet at 0.25.
    EXPECT_GT (at (110), 0.3f);
    EXPECT_LT (at (110), 0.45f);

    // From 219 to 880 after entry the gain holds at 0.5 (ceiling 1.0 / spike 2.0), so the 0.5 bed
    // reads 0.25. Sample 220 is skipped because it is the spike itself, at 1.0.
    for (int i = 219; i <= 880; ++i)
    {
        if (i != 220)
        {
            ASSERT_NEAR (at (i), 0.25f, 1e-6f) << "hold, sample " << i;
        }
    }

    // By 1200 the release has started lifting the gain, and 18000 samples later it is back near
    // unity.
    EXPECT_GT (at (1200), 0.25f + 1e-4f);
    EXPECT_NEAR (at (18000), 0.5f, 1e-4f);
}

TEST (LookaheadLimiter, NeverExceedsTheCeilingOnHotInput)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> height (1.0f, 40.0f);
    std::uniform_int_distribution<int> gap (1, 900);
    std::vector<int> spikePositions;

    // Spike positions ascend, which the lower_bound lookup in the isolated-spikes signal depends
    // on. Gaps of 1 to 900 samples put some spikes inside one another's lookahead and hold.
    for (int p = 500; p < 40000; p += gap (rng))
        spikePositions.push_back (p);

    std::vector<float> spikeHeights;

    for (std::size_t i = 0; i < spikePositions.size(); ++i)
        spikeHeights.push_back ((i % 2 == 0 ? 1.0f : -1.0f) * height (rng));

    // minimumPeak is the lowest output peak each case must still reach. This catches a limiter
    // that stays at or below the ceiling only by over-attenuating.
    struct Case { const char* name; std::function<float (int)> signal; float minimumPeak; };
    const float plus24dB = std::pow (10.0f, 24.0f / 20.0f);

    const Case cases[] {
        { "sine, amplitude 4", [] (int i) { return 4.0f * (float) std::sin (twoPi * 997.0 * i / 44100.0); }, 0.9f },
        { "low sine, amplitude 4", [] (int i) { return 4.0f * (float) std::sin (twoPi * 31.0 * i / 44100.0); }, 0.9f },
        { "square, full scale", [] (int i) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, 0.99f },
        { "square, +24 dBFS", [plus24dB] (int i) { return (i / 77) % 2 == 0 ? plus24dB : -plus24dB; }, 0.99f },
        { "DC, +10 dB", [] (int) { return 3.16f; }, 0.99f },
        { "isolated spikes", [&] (int i) {
              const auto it = std::lower_bound (spikePositions.begin(), spikePositions.end(), i);
              return it != spikePositions.end() && *it == i ? spikeHeights[(std::size_t) (it - spikePositions.begin())] : 0.1f;
          }, 0.99f },
        { "largest float", [] (int i) { return i % 3000 == 7 ? std::numeric_limits<float>::max() : 0.0f; }, 0.99f },
    };

    for (const auto& c : cases)
    {
        // The 61-sample block size does not divide the 220-sample lookahead, so the state is
        // carried across block boundaries at odd points.
        for (int blockSize : { 512, 61 })
        {
            LookaheadLimiter limiter;
            limiter.prepare (44100.0, 1);
            const auto out = runLimiter (limiter, makeSignal (44100, c.signal), blockSize);
            const float peak = peakOf (out);
            EXPECT_LE (peak, 1.0f) << c.name << ", block " << blockSize;
            EXPECT_GE (peak, c.minimumPeak) << c.name << ", block " << blockSize;
        }
    }
}

TEST (LookaheadLimiter, ChannelsAreLimitedIndependently)
{
    LookaheadLimiter limiter;
    limiter.prepare (44100.0, 2);
    // The buffer has three channels but the limiter is prepared for two, which exercises the
    // channel without state.
    juce::AudioBuffer<float> block (3, 2048);

    for (int i = 0; i < 2048; ++i)
    {
        block.setSample (0, i, 4.0f);
        block.setSample (1, i, 0.5f);
        block.setSample (2, i, 7.0f);
    }

    limiter.process (block);

    // By the block's last sample the constant 4.0 has been brought down to the ceiling, while the
    // 0.5 channel keeps unity gain.
    EXPECT_NEAR (block.getSample (0, 2047), 1.0f, 1e-6f);
    EXPECT_EQ (block.getSample (1, 2047), 0.5f);
    EXPECT_EQ (block.getSample (2, 2047), 7.0f) << "a channel without state passes untouched";
}

TEST (LookaheadLimiter, NonFiniteInputNeverReachesTheOutput)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (float bad : { nan, inf, -inf })
    {
        LookaheadLimiter limiter;
        limiter.prepare (44100.0, 1);
        // Two bad samples at 100 and 2500 sit inside a hot 200 Hz sine. Every output must stay
        // finite and within the ceiling, and limiting must still reach 0.9 afterwards.
        const auto input = makeSignal (6000, [bad] (int i) {
            return i == 100 || i == 2500 ? bad : 3.0f * (float) std::sin (twoPi * 200.0 * i / 44100.0);
        });
        const auto out = runLimiter (limiter, input);

        for (auto v : out)
            ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.0f) << "input " << bad;

        EXPECT_GT (peakOf (out), 0.9f) << "limiting carries on after " << bad;
    }
}

TEST (LookaheadLimiter, ResetSilencesTheDelayAndRestoresUnityGain)
{
    LookaheadLimiter limiter;
    limiter.prepare (44100.0, 1);
    // An alternating ±8 signal leaves the gain low and the delay line full before reset is called.
    runLimiter (limiter, makeSignal (5000, [] (int i) { return i % 2 == 0 ? 8.0f : -8.0f; }));

    limiter.reset();
    // A slowly rising ramp makes every sample distinct, so leftover delay contents or reduced gain
    // after reset would show up as a mismatch.
    const auto input = makeSignal (1000, [] (int i) { return 0.25f + 0.0001f * (float) i; });
    const auto out = runLimiter (limiter, input);

    for (int i = 0; i < 220; ++i)
        ASSERT_EQ (out[(std::size_t) i], 0.0f);

    for (int i = 220; i < 1000; ++i)
        ASSERT_EQ (out[(std::size_t) i], input[(std::size_t) (i - 220)]);
}

TEST (LookaheadLimiter, DenormalTailComesOutAsZeroOrNormal)
{
    const auto input = makeSignal (20000, [] (int i) {
        return i < 2000 ? 2.0f * (float) std::sin (i * 0.05) : 1e-39f * (float) ((i % 7) - 3);
    });
    // Confirms that the tail really is subnormal, so the check below tests something.
    ASSERT_EQ (std::fpclassify (input.back()), FP_SUBNORMAL);

    // Flush-to-zero is on while processing. Each output sample must be zero or a normal number.
    juce::ScopedNoDenormals noDenormals;
    LookaheadLimiter limiter;
    limiter.prepare (44100.0, 1);

    for (auto v : runLimiter (limiter, input))
        ASSERT_NE (std::fpclassify (v), FP_SUBNORMAL);
}

TEST (LookaheadLimiter, ProcessAndResetDoNotAllocate)
{
    LookaheadLimiter limiter;
    limiter.prepare (48000.0, 2);
    juce::AudioBuffer<float> block (2, 512);

    for (int i = 0; i < 512; ++i)
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, i, i % 100 == 0 ? 9.0f : std::numeric_limits<float>::quiet_NaN());

    // The counter is created after prepare, so only allocations made by process and reset are
    // counted.
    AllocationCounter counter;

    for (int b = 0; b < 20; ++b)
        limiter.process (block);

    limiter.reset();
    limiter.process (block);
    EXPECT_EQ (counter.count(), 0u);
}
