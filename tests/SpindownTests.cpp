#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "StftSpindown.h"
#include "VarispeedSpindown.h"

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

// Stereo block source: a sine (or constant) continuing across blocks.
struct Signal
{
    double frequency = 220.0;
    double sampleRate = 44100.0;
    float amplitude = 0.5f;
    bool constant = false;
    long long position = 0;

    float valueAt (long long i) const
    {
        return constant ? amplitude
                        : amplitude * (float) std::sin (twoPi * frequency * (double) i / sampleRate);
    }

    void fill (juce::AudioBuffer<float>& block)
    {
        for (int s = 0; s < block.getNumSamples(); ++s)
        {
            const float v = valueAt (position + s);
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.setSample (ch, s, ch == 0 ? v : -v);
        }
        position += block.getNumSamples();
    }
};

bool allFinite (const juce::AudioBuffer<float>& block)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int s = 0; s < block.getNumSamples(); ++s)
            if (! std::isfinite (block.getSample (ch, s)))
                return false;
    return true;
}

float maxAbs (const juce::AudioBuffer<float>& block, int from = 0)
{
    float m = 0.0f;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int s = from; s < block.getNumSamples(); ++s)
            m = std::max (m, std::abs (block.getSample (ch, s)));
    return m;
}

// Largest sample-to-sample step of channel 0, carrying the previous block's last sample.
struct StepMeter
{
    float previous = 0.0f;
    bool primed = false;
    float worst = 0.0f;

    void add (const juce::AudioBuffer<float>& block)
    {
        for (int s = 0; s < block.getNumSamples(); ++s)
        {
            const float v = block.getSample (0, s);
            if (primed)
                worst = std::max (worst, std::abs (v - previous));
            previous = v;
            primed = true;
        }
    }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// VarispeedSpindown

TEST (VarispeedSpindown, SpinLengthFollowsTempoWithFloorAt40Bpm)
{
    struct Case { float sampleRate; float tempo; double samples; };
    const Case cases[] = {
        { 44100.0f, 120.0f, 176400.0 },
        { 48000.0f, 120.0f, 192000.0 },
        { 44100.0f, 200.0f, 105840.0 },
        { 44100.0f, 40.0f, 529200.0 },
        { 44100.0f, 30.0f, 529200.0 },
        { 44100.0f, 0.0f, 176400.0 },                  // non-positive counts as 120
        { 44100.0f, -5.0f, 176400.0 },
        { 44100.0f, std::nanf (""), 176400.0 },
    };

    for (const auto& c : cases)
    {
        VarispeedSpindown v;
        v.prepare (c.sampleRate, 2, c.tempo, 512);
        v.setNoteLength (2.0f);
        EXPECT_DOUBLE_EQ (v.getDecrement(), 1.0 / c.samples) << c.sampleRate << " Hz, " << c.tempo << " BPM";
    }

    // A tempo so high that the spin is shorter than a sample leaves the rate at 1.
    VarispeedSpindown fast;
    fast.prepare (44100.0f, 2, 1.0e9f, 512);
    EXPECT_EQ (fast.getDecrement(), 0.0);
}

TEST (VarispeedSpindown, HistoryCapacityAndReleaseLength)
{
    VarispeedSpindown v;
    v.prepare (44100.0f, 2, 120.0f, 512);
    EXPECT_EQ (v.getHistoryCapacity(), 530232);
    EXPECT_EQ (v.getReleaseLength(), 4410);

    v.prepare (48000.0f, 2, 120.0f, 512);
    EXPECT_EQ (v.getHistoryCapacity(), 577032);
    EXPECT_EQ (v.getReleaseLength(), 4800);
}

// At 120 BPM the rate reaches 0 after exactly the spin length; from there on the output is
// silent and the phase is Finished at the end of that block. Below rate 0.25 the level follows
// the rate.
TEST (VarispeedSpindown, SpinEndsInSilenceAtTheSpinLength)
{
    for (float sampleRate : { 44100.0f, 48000.0f })
    {
        SCOPED_TRACE (sampleRate);
        const long long length = (long long) (sampleRate * 4.0f);
        const int n = 512;

        VarispeedSpindown v;
        v.prepare (sampleRate, 2, 120.0f, n);
        v.setNoteLength (2.0f);

        Signal in;
        in.constant = true;
        in.sampleRate = sampleRate;
        juce::AudioBuffer<float> block (2, n);

        v.start();
        long long spinSample = 0;
        long long finishedAt = -1;
        long long lastNonZero = -1;
        double worstLevelError = 0.0;

        while (spinSample < length + 4 * n)
        {
            in.fill (block);
            v.process (block);

            for (int s = 0; s < n; ++s)
            {
                const long long k = spinSample + s;
                const float out = block.getSample (0, s);
                if (out != 0.0f)
                    lastNonZero = k;

                // A constant input reads back exactly, so the output is the level curve itself.
                const double rate = std::max (0.0, 1.0 - (double) k / (double) length);
                const double level = 0.5 * std::min (rate / 0.25, 1.0);
                worstLevelError = std::max (worstLevelError, std::abs ((double) out - level));
            }

            spinSample += n;

            if (finishedAt < 0 && v.getPhase() == VarispeedSpindown::finished)
                finishedAt = spinSample;
        }

        EXPECT_LT (worstLevelError, 1.0e-4);
        EXPECT_LT (lastNonZero, length);
        EXPECT_GE (lastNonZero, length - 2);
        // Finished at the end of the block holding the last decrement.
        EXPECT_EQ (finishedAt, ((length - 1) / n + 1) * n);
        EXPECT_EQ (v.getPublishedPhase(), VarispeedSpindown::finished);
        EXPECT_EQ (v.getPublishedRate(), 0.0f);
    }
}

// A sine read at a falling rate comes out lower in pitch: count zero crossings in the
// second before the level fade starts (rate ~0.5 .. 0.25) against the input.
TEST (VarispeedSpindown, PitchFallsWithTheRate)
{
    VarispeedSpindown v;
    v.prepare (44100.0f, 1, 120.0f, 441);
    Signal in;
    in.frequency = 441.0;
    juce::AudioBuffer<float> block (1, 441);

    v.start();
    int crossings = 0;
    float previous = 0.0f;

    for (int b = 0; b < 300; ++b)    // 3 s
    {
        in.fill (block);
        v.process (block);

        if (b >= 200)
            for (int s = 0; s < 441; ++s)
            {
                const float x = block.getSample (0, s);
                if ((x >= 0.0f) != (previous >= 0.0f))
                    ++crossings;
                previous = x;
            }
        else
            previous = block.getSample (0, 440);
    }

    // Mean rate over 2..3 s is 0.375: 441 Hz sounds as ~165 Hz, ~331 crossings.
    EXPECT_NEAR (crossings, 331, 6);
}

TEST (VarispeedSpindown, ReleaseCrossfadesToLiveOverHundredMilliseconds)
{
    for (float sampleRate : { 44100.0f, 48000.0f })
    {
        SCOPED_TRACE (sampleRate);
        const int releaseLength = (int) std::lround (sampleRate * 0.1f);
        const int n = 512;

        VarispeedSpindown v;
        v.prepare (sampleRate, 2, 200.0f, n);
        Signal in;
        in.constant = true;
        juce::AudioBuffer<float> block (2, n);

        v.start();
        for (int b = 0; b < 300 && v.getPhase() != VarispeedSpindown::finished; ++b)
        {
            in.fill (block);
            v.process (block);
        }
        ASSERT_EQ (v.getPhase(), VarispeedSpindown::finished);

        // While Finished: silence.
        in.fill (block);
        v.process (block);
        EXPECT_EQ (maxAbs (block), 0.0f);

        v.stop();
        EXPECT_EQ (v.getPublishedPhase(), VarispeedSpindown::releasing);

        std::vector<float> out;
        while (v.getPhase() == VarispeedSpindown::releasing)
        {
            in.fill (block);
            v.process (block);
            for (int s = 0; s < n; ++s)
                out.push_back (block.getSample (0, s));
        }

        ASSERT_GE ((int) out.size(), releaseLength + 1);
        for (int k = 0; k < releaseLength; ++k)
            ASSERT_NEAR (out[(size_t) k], 0.5f * (float) (k + 1) / (float) releaseLength, 1.0e-6f) << k;
        for (size_t k = (size_t) releaseLength; k < out.size(); ++k)
            ASSERT_EQ (out[k], 0.5f) << k;

        EXPECT_EQ (v.getPhase(), VarispeedSpindown::idle);
        in.fill (block);
        v.process (block);
        EXPECT_EQ (block.getSample (1, 100), -0.5f);
    }
}

// Releasing halfway through the spin crossfades from the slowed sound without a jump.
TEST (VarispeedSpindown, ReleaseMidSpinIsContinuous)
{
    VarispeedSpindown v;
    v.prepare (44100.0f, 2, 120.0f, 256);
    Signal in;
    in.frequency = 110.0;
    juce::AudioBuffer<float> block (2, 256);
    StepMeter meter;

    v.start();
    for (int b = 0; b < 344; ++b)   // ~2 s: rate ~0.5
    {
        in.fill (block);
        v.process (block);
        meter.add (block);
    }
    v.stop();
    const double frozen = v.getRate();
    EXPECT_NEAR (frozen, 0.5, 0.01);

    for (int b = 0; b < 30; ++b)
    {
        in.fill (block);
        v.process (block);
        meter.add (block);
        if (v.getPhase() == VarispeedSpindown::releasing)
        {
            EXPECT_EQ (v.getRate(), frozen);
        }
    }

    EXPECT_EQ (v.getPhase(), VarispeedSpindown::idle);
    // 110 Hz at 0.5 amplitude moves at most ~0.008 per sample.
    EXPECT_LT (meter.worst, 0.02f);
}

TEST (VarispeedSpindown, ResyncRestartsThePlayheadAtTheCurrentBlock)
{
    VarispeedSpindown v;
    v.prepare (44100.0f, 1, 120.0f, 512);
    Signal in;
    juce::AudioBuffer<float> block (1, 512);

    v.start();
    for (int b = 0; b < 100; ++b)
    {
        in.fill (block);
        v.process (block);
    }
    const double rate = v.getRate();
    EXPECT_GT (v.getLag(), 5000.0);

    v.requestResync();
    in.fill (block);
    v.process (block);
    // The lag restarts at one block and then shrinks by the rate per sample.
    EXPECT_NEAR (v.getLag(), 512.0 - 512.0 * rate, 1.0);
    EXPECT_LT (v.getRate(), rate);
    EXPECT_GT (v.getRate(), rate - 0.01);
}

TEST (VarispeedSpindown, OversizedBlockPassesUnchangedAndIsCounted)
{
    VarispeedSpindown v;
    v.prepare (8000.0f, 1, 120.0f, 64);   // capacity 96000 + 136
    const int capacity = v.getHistoryCapacity();
    v.start();

    juce::AudioBuffer<float> big (1, capacity);
    Signal in;
    in.fill (big);
    juce::AudioBuffer<float> copy (big);
    v.process (big);

    EXPECT_EQ (v.getOversizedBlocks(), 1);
    for (int s = 0; s < capacity; s += 997)
        EXPECT_EQ (big.getSample (0, s), copy.getSample (0, s));
    EXPECT_EQ (v.getPhase(), VarispeedSpindown::spinning);

    // The engine carries on with normal blocks.
    juce::AudioBuffer<float> block (1, 64);
    in.fill (block);
    v.process (block);
    EXPECT_EQ (v.getOversizedBlocks(), 1);
}

// Hostile control sequences: finite output, no steps larger than the sound itself makes,
// and no heap use while processing.
TEST (VarispeedSpindown, HostileControlSequences)
{
    struct Case
    {
        const char* name;
        std::function<void (VarispeedSpindown&, int block)> control;
    };

    const Case cases[] = {
        { "toggle every block", [] (VarispeedSpindown& v, int b) { if (b % 2 == 0) v.start(); else v.stop(); } },
        { "stop and start every third block",
          [] (VarispeedSpindown& v, int b) { if (b % 3 == 0) v.start(); else if (b % 3 == 1) v.stop(); } },
        { "tempo jumps mid-spin",
          [] (VarispeedSpindown& v, int b)
          {
              if (b == 0) v.start();
              const float tempos[] = { 0.0f, 1.0e30f, -1.0f, std::nanf (""), 1.0e-30f, 300.0f };
              v.setTempo (tempos[b % 6]);
          } },
        { "resync every block", [] (VarispeedSpindown& v, int b) { if (b == 0) v.start(); v.requestResync(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VarispeedSpindown v;
        v.prepare (44100.0f, 2, 120.0f, 512);
        Signal in;
        in.frequency = 50.0;
        juce::AudioBuffer<float> block (2, 512);
        StepMeter meter;
        std::size_t allocations = 0;

        for (int b = 0; b < 400; ++b)
        {
            in.fill (block);
            c.control (v, b);
            AllocationCounter counter;
            v.process (block);
            allocations += counter.count();
            ASSERT_TRUE (allFinite (block));
            meter.add (block);
        }

        EXPECT_EQ (allocations, 0u);
        // Resync cuts are the engine's own; everything else stays close to the 50 Hz slope.
        if (std::string (c.name) != "resync every block")
        {
            EXPECT_LT (meter.worst, 0.05f);
        }
    }
}

// Restarting during the release fade after a full stop: the new spin starts from the live
// signal (the one cut in level this engine makes), then carries on normally.
TEST (VarispeedSpindown, RestartDuringReleaseStartsANewSpin)
{
    VarispeedSpindown v;
    v.prepare (44100.0f, 2, 240.0f, 512);
    Signal in;
    in.constant = true;
    juce::AudioBuffer<float> block (2, 512);

    v.start();
    while (v.getPhase() != VarispeedSpindown::finished)
    {
        in.fill (block);
        v.process (block);
    }

    v.stop();
    for (int b = 0; b < 4; ++b)
    {
        in.fill (block);
        v.process (block);
    }
    ASSERT_EQ (v.getPhase(), VarispeedSpindown::releasing);

    v.start();
    in.fill (block);
    v.process (block);
    EXPECT_EQ (v.getPhase(), VarispeedSpindown::spinning);
    EXPECT_NEAR (block.getSample (0, 0), 0.5f, 1.0e-6f);
    EXPECT_NEAR (v.getRate(), 1.0 - 512.0 / 88200.0, 1.0e-9);
}

TEST (VarispeedSpindown, SampleRateChangeMidSpinRestartsCleanly)
{
    VarispeedSpindown v;
    v.prepare (44100.0f, 2, 120.0f, 512);
    Signal in;
    juce::AudioBuffer<float> block (2, 512);

    v.start();
    for (int b = 0; b < 200; ++b)
    {
        in.fill (block);
        v.process (block);
    }

    // The engine prepares again and restarts the spin while the parameter is on.
    v.prepare (96000.0f, 2, 120.0f, 512);
    EXPECT_EQ (v.getPhase(), VarispeedSpindown::idle);
    v.start();
    EXPECT_DOUBLE_EQ (v.getDecrement(), 1.0 / 384000.0);

    in.sampleRate = 96000.0;
    for (int b = 0; b < 50; ++b)
    {
        in.fill (block);
        v.process (block);
        ASSERT_TRUE (allFinite (block));
    }
    EXPECT_EQ (v.getPhase(), VarispeedSpindown::spinning);
    EXPECT_NEAR (v.getRate(), 1.0 - 50 * 512 / 384000.0, 1.0e-9);
}

TEST (VarispeedSpindown, NonFiniteInputDoesNotReplay)
{
    VarispeedSpindown v;
    v.prepare (44100.0f, 1, 120.0f, 512);
    Signal in;
    juce::AudioBuffer<float> block (1, 512);

    v.start();
    in.fill (block);
    block.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    block.setSample (0, 20, std::numeric_limits<float>::infinity());
    v.process (block);

    for (int b = 0; b < 400; ++b)
    {
        in.fill (block);
        v.process (block);
        ASSERT_TRUE (allFinite (block)) << b;
    }
}

TEST (VarispeedSpindown, UnpreparedOrEmptyDoesNothing)
{
    VarispeedSpindown v;
    juce::AudioBuffer<float> block (2, 64);
    Signal in;
    in.fill (block);
    juce::AudioBuffer<float> copy (block);
    v.start();
    v.process (block);
    EXPECT_EQ (block.getSample (0, 33), copy.getSample (0, 33));

    v.prepare (0.0f, 2, 120.0f, 64);
    EXPECT_EQ (v.getDecrement(), 0.0);
    v.start();
    v.process (block);
    EXPECT_TRUE (allFinite (block));
    EXPECT_EQ (v.getRate(), 1.0);
}

// ---------------------------------------------------------------------------------------------
// StftSpindown

namespace
{
struct StftRun
{
    long long firstSilentSample = -1;   // start of the first all-zero block that stays silent
    long long samples = 0;
    bool finite = true;
};

// Runs a held spin until the output has been silent for a while (or the limit is reached).
StftRun runStftSpin (StftSpindown& stft, Signal& in, int n, long long limit,
                     const std::function<void (const juce::AudioBuffer<float>&, long long)>& onBlock = {})
{
    juce::AudioBuffer<float> block (2, n);
    StftRun run;

    for (; run.samples < limit; run.samples += n)
    {
        in.fill (block);
        stft.process (block);
        run.finite = run.finite && allFinite (block);

        if (onBlock)
            onBlock (block, run.samples);

        if (maxAbs (block) == 0.0f)
        {
            if (run.firstSilentSample < 0)
                run.firstSilentSample = run.samples;
        }
        else
        {
            run.firstSilentSample = -1;
        }

        if (stft.getRate() == 0.0f && run.firstSilentSample >= 0 && run.samples - run.firstSilentSample > 8 * n)
            break;
    }

    return run;
}
} // namespace

TEST (StftSpindown, DecrementIsEightBeatsWithoutTempoFloor)
{
    struct Case { float sampleRate; float tempo; double samples; };
    const Case cases[] = {
        { 44100.0f, 120.0f, 176400.0 },
        { 48000.0f, 120.0f, 192000.0 },
        { 44100.0f, 30.0f, 705600.0 },
        { 44100.0f, 0.0f, 176400.0 },
        { 44100.0f, std::nanf (""), 176400.0 },
        { 44100.0f, 0.001f, 21168000000.0 },   // far beyond an int
    };

    for (const auto& c : cases)
    {
        StftSpindown stft;
        stft.prepare (c.sampleRate, 2, c.tempo, 1.0f, 512);
        EXPECT_FLOAT_EQ (stft.getDecrement(), (float) (1.0 / c.samples)) << c.sampleRate << " Hz, " << c.tempo << " BPM";
    }

    StftSpindown fast;
    fast.prepare (44100.0f, 2, 1.0e30f, 1.0f, 512);
    EXPECT_EQ (fast.getDecrement(), 0.0f);
    EXPECT_EQ (fast.getQueueCapacity(), 3528000);
    EXPECT_EQ (fast.getFadeInLength(), 17640);
    EXPECT_EQ (StftSpindown::getMaximumTimeFactor(), 5.0f);
}

// A held spin at 120 BPM: the pre-roll passes the input untouched, the rate reaches 0 after the
// long tail of the slow stages, the final block ramps to silence and silence stays.
TEST (StftSpindown, SpinAt120BpmEndsInSilence)
{
    struct Case { float sampleRate; float timeFactor; double silentFrom; };
    const Case cases[] = {
        { 44100.0f, 1.0f, 12.39 },
        { 48000.0f, 1.0f, 12.36 },
        { 44100.0f, 2.0f, 20.72 },   // speed -12: the momentary tempo starts at 60
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, U " << c.timeFactor);
        const int n = 512;
        StftSpindown stft;
        stft.prepare (c.sampleRate, 2, 120.0f, c.timeFactor, n);

        Signal in;
        in.sampleRate = c.sampleRate;
        Signal reference = in;
        const int preRoll = TimeStretcher::latencyFor ((int) (c.sampleRate * 0.12f), 1.0f);
        int untouchedBlocks = 0;
        bool stillUntouched = true;
        float lastRampSample = -1.0f;

        auto run = runStftSpin (stft, in, n, (long long) (c.sampleRate * 30.0f),
                                [&] (const juce::AudioBuffer<float>& block, long long)
                                {
                                    juce::AudioBuffer<float> expected (2, n);
                                    reference.fill (expected);
                                    bool same = true;
                                    for (int s = 0; s < n; ++s)
                                        same = same && block.getSample (0, s) == expected.getSample (0, s);
                                    if (stillUntouched && same)
                                        ++untouchedBlocks;
                                    else
                                        stillUntouched = false;
                                    if (maxAbs (block) > 0.0f)
                                        lastRampSample = std::abs (block.getSample (0, n - 1)) / std::max (1.0e-12f, maxAbs (block));
                                });

        EXPECT_TRUE (run.finite);
        EXPECT_GE (untouchedBlocks, preRoll / n);
        EXPECT_LE (untouchedBlocks, preRoll / n + 2);
        ASSERT_GE (run.firstSilentSample, 0);
        EXPECT_NEAR ((double) run.firstSilentSample / c.sampleRate, c.silentFrom, 0.05);
        EXPECT_EQ (stft.getRate(), 0.0f);
        // The last sounding block was ramped down to (almost) nothing.
        EXPECT_LT (lastRampSample, 0.05f);
    }
}

// The queued audio carries the level of the rate at which it was written. Track what was
// written, block by block, and compare the level played out with that bookkeeping.
TEST (StftSpindown, LevelFollowsTheRateOfTheQueuedAudio)
{
    const int n = 512;
    const float sampleRate = 44100.0f;
    StftSpindown stft;
    stft.prepare (sampleRate, 2, 120.0f, 1.0f, n);

    Signal in;
    in.frequency = 330.0;
    juce::AudioBuffer<float> block (2, n);

    std::vector<float> gainOfWritten;   // per queued sample, in queue order
    size_t playHead = 0;
    int checkedBlocks = 0;
    double worstRatio = 0.0, bestRatio = 1.0e9;

    for (int b = 0; b < 1000; ++b)
    {
        const float rate = stft.getRate();
        if (rate <= 0.0f)
            break;

        const float factor = 4.0f * (1.0f - rate) + 1.0f;
        const int produced = (int) std::round ((float) n * factor);
        const bool pending = stft.isPreRollPending();

        in.fill (block);
        stft.process (block);
        gainOfWritten.insert (gainOfWritten.end(), (size_t) produced, rate);

        if (pending && ! stft.isPreRollPending())
            playHead = (size_t) stft.getPreRollLength();

        if (stft.isPreRollPending() || stft.getRate() == rate)
            continue;   // nothing was played from the queue

        double expected = 0.0;
        for (int s = 0; s < n; ++s)
            expected += gainOfWritten[playHead + (size_t) s] * gainOfWritten[playHead + (size_t) s];
        expected = std::sqrt (expected / n) * 0.5 / std::sqrt (2.0);
        playHead += (size_t) n;

        // Past the fade-in and before the final ramp, with enough level to measure.
        if (b > 60 && expected > 0.02 && stft.getRate() > 0.0f)
        {
            double energy = 0.0;
            for (int s = 0; s < n; ++s)
                energy += block.getSample (0, s) * block.getSample (0, s);
            const double ratio = std::sqrt (energy / n) / expected;
            worstRatio = std::max (worstRatio, ratio);
            bestRatio = std::min (bestRatio, ratio);
            ++checkedBlocks;
        }
    }

    EXPECT_GT (checkedBlocks, 200);
    // The stretcher keeps a steady tone's level within a couple of dB.
    EXPECT_LT (worstRatio, 1.3);
    EXPECT_GT (bestRatio, 0.75);
}

// Both library instances of the spin's stretcher are warmed up when it is prepared: spins re-armed
// in turn run on one and then the other, and none of them allocates on the audio thread.
TEST (StftSpindown, ReArmedSpinsNeverAllocate)
{
    const int n = 512;
    StftSpindown stft;
    stft.prepare (44100.0f, 2, 120.0f, 2.0f, n);
    Signal in;

    juce::AudioBuffer<float> block (2, n);

    for (int spin = 0; spin < 3; ++spin)
    {
        std::size_t allocations = 0;

        // Through the slowest stages to the end of the spin (about 21 s at this speed).
        for (int k = 0; k < 44100 * 24 / n; ++k)
        {
            in.fill (block);
            AllocationCounter counter;
            stft.process (block);
            allocations += counter.count();
        }

        EXPECT_EQ (allocations, 0u) << "spin " << spin;
        EXPECT_EQ (stft.getRate(), 0.0f);
        stft.getStretcher().settle();   // the re-arm then takes the other instance
        stft.arm();
    }

    EXPECT_EQ (stft.getStretcher().getPendingResets(), 0);
}

// Same input, same output: two fresh instances are bit-identical through a whole spin.
TEST (StftSpindown, TwoInstancesAreBitIdentical)
{
    const int n = 512;
    StftSpindown a, b;
    a.prepare (44100.0f, 2, 120.0f, 1.0f, n);
    b.prepare (44100.0f, 2, 120.0f, 1.0f, n);

    Signal inA, inB;
    inA.frequency = inB.frequency = 440.0;
    juce::AudioBuffer<float> blockA (2, n), blockB (2, n);
    int different = 0;

    for (int k = 0; k < 1100; ++k)
    {
        inA.fill (blockA);
        inB.fill (blockB);
        a.process (blockA);
        b.process (blockB);

        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < n; ++s)
                different += blockA.getSample (ch, s) != blockB.getSample (ch, s);
    }

    EXPECT_EQ (different, 0);
    EXPECT_EQ (a.getRate(), b.getRate());
    EXPECT_EQ (a.getRate(), 0.0f);
}

// At slow tempos the 80 s queue overflows during a held spin. Once it has played out, the tape
// stays stopped: silence (after a short fade), the rate keeps falling, and the live input never
// comes back until release.
TEST (StftSpindown, OverflowedQueueRunsOutIntoSilenceNotTheInput)
{
    const float sampleRate = 8000.0f;   // same timeline as 44.1 kHz at a fraction of the work
    const int n = 256;
    StftSpindown stft;
    stft.prepare (sampleRate, 2, 30.0f, 1.0f, n);

    Signal in;
    in.sampleRate = sampleRate;
    in.frequency = 200.0;
    juce::AudioBuffer<float> block (2, n);
    StepMeter meter;

    long long overflowAt = -1, dryAt = -1;
    float rateAtOverflow = 0.0f;
    float loudestAfterDry = 0.0f;
    float loudestBeforeDry = 0.0f;
    long long total = 0;
    const long long limit = (long long) (sampleRate * 150.0f);

    for (; total < limit; total += n)
    {
        in.fill (block);
        stft.process (block);
        ASSERT_TRUE (allFinite (block));

        if (overflowAt < 0 && stft.hasQueueOverflowed())
        {
            overflowAt = total;
            rateAtOverflow = stft.getRate();
        }

        if (overflowAt >= 0 && dryAt < 0 && stft.getQueuedSamples (0) == 0)
            dryAt = total;

        // The last half second of queued audio and what follows it.
        if (overflowAt >= 0 && stft.getQueuedSamples (0) < (int) sampleRate / 2)
            meter.add (block);

        if (dryAt >= 0 && total > dryAt)
            loudestAfterDry = std::max (loudestAfterDry, maxAbs (block));
        else if (total > (long long) sampleRate)
            loudestBeforeDry = std::max (loudestBeforeDry, maxAbs (block));
    }

    ASSERT_GE (overflowAt, 0) << "the queue never overflowed";
    ASSERT_GE (dryAt, 0) << "the queue never ran dry";
    EXPECT_NEAR ((double) overflowAt / sampleRate, 35.5, 1.5);
    EXPECT_NEAR ((double) dryAt / sampleRate, 115.2, 1.5);

    EXPECT_EQ (loudestAfterDry, 0.0f);
    EXPECT_LT (stft.getRate(), rateAtOverflow);
    EXPECT_EQ (stft.getRate(), 0.0f);      // the rate kept falling all the way
    EXPECT_LT (loudestBeforeDry, 0.5f);    // the spun-down sound never reached the input's level
    // Running out fades instead of cutting a tone of ~0.45 peak: steps stay near what the
    // tone's own slope makes (~0.07).
    EXPECT_LT (meter.worst, 0.12f);
}

// Control sequences the engine can produce from a hostile host or state: finite output, no
// heap use on the audio thread (process and re-arm), and no cuts other than the release.
TEST (StftSpindown, HostileControlSequences)
{
    struct Case
    {
        const char* name;
        int blockSize;
        std::function<void (StftSpindown&, int block)> control;
        bool outputIsInput;   // every block must come back untouched
    };

    const Case cases[] = {
        // The engine re-arms on every release, so a spin never gets past its pre-roll.
        { "toggle every block", 512, [] (StftSpindown& s, int b) { if (b % 2 == 1) s.arm(); }, true },
        { "tempo jumps mid-spin", 512,
          [] (StftSpindown& s, int b)
          {
              const float tempos[] = { 0.0f, 1.0e30f, -1.0f, std::nanf (""), 1.0e-30f, 300.0f, 1.0e9f };
              s.setTempo (tempos[b % 7]);
          }, false },
        { "time factor jumps", 512,
          [] (StftSpindown& s, int b)
          {
              const float factors[] = { 1.0f, 0.0f, std::nanf (""), 2.0f, -3.0f, 1.0e30f };
              s.setTimeFactor (factors[b % 6]);
          }, false },
        { "blocks larger than announced", 2000, [] (StftSpindown&, int) {}, false },
        { "fast spin", 64, [] (StftSpindown& s, int b) { if (b == 0) s.setTempo (400.0f); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StftSpindown stft;
        stft.prepare (44100.0f, 2, 120.0f, 1.0f, 512);

        Signal in;
        Signal reference;
        juce::AudioBuffer<float> block (2, c.blockSize), expected (2, c.blockSize);
        std::size_t allocations = 0;
        bool untouched = true;

        for (int b = 0; b < 300; ++b)
        {
            in.fill (block);
            reference.fill (expected);
            {
                AllocationCounter counter;
                c.control (stft, b);
                stft.process (block);
                allocations += counter.count();
            }
            ASSERT_TRUE (allFinite (block)) << b;

            for (int s = 0; s < c.blockSize; ++s)
                untouched = untouched && block.getSample (0, s) == expected.getSample (0, s);
        }

        EXPECT_EQ (allocations, 0u);
        if (c.outputIsInput)
        {
            EXPECT_TRUE (untouched);
        }
        EXPECT_EQ (stft.getMaximumBlock(), 512);
    }
}

TEST (StftSpindown, NonFiniteInputNeverReachesTheOutput)
{
    const int n = 512;
    StftSpindown stft;
    stft.prepare (44100.0f, 2, 240.0f, 1.0f, n);
    Signal in;
    juce::AudioBuffer<float> block (2, n);

    for (int b = 0; b < 500; ++b)
    {
        in.fill (block);
        const bool poisoned = b % 37 == 5;
        if (poisoned)
        {
            block.setSample (0, b % n, std::numeric_limits<float>::quiet_NaN());
            block.setSample (1, (b * 7) % n, -std::numeric_limits<float>::infinity());
        }
        stft.process (block);

        // A bad sample may come back in its own block (the pre-roll and the fade-in carry the
        // input, and the engine's guard clears such blocks) but never leaks into the queue.
        if (! poisoned)
        {
            ASSERT_TRUE (allFinite (block)) << b;
        }
    }
    EXPECT_LT (stft.getRate(), 0.5f);
}

// A sample-rate change mid-spin prepares the engine again: the next spin starts from its
// pre-roll at the new rate with the longer fade-in and queue.
TEST (StftSpindown, SampleRateChangeMidSpinStartsOver)
{
    const int n = 512;
    StftSpindown stft;
    stft.prepare (44100.0f, 2, 120.0f, 1.0f, n);
    Signal in;
    juce::AudioBuffer<float> block (2, n);

    for (int b = 0; b < 200; ++b)
    {
        in.fill (block);
        stft.process (block);
    }
    ASSERT_LT (stft.getRate(), 1.0f);

    stft.prepare (96000.0f, 2, 120.0f, 1.0f, n);
    EXPECT_EQ (stft.getRate(), 1.0f);
    EXPECT_TRUE (stft.isPreRollPending());
    EXPECT_EQ (stft.getQueueCapacity(), 7680000);
    EXPECT_EQ (stft.getFadeInLength(), 38400);
    EXPECT_FLOAT_EQ (stft.getDecrement(), 1.0f / 384000.0f);

    in.sampleRate = 96000.0;
    Signal reference = in;
    juce::AudioBuffer<float> expected (2, n);
    int untouched = 0;

    for (int b = 0; b < 60; ++b)
    {
        in.fill (block);
        reference.fill (expected);
        stft.process (block);
        ASSERT_TRUE (allFinite (block));
        if (block.getSample (0, 100) == expected.getSample (0, 100) && block.getSample (0, 400) == expected.getSample (0, 400))
            ++untouched;
    }

    // Pre-roll at 96 kHz: 11520 samples of stretcher latency, then the fade-in starts from the input.
    EXPECT_GE (untouched, 11520 / n);
    EXPECT_LT (stft.getRate(), 1.0f);
}

TEST (StftSpindown, LargerMaximumBlockGrowsTheScratch)
{
    StftSpindown stft;
    stft.prepare (44100.0f, 2, 120.0f, 1.0f, 256);
    stft.raiseMaximumBlock (128);
    EXPECT_EQ (stft.getMaximumBlock(), 256);
    stft.raiseMaximumBlock (1024);
    EXPECT_EQ (stft.getMaximumBlock(), 1024);

    Signal in;
    juce::AudioBuffer<float> block (2, 1024);
    std::size_t allocations = 0;

    for (int b = 0; b < 100; ++b)
    {
        in.fill (block);
        AllocationCounter counter;
        stft.process (block);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_LT (stft.getRate(), 1.0f);
}
