#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "TimeStretcher.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr unsigned playbackSeed = 1592612839u;
constexpr double twoPi = 6.283185307179586;

// Feeds the same signal to every channel in blocks of `blockSize`, calling `beforeBlock` with the
// input position first, and returns channel 0 of the output.
std::vector<float> runThrough (TimeStretcher& stretcher, const std::vector<float>& input, int blockSize,
                               const std::function<void (int)>& beforeBlock = {}, int channels = 2)
{
    std::vector<float> output;
    juce::AudioBuffer<float> in (channels, blockSize), out;

    for (int pos = 0; pos + blockSize <= (int) input.size(); pos += blockSize)
    {
        if (beforeBlock)
            beforeBlock (pos);

        for (int ch = 0; ch < channels; ++ch)
            std::copy (input.begin() + pos, input.begin() + pos + blockSize, in.getWritePointer (ch));

        stretcher.process (in, out);
        output.insert (output.end(), out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples());
    }

    return output;
}

std::vector<float> sine (int length, double frequency, double sampleRate, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t) length);

    for (int i = 0; i < length; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (twoPi * frequency * i / sampleRate);

    return x;
}

// Longest run of near-silent samples in x from `from` on.
int longestSilence (const std::vector<float>& x, size_t from)
{
    int longest = 0, run = 0;

    for (size_t i = from; i < x.size(); ++i)
    {
        run = std::abs (x[i]) < 1.0e-3f ? run + 1 : 0;
        longest = std::max (longest, run);
    }

    return longest;
}
} // namespace

TEST (TimeStretcher, EveryCallReturnsRoundedProductOfLengthAndFactor)
{
    struct Case { int n; float factor; int expected; };
    const Case cases[] = {
        { 512, 1.5f, 768 },    { 512, 1.4142f, 724 }, { 512, 1.0f, 512 },   { 512, 2.0f, 1024 },
        { 1, 1.0f, 1 },        { 1, 1.5f, 2 },        { 1, 1.4142f, 1 },    { 1, 5.0f, 5 },
        { 3, 2.5f, 8 },        { 7, 1.4142f, 10 },    { 333, 3.0f, 999 },   { 441, 1.25f, 551 },
        { 4096, 5.0f, 20480 }, { 8192, 2.0f, 16384 }, { 10000, 1.0f, 10000 }, { 64, 4.0f, 256 },
    };

    TimeStretcher stretcher (playbackSeed);
    juce::AudioBuffer<float> out;

    // One instance through the whole table: counts must not depend on what came before.
    for (int round = 0; round < 3; ++round)
    {
        for (const auto& c : cases)
        {
            juce::AudioBuffer<float> in (2, c.n);

            for (int i = 0; i < c.n; ++i)
                in.setSample (0, i, (float) std::sin (0.05 * i));

            stretcher.setTransposeAndTimeFactor (round == 1 ? -12.0f : 0.0f, c.factor);
            stretcher.process (in, out);

            EXPECT_EQ (out.getNumSamples(), c.expected) << "N " << c.n << " factor " << c.factor;
            EXPECT_EQ (out.getNumChannels(), 2);
            EXPECT_FALSE (out.hasBeenCleared());
        }
    }
}

TEST (TimeStretcher, DefaultsLatencyFormulaAndSampleRateChange)
{
    TimeStretcher stretcher (playbackSeed);
    EXPECT_EQ (stretcher.getBlockLength(), 5292);
    EXPECT_FLOAT_EQ (stretcher.getSampleRate(), 44100.0f);
    EXPECT_FLOAT_EQ (stretcher.getTimeFactor(), 1.0f);
    EXPECT_FLOAT_EQ (stretcher.getTransposeSemitones(), 0.0f);
    EXPECT_FLOAT_EQ (stretcher.getTonalityLimitHz(), 8000.0f);

    EXPECT_EQ (TimeStretcher::latencyFor (5292, 1.0f), 5292);
    EXPECT_EQ (TimeStretcher::latencyFor (5292, 1.5f), 6615);
    EXPECT_EQ (TimeStretcher::latencyFor (5292, 2.0f), 7938);
    EXPECT_EQ (TimeStretcher::latencyFor (5292, 5.0f), 15876);
    EXPECT_EQ (TimeStretcher::latencyFor (5760, 1.0f), 5760);
    EXPECT_EQ (TimeStretcher::latencyFor (5760, 2.0f), 8640);

    stretcher.setTransposeAndTimeFactor (-5.0f, 1.5f);
    stretcher.setChannelsAndSampleRate (2, 48000.0f);
    EXPECT_EQ (stretcher.getBlockLength(), 5760);
    EXPECT_FLOAT_EQ (stretcher.getSampleRate(), 48000.0f);
    EXPECT_FLOAT_EQ (stretcher.getTransposeSemitones(), -5.0f);
    EXPECT_FLOAT_EQ (stretcher.getTimeFactor(), 1.5f);
    EXPECT_FLOAT_EQ (stretcher.getTonalityLimitHz(), 8000.0f);

    stretcher.setChannelsAndSampleRate (2, 44100.0f);
    EXPECT_EQ (stretcher.getBlockLength(), 5292);
}

// Short tone bursts, one per second: the energy centre of each output burst must sit at
// (output produced up to the input burst's centre) + the reported latency. The tolerance of 64
// samples (1.5 ms) allows for the library's analysis windows smearing the burst; the steering
// itself settles within a few samples at factor 1.
TEST (TimeStretcher, ContentDelayFollowsReportedLatency)
{
    struct Case
    {
        const char* name;
        float sampleRate;
        float firstFactor, firstSemitones;
        float middleFactor, middleSemitones;
    };

    const Case cases[] = {
        { "steady 44.1 kHz", 44100.0f, 1.0f, 0.0f, 1.0f, 0.0f },
        { "steady 48 kHz", 48000.0f, 1.0f, 0.0f, 1.0f, 0.0f },
        { "after factor 2", 44100.0f, 1.0f, 0.0f, 2.0f, 0.0f },
        { "after factor 5", 44100.0f, 5.0f, 0.0f, 5.0f, 0.0f },
        { "after pitch -12 at factor 2", 44100.0f, 1.0f, 0.0f, 2.0f, -12.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int rate = (int) c.sampleRate;
        const int total = rate * 14, halfBurst = rate / 10, edge = rate / 100;

        std::vector<float> input ((size_t) total, 0.0f);
        std::vector<int> centres;

        for (int centre = rate / 2; centre + 2 * halfBurst < total; centre += rate)
        {
            centres.push_back (centre);

            for (int i = -halfBurst; i <= halfBurst; ++i)
            {
                const double envelope = std::min (1.0, (double) (halfBurst - std::abs (i)) / edge);
                input[(size_t) (centre + i)] = (float) (0.5 * envelope * std::sin (twoPi * 1000.0 * i / rate));
            }
        }

        TimeStretcher stretcher (playbackSeed);
        stretcher.setChannelsAndSampleRate (2, c.sampleRate);
        stretcher.setTransposeAndTimeFactor (c.firstSemitones, c.firstFactor);

        // Middle settings from 3 s to 7 s, then factor 1 and no transposition.
        const int blockSize = 512;
        std::vector<double> producedBefore ((size_t) total + 1, 0.0);
        double produced = 0.0;
        float factor = c.firstFactor;

        auto output = runThrough (stretcher, input, blockSize, [&] (int pos)
        {
            if (pos <= 3 * rate && pos + blockSize > 3 * rate)
                stretcher.setTransposeAndTimeFactor (c.middleSemitones, c.middleFactor);
            if (pos <= 7 * rate && pos + blockSize > 7 * rate)
                stretcher.setTransposeAndTimeFactor (0.0f, 1.0f);

            factor = stretcher.getTimeFactor();
            const double count = std::round ((float) blockSize * factor);

            for (int i = 0; i < blockSize; ++i)
                producedBefore[(size_t) (pos + i)] = produced + count * i / blockSize;

            produced += count;
        });

        const int latency = TimeStretcher::latencyFor (stretcher.getBlockLength(), 1.0f);

        for (int centre : centres)
        {
            // Steady settings for a while before: from 1.5 s on, and 3 s after the last change.
            const bool settled = (centre > 3 * rate / 2 && centre < 3 * rate) || centre > 10 * rate;
            const bool steadyFirst = c.firstFactor == c.middleFactor && c.firstSemitones == c.middleSemitones
                                     && c.firstFactor != 1.0f;

            if (! settled || (steadyFirst && centre < 7 * rate))
                continue;

            const double expected = producedBefore[(size_t) centre] + latency;
            double weight = 0.0, moment = 0.0;

            for (auto i = (size_t) (expected - rate / 2.0); i < (size_t) (expected + rate / 2.0) && i < output.size(); ++i)
            {
                const double e = (double) output[i] * output[i];
                weight += e;
                moment += e * (double) i;
            }

            ASSERT_GT (weight, 0.0) << "burst at " << centre << " missing";
            EXPECT_NEAR (moment / weight, expected, 64.0) << "burst at input sample " << centre;
        }
    }
}

// A steady tone keeps flowing through settings changes and long runs: no silent gap after the
// initial latency, which would mean the output queue ran dry or the library was reset.
TEST (TimeStretcher, SteadyToneNeverRunsDry)
{
    struct Case
    {
        const char* name;
        int blockSize;
        std::vector<std::pair<int, std::pair<float, float>>> changes; // at second: (semitones, factor)
    };

    const Case cases[] = {
        { "factor 2 for 30 s", 512, { { 0, { 0.0f, 2.0f } } } },
        { "factor changes only", 512, { { 0, { 0.0f, 1.0f } }, { 2, { 0.0f, 1.5f } }, { 4, { 0.0f, 2.0f } }, { 6, { 0.0f, 1.0f } }, { 8, { 0.0f, 5.0f } } } },
        { "pitch changes, small blocks", 64, { { 0, { -12.0f, 2.0f } }, { 3, { -24.0f, 2.0f } }, { 6, { 12.0f, 1.0f } }, { 9, { 0.0f, 1.4142f } } } },
        { "large blocks", 4096, { { 0, { 0.0f, 1.0f } }, { 3, { -12.0f, 5.0f } }, { 6, { 7.0f, 1.25f } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int seconds = c.changes.size() == 1 ? 30 : 12;
        const auto input = sine (44100 * seconds, 440.0, 44100.0);

        TimeStretcher stretcher (playbackSeed);
        const auto output = runThrough (stretcher, input, c.blockSize, [&] (int pos)
        {
            for (const auto& change : c.changes)
                if (pos <= change.first * 44100 && pos + c.blockSize > change.first * 44100)
                    stretcher.setTransposeAndTimeFactor (change.second.first, change.second.second);
        });

        // Silence ends once the first latency has played out; allow the attack of the tone.
        const auto start = (size_t) TimeStretcher::latencyFor (5292, c.changes.front().second.second) + 2048;
        EXPECT_LT (longestSilence (output, start), 16);
    }
}

TEST (TimeStretcher, OutputIsDeterministicAndResetStartsAfresh)
{
    juce::Random random (7);
    std::vector<float> input (44100 * 4);

    for (auto& x : input)
        x = random.nextFloat() - 0.5f;

    auto settings = [] (TimeStretcher& s)
    {
        return [&s] (int pos)
        {
            const int block = pos / 512;
            s.setTransposeAndTimeFactor ((float) ((block / 40) % 5) * -3.0f, 1.0f + (float) ((block / 25) % 4) * 0.37f);
        };
    };

    TimeStretcher first (playbackSeed), second (playbackSeed), reused (playbackSeed);

    // `reused` runs other audio at other settings first, then is reset.
    reused.setTransposeAndTimeFactor (7.0f, 3.0f);
    runThrough (reused, sine (30000, 300.0, 44100.0), 500);
    reused.setTransposeAndTimeFactor (0.0f, 1.0f);
    reused.reset();

    const auto a = runThrough (first, input, 512, settings (first));
    const auto b = runThrough (second, input, 512, settings (second));
    const auto c = runThrough (reused, input, 512, settings (reused));

    ASSERT_EQ (a.size(), b.size());
    ASSERT_EQ (a.size(), c.size());
    EXPECT_EQ (0, std::memcmp (a.data(), b.data(), a.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (a.data(), c.data(), a.size() * sizeof (float)));
}

TEST (TimeStretcher, NonFiniteInputNeverReachesTheOutput)
{
    auto input = sine (44100 * 3, 440.0, 44100.0);

    for (int i = 30000; i < 30600; i += 3)
        input[(size_t) i] = std::numeric_limits<float>::quiet_NaN();

    input[40000] = std::numeric_limits<float>::infinity();
    input[40001] = -std::numeric_limits<float>::infinity();

    TimeStretcher stretcher (playbackSeed);
    stretcher.setTransposeAndTimeFactor (-12.0f, 2.0f);
    const auto output = runThrough (stretcher, input, 512);

    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_TRUE (std::isfinite (output[i])) << "sample " << i;

    // The tone carries on afterwards: the library's state was not poisoned.
    float peak = 0.0f;

    for (size_t i = output.size() - 20000; i < output.size(); ++i)
        peak = std::max (peak, std::abs (output[i]));

    EXPECT_GT (peak, 0.1f);
}

TEST (TimeStretcher, ChannelCountsUpToSixteen)
{
    for (int channels : { 1, 2, 16 })
    {
        TimeStretcher stretcher (playbackSeed);
        stretcher.setChannelsAndSampleRate (channels, 44100.0f);
        stretcher.setTransposeAndTimeFactor (0.0f, 1.5f);
        const auto output = runThrough (stretcher, sine (44100, 440.0, 44100.0), 512, {}, channels);

        EXPECT_EQ (output.size(), (size_t) (86 * 768));
        EXPECT_LT (longestSilence (output, 8192), 16) << channels << " channels";
    }

    // Channels beyond the sixteen the library takes come out silent, but the buffer keeps its shape.
    TimeStretcher stretcher (playbackSeed);
    stretcher.setChannelsAndSampleRate (18, 44100.0f);
    juce::AudioBuffer<float> in (18, 256), out;

    for (int block = 0; block < 100; ++block)
    {
        for (int ch = 0; ch < 18; ++ch)
            for (int i = 0; i < 256; ++i)
                in.setSample (ch, i, 0.5f * (float) std::sin (0.06 * (block * 256 + i)));

        stretcher.process (in, out);
    }

    ASSERT_EQ (out.getNumChannels(), 18);
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.1f);
    EXPECT_EQ (out.getMagnitude (17, 0, out.getNumSamples()), 0.0f);
}

TEST (TimeStretcher, ProcessDoesNotAllocateAfterConstruction)
{
    for (int blockSize : { 64, 512, 8192 })
    {
        TimeStretcher stretcher (playbackSeed);
        juce::AudioBuffer<float> in (2, blockSize), out (2, (int) std::ceil (blockSize * 5.0) + 1);
        juce::Random random (3);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                in.setSample (ch, i, random.nextFloat() - 0.5f);

        const float settings[][2] = { { 0.0f, 1.0f }, { -12.0f, 2.0f }, { -24.0f, 2.0f }, { 12.0f, 1.0f },
                                      { -12.0f, 5.0f }, { 0.0f, 5.0f }, { 7.0f, 1.4142f }, { 0.0f, 1.0f } };

        AllocationCounter counter;
        int calls = 0;

        for (const auto& s : settings)
        {
            stretcher.setTransposeAndTimeFactor (s[0], s[1]);

            for (int b = 0; b < std::max (4, 40000 / blockSize); ++b, ++calls)
                stretcher.process (in, out);

            if (s[1] == 5.0f && s[0] == 0.0f)
                stretcher.reset(); // the engine resets on the audio thread too
        }

        EXPECT_EQ (counter.count(), 0u) << "block size " << blockSize << ", " << calls << " calls";
    }
}
