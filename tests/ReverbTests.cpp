/*
 * Tests SerialReverb and ParallelReverb through one typed suite, then checks each class's own mix.
 * Every typed test gets a reverb prepared for stereo 512-sample blocks at 44.1 kHz. runBlocks
 * builds each block from a source function and hands the processed block to an optional sink that
 * measures it. The cases cover tail length, denormals, recovery from non-finite and extreme input,
 * reset, blocks the reverb was not prepared for, mono input and heap use.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "ParallelReverb.h"
#include "SerialReverb.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr double twoPi = 6.283185307179586;

// Feeds `numBlocks` stereo blocks made by `source (channel, absoluteSample)` and hands every
// processed block to `sink`.
template <typename Reverb>
void runBlocks (Reverb& reverb, int numBlocks, const std::function<float (int, int)>& source,
                const std::function<void (const juce::AudioBuffer<float>&)>& sink = {}, int channels = 2)
{
    // position is static, so the absolute sample index keeps counting across calls for the same
    // reverb type. Sources that depend on it, such as a sine or periodic bad samples, continue
    // rather than restart, and it stays a multiple of 512 at the start of each block.
    static int position = 0;
    juce::AudioBuffer<float> block (channels, blockSize);

    for (int b = 0; b < numBlocks; ++b, position += blockSize)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, source (ch, position + i));

        reverb.process (block);

        if (sink)
            sink (block);
    }
}

float rms (const juce::AudioBuffer<float>& block)
{
    double sum = 0.0;

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            sum += (double) block.getSample (ch, i) * block.getSample (ch, i);

    // Root mean square over all channels and samples. For example, a full stereo block of 0.5
    // gives 0.5.
    return (float) std::sqrt (sum / (block.getNumChannels() * block.getNumSamples()));
}

float noise (int, int)
{
    // A static generator with a fixed seed: the sequence repeats from run to run but continues
    // between calls. Channel and index are ignored.
    static std::mt19937 rng (5);
    static std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    return dist (rng);
}

float silence (int, int) { return 0.0f; }
} // namespace

template <typename Reverb>
class ReverbVariant : public ::testing::Test
{
protected:
    // Each test starts from a fresh reverb prepared for two channels.
    void SetUp() override { reverb.prepare (sampleRate, blockSize, 2); }

    Reverb reverb;
};

using Variants = ::testing::Types<SerialReverb, ParallelReverb>;
TYPED_TEST_SUITE (ReverbVariant, Variants);

TYPED_TEST (ReverbVariant, TailRingsOnAfterTheInputStopsAndDiesAway)
{
    // 40 blocks of noise, about 0.46 s, fill the room.
    runBlocks (this->reverb, 40, noise);

    float afterHalfSecond = 0.0f, afterTenSeconds = 0.0f;
    int block = 0;
    // 862 silent blocks make about 10 s. Block 43 begins at sample 22016, close to 0.5 s, and
    // block 861 is the last one.
    runBlocks (this->reverb, 862, silence, [&] (const juce::AudioBuffer<float>& b) {
        if (block == 43) afterHalfSecond = rms (b);
        if (block == 861) afterTenSeconds = rms (b);
        ++block;
    });

    EXPECT_GT (afterHalfSecond, 1e-3f);
    EXPECT_LT (afterTenSeconds, 1e-6f);
}

TYPED_TEST (ReverbVariant, LongSilenceStaysFreeOfDenormals)
{
    // Runs under the floating-point mode that an audio callback uses.
    juce::ScopedNoDenormals noDenormals;
    runBlocks (this->reverb, 20, noise);

    bool sawSubnormal = false, sawNonFinite = false;
    // 60 * 44100 / 512 is 5167 blocks in integer division, about one minute of silence.
    runBlocks (this->reverb, 60 * 44100 / blockSize, silence, [&] (const juce::AudioBuffer<float>& b) {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = b.getSample (ch, i);
                sawSubnormal |= std::fpclassify (v) == FP_SUBNORMAL;
                sawNonFinite |= ! std::isfinite (v);
            }
    });

    EXPECT_FALSE (sawSubnormal);
    EXPECT_FALSE (sawNonFinite);
}

TYPED_TEST (ReverbVariant, BadInputNeverLeavesANonFiniteSampleOrAStuckState)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // +24 dBFS: 10^(24/20) is about 15.85 times full scale.
    const float hot = std::pow (10.0f, 24.0f / 20.0f);

    struct Case { const char* name; std::function<float (int, int)> signal; };
    // The periodic cases place one bad sample every 10000 absolute samples. Thirty blocks are
    // 15360 samples, so each lands once or twice, depending on where position stands.
    const Case cases[] {
        { "one NaN", [nan] (int, int i) { return i % 10000 == 300 ? nan : 0.3f; } },
        { "one +Inf", [inf] (int ch, int i) { return ch == 1 && i % 10000 == 17 ? inf : 0.3f; } },
        { "one -Inf", [inf] (int, int i) { return i % 10000 == 511 ? -inf : 0.3f; } },
        { "largest floats", [] (int ch, int i) { return (ch + i) % 2 == 0 ? std::numeric_limits<float>::max() : -3.0e38f; } },
        { "square, +24 dBFS", [hot] (int, int i) { return (i / 40) % 2 == 0 ? hot : -hot; } },
        { "DC, full scale", [] (int, int) { return 1.0f; } },
    };

    for (const auto& c : cases)
    {
        // Reset between cases, so each bad signal starts from an empty room.
        this->reverb.reset();
        bool finite = true;
        // finite is ANDed over every sample the check sees, so one bad sample anywhere in a case
        // fails it.
        const auto check = [&] (const juce::AudioBuffer<float>& b) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    finite &= std::isfinite (b.getSample (ch, i));
        };

        runBlocks (this->reverb, 30, c.signal, check);

        // Normal audio afterwards is processed again, and the tail still dies away.
        float playing = 0.0f, lastTail = 1.0f;
        // The rms of the last noise block must exceed 0.1, which shows the reverb still passes
        // audio and has not latched into silence.
        runBlocks (this->reverb, 5, noise, [&] (const juce::AudioBuffer<float>& b) { check (b); playing = rms (b); });
        // 900 silent blocks, about 10.4 s, after which the last block must be below 1e-5.
        runBlocks (this->reverb, 900, silence, [&] (const juce::AudioBuffer<float>& b) { check (b); lastTail = rms (b); });

        EXPECT_TRUE (finite) << c.name;
        EXPECT_GT (playing, 0.1f) << c.name;
        EXPECT_LT (lastTail, 1e-5f) << c.name;
    }
}

TYPED_TEST (ReverbVariant, ResetForgetsTheTail)
{
    runBlocks (this->reverb, 20, noise);
    // After reset, ten silent blocks must come out exactly zero, so no delay line or filter may
    // keep a sample.
    this->reverb.reset();

    float peak = 0.0f;
    runBlocks (this->reverb, 10, silence, [&] (const juce::AudioBuffer<float>& b) {
        peak = std::max (peak, b.getMagnitude (0, blockSize));
    });

    EXPECT_EQ (peak, 0.0f);
}

TYPED_TEST (ReverbVariant, BlocksItWasNotPreparedForPassUnchanged)
{
    struct Case { int channels; int samples; };

    // Both blocks must come out bit for bit unchanged: 513 samples after a 512-sample preparation,
    // and three channels even after prepare is called with three.
    for (const auto& c : { Case { 2, blockSize + 1 }, Case { 3, 64 } })
    {
        juce::AudioBuffer<float> block (c.channels, c.samples);

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                block.setSample (ch, i, 0.01f * (float) (i % 50) - 0.2f * (float) ch);

        juce::AudioBuffer<float> original (block);

        if (c.channels > 2)
            this->reverb.prepare (sampleRate, blockSize, 3);

        this->reverb.process (block);

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                ASSERT_EQ (block.getSample (ch, i), original.getSample (ch, i)) << c.channels << " x " << c.samples;
    }
}

TYPED_TEST (ReverbVariant, MonoAndStereoBlocksBothGetTheRoom)
{
    // Left-only input: the stereo room feeds both sides; a mono block gets a tail of its own.
    runBlocks (this->reverb, 4, [] (int ch, int i) { return ch == 0 ? noise (0, i) : 0.0f; });
    float rightTail = 0.0f;
    // Only the right channel is measured, so a tail there comes from input that went into the left
    // side alone.
    runBlocks (this->reverb, 1, silence, [&] (const juce::AudioBuffer<float>& b) { rightTail = b.getRMSLevel (1, 0, blockSize); });
    EXPECT_GT (rightTail, 1e-3f);

    this->reverb.reset();
    // The last argument makes the runBlocks buffer mono.
    runBlocks (this->reverb, 4, noise, {}, 1);
    float monoTail = 0.0f;
    runBlocks (this->reverb, 1, silence, [&] (const juce::AudioBuffer<float>& b) { monoTail = rms (b); }, 1);
    EXPECT_GT (monoTail, 1e-3f);
}

TYPED_TEST (ReverbVariant, ProcessAndResetDoNotAllocate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    juce::AudioBuffer<float> stereo (2, blockSize), mono (1, 100);
    stereo.clear();
    mono.clear();
    stereo.setSample (0, 10, 0.9f);
    mono.setSample (0, 10, 0.9f);

    // The counter covers alternating stereo and mono blocks, a NaN input, reset and a silent block
    // after it.
    AllocationCounter counter;

    for (int b = 0; b < 10; ++b)
    {
        this->reverb.process (stereo);
        this->reverb.process (mono);
    }

    stereo.setSample (1, 3, nan);
    this->reverb.process (stereo);
    this->reverb.reset();
    stereo.clear();
    this->reverb.process (stereo);

    EXPECT_EQ (counter.count(), 0u);
}

TEST (SerialReverb, DryLevelIsRaisedByTheRoomsOwnDryPath)
{
    // out = 0.85 * dry + 0.15 * (2 * dry + wet): before the first echo an impulse comes out x1.15.
    SerialReverb reverb;
    reverb.prepare (sampleRate, blockSize, 2);
    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    block.setSample (0, 0, 0.5f);
    block.setSample (1, 0, 0.5f);
    // A single 0.5 impulse in both channels at sample 0 of an otherwise silent block.
    reverb.process (block);

    EXPECT_NEAR (block.getSample (0, 0), 0.575f, 1e-6f);
    EXPECT_NEAR (block.getSample (1, 0), 0.575f, 1e-6f);
    // getMagnitude covers samples 1 to 511 of both channels, so everything after the impulse in
    // this block must be silent.
    EXPECT_NEAR (block.getMagnitude (1, blockSize - 1), 0.0f, 1e-6f) << "no echo before the shortest comb";
}

// Runs a 0.5-amplitude sine through a fresh reverb for 60 blocks. From blocks 41 to 60 it
// subtracts 0.85 of the input and keeps the largest rms of what remains.
TEST (ParallelReverb, RoomIsBandLimitedTo100HzTo6kHz)
{
    // The share added on top of 0.85 x input is the filtered room; compare it across the band.
    const auto addedLevel = [] (double frequency)
    {
        ParallelReverb reverb;
        reverb.prepare (sampleRate, blockSize, 2);
        float added = 0.0f;
        int block = 0;
        juce::AudioBuffer<float> input (2, blockSize);

        // i % blockSize indexes input correctly because each block starts on a multiple of 512.
        // input therefore holds exactly the block just processed when the sink runs.
        runBlocks (reverb, 60, [&] (int ch, int i) {
            const float v = 0.5f * (float) std::sin (twoPi * frequency * i / sampleRate);
            input.setSample (ch, i % blockSize, v);
            return v;
        }, [&] (const juce::AudioBuffer<float>& b) {
            // Skips the first 40 blocks, about 0.46 s, while the room builds up.
            if (++block <= 40)
                return;

            juce::AudioBuffer<float> diff (b);

            for (int ch = 0; ch < 2; ++ch)
                diff.addFrom (ch, 0, input, ch, 0, blockSize, -0.85f);

            added = std::max (added, rms (diff));
        });

        return added;
    };

    const float mid = addedLevel (1000.0);
    EXPECT_GT (mid, 0.05f);
    // 20 Hz must add less than 15 % of what 1 kHz adds, and 16 kHz less than 40 %.
    EXPECT_LT (addedLevel (20.0), mid * 0.15f);
    EXPECT_LT (addedLevel (16000.0), mid * 0.4f);
}

// The blend is 15 % room and 85 % input. The room's band filter takes DC out of the room
// entirely, so once the room has settled a steady DC input comes out at 0.85 of its level.
TEST (ParallelReverb, BlendsFifteenPercentOfTheRoomIntoTheInput)
{
    ParallelReverb reverb;
    reverb.prepare (sampleRate, blockSize, 2);
    juce::AudioBuffer<float> last (2, blockSize);

    // 6 s of DC at 0.5 is (int) (6 * 44100 / 512), or 516 blocks. Only the last block is kept.
    runBlocks (reverb, (int) (6.0 * sampleRate / blockSize), [] (int, int) { return 0.5f; },
               [&last] (const juce::AudioBuffer<float>& b) { last.makeCopyOf (b); });

    for (int ch = 0; ch < 2; ++ch)
    {
        double sum = 0.0;

        for (int i = 0; i < blockSize; ++i)
            sum += last.getSample (ch, i);

        // The expected mean is 0.85 * 0.5, which is 0.425.
        EXPECT_NEAR (sum / blockSize, (1.0 - 0.15) * 0.5, 0.002) << "channel " << ch;
    }
}
