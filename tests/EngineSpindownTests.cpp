#include <gtest/gtest.h>

#include "EngineInstance.h"
#include "StftSpindown.h"
#include "VarispeedSpindown.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
constexpr int varispeedEngine = 0;
constexpr int stftEngine = 1;

void setSpin (EngineInstance& in, bool on)
{
    EngineInstance::setPlain (in.processor.spindownHandle, on ? 1.0f : 0.0f);
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;

    return true;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch, from), b.getReadPointer (ch, from), sizeof (float) * (size_t) (a.getNumSamples() - from)) != 0)
            return false;

    return true;
}
} // namespace

TEST (EngineSpindown, RatesReadOneBeforeTheFirstBuild)
{
    EngineInstance in;
    EXPECT_EQ (in.engine().getSpindownRate(), 1.0f);
    EXPECT_EQ (in.engine().getVarispeedRate(), 1.0f);
    EXPECT_EQ (in.engine().getStftRate(), 1.0f);
    EXPECT_EQ (RealtimeManager::getStftMaximumTimeFactor(), 5.0f);

    in.prepare();
    EXPECT_EQ (in.engine().getVarispeedHistoryCapacity(), (int) std::ceil (12.0 * 44100.0) + 2 * 512 + 8);
    EXPECT_EQ (in.engine().getVarispeedPhase(), (int) VarispeedSpindown::idle);
}

// A change of engine waits while a spin-down runs and, for Varispeed, until its release is over.
TEST (EngineSpindown, EngineChangeTakesEffectOnlyWhenNoSpinIsActive)
{
    EngineInstance in;
    in.prepare();
    auto& engine = in.engine();
    auto& wanted = in.processor.spindownEngineModel.spindownEngine;
    ASSERT_EQ (engine.getSpindownEngineInUse(), stftEngine);

    // Idle: at once.
    wanted.store (varispeedEngine);
    in.run (512);
    EXPECT_EQ (engine.getSpindownEngineInUse(), varispeedEngine);

    // Varispeed spinning: held through the spin and the 100 ms release (4410 samples, nine blocks).
    setSpin (in, true);
    in.run (512);
    EXPECT_EQ (engine.getVarispeedPhase(), (int) VarispeedSpindown::spinning);
    wanted.store (stftEngine);

    for (int b = 0; b < 20; ++b)
        in.run (512);

    EXPECT_EQ (engine.getSpindownEngineInUse(), varispeedEngine);
    setSpin (in, false);

    for (int b = 0; b < 9; ++b)
    {
        in.run (512);
        EXPECT_EQ (engine.getSpindownEngineInUse(), varispeedEngine) << "release block " << b;
    }

    EXPECT_EQ (engine.getVarispeedPhase(), (int) VarispeedSpindown::idle);
    in.run (512);
    EXPECT_EQ (engine.getSpindownEngineInUse(), stftEngine);

    // STFT spinning: held until the spin-down parameter is off; STFT has no release.
    setSpin (in, true);
    in.run (512);
    wanted.store (varispeedEngine);

    for (int b = 0; b < 30; ++b)
        in.run (512);

    EXPECT_EQ (engine.getSpindownEngineInUse(), stftEngine);
    EXPECT_LT (engine.getStftRate(), 1.0f);
    setSpin (in, false);
    in.run (512);
    EXPECT_EQ (engine.getSpindownEngineInUse(), stftEngine);
    EXPECT_EQ (engine.getStftRate(), 1.0f); // re-armed on the stop
    in.run (512);
    EXPECT_EQ (engine.getSpindownEngineInUse(), varispeedEngine);

    // A spin started together with the change runs on the new engine.
    wanted.store (stftEngine);
    setSpin (in, true);
    in.run (512);
    EXPECT_EQ (engine.getSpindownEngineInUse(), stftEngine);
    EXPECT_EQ (engine.getVarispeedPhase(), (int) VarispeedSpindown::idle);
}

// Through the processor at 120 BPM: each engine spins down into exact silence and, on release,
// returns to exactly what an instance that never spun plays. Two STFT instances stay bit-identical.
TEST (EngineSpindown, SpinThroughTheProcessorReachesSilenceAndReleasesToLive)
{
    constexpr int block = 512;
    constexpr double rate = 44100.0;
    const int limiterLatency = 220;

    for (const int engineId : { varispeedEngine, stftEngine })
    {
        SCOPED_TRACE (engineId == varispeedEngine ? "Varispeed" : "STFT");

        EngineInstance spinning, twin, reference;

        for (auto* in : { &spinning, &twin, &reference })
        {
            in->processor.spindownEngineModel.spindownEngine.store (engineId);
            in->prepare();
        }

        auto runAll = [&]
        {
            spinning.run (block);
            twin.run (block);
            reference.run (block);
        };

        for (int b = 0; b < 40; ++b)
            runAll();

        setSpin (spinning, true);
        setSpin (twin, true);
        const auto spinStart = spinning.hostPosition;

        juce::int64 lastSound = -1;
        juce::int64 rateZeroAt = -1;
        bool twinsIdentical = true;

        const double spinSeconds = engineId == varispeedEngine ? 5.0 : 14.0;

        for (int b = 0; b < (int) (spinSeconds * rate / block); ++b)
        {
            const auto blockStart = spinning.hostPosition;
            runAll();
            twinsIdentical = twinsIdentical && sameSamples (spinning.buffer, twin.buffer);

            for (int i = 0; i < block; ++i)
                if (spinning.buffer.getSample (0, i) != 0.0f || spinning.buffer.getSample (1, i) != 0.0f)
                    lastSound = blockStart + i;

            if (rateZeroAt < 0 && spinning.engine().getSpindownRate() <= 0.0f)
                rateZeroAt = blockStart;
        }

        ASSERT_GE (rateZeroAt, 0);
        EXPECT_TRUE (twinsIdentical);

        if (engineId == varispeedEngine)
        {
            // The rate falls by 1/176400 per sample: silent from four seconds on, behind the limiter.
            EXPECT_NEAR ((double) (lastSound - spinStart), 176400.0 + limiterLatency, 2.0);
            EXPECT_EQ (spinning.engine().getVarispeedPhase(), (int) VarispeedSpindown::finished);
        }
        else
        {
            // The long tail takes about twelve seconds; the block where the rate hits 0 fades out.
            EXPECT_GT (rateZeroAt - spinStart, (juce::int64) (11.0 * rate));
            EXPECT_LT (lastSound, rateZeroAt + block + limiterLatency);
        }

        setSpin (spinning, false);
        setSpin (twin, false);
        const int releaseSamples = (engineId == varispeedEngine ? 4410 : 0) + limiterLatency;
        const auto releaseStart = spinning.hostPosition;
        bool live = true;

        for (int b = 0; b < 40; ++b)
        {
            const auto done = (int) (spinning.hostPosition - releaseStart);
            runAll();

            if (done >= releaseSamples)
                live = live && sameSamples (spinning.buffer, reference.buffer);
            else if (done + block > releaseSamples)
                live = live && sameSamples (spinning.buffer, reference.buffer, releaseSamples - done);
        }

        EXPECT_TRUE (live);

        if (engineId == varispeedEngine)
            EXPECT_EQ (spinning.engine().getVarispeedPhase(), (int) VarispeedSpindown::idle);
        else
            EXPECT_EQ (spinning.engine().getStftRate(), 1.0f);
    }
}

// Spin toggled every block, tempo 0, NaN or absurd, and a sample-rate change mid-spin: the output
// stays finite, and a format change restarts a running Varispeed spin.
TEST (EngineSpindown, HostileChangesDuringASpin)
{
    for (const int engineId : { varispeedEngine, stftEngine })
    {
        SCOPED_TRACE (engineId == varispeedEngine ? "Varispeed" : "STFT");

        EngineInstance in;
        in.processor.spindownEngineModel.spindownEngine.store (engineId);
        in.prepare();
        auto& tempo = in.processor.originalTempoModel.originalTempo;
        bool finite = true;

        setSpin (in, true);

        for (int b = 0; b < 200; ++b)
            finite = finite && allFinite (in.run (512));

        for (int b = 0; b < 30; ++b)
        {
            setSpin (in, b % 2 == 0);
            finite = finite && allFinite (in.run (b % 3 == 0 ? 1 : 300));
        }

        setSpin (in, true);

        for (const float t : { 0.0f, -50.0f, std::numeric_limits<float>::quiet_NaN(), 1.0e9f, 3.0f, 120.0f })
        {
            tempo.store (t);

            for (int b = 0; b < 10; ++b)
                finite = finite && allFinite (in.run (512));
        }

        EXPECT_TRUE (finite);

        in.processor.setRateAndBufferSizeDetails (48000.0, 512);
        in.sampleRate = 48000.0;
        finite = allFinite (in.run (512));
        EXPECT_TRUE (finite);
        EXPECT_EQ (in.engine().getSampleRate(), 48000.0f);

        if (engineId == varispeedEngine)
        {
            EXPECT_EQ (in.engine().getVarispeedPhase(), (int) VarispeedSpindown::spinning);
            EXPECT_NEAR (in.engine().getVarispeedRate(), 1.0f - 512.0f / 192000.0f, 1.0e-5f);
            EXPECT_EQ (in.engine().getVarispeedHistoryCapacity(), (int) std::ceil (12.0 * 48000.0) + 2 * 512 + 8);
        }
        else
        {
            EXPECT_GT (in.engine().getStftRate(), 0.99f);
        }

        for (int b = 0; b < 100; ++b)
            finite = finite && allFinite (in.run (512));

        EXPECT_TRUE (finite);
    }
}

// A tempo change during an STFT spin sets the pace from the next block: the rate falls by
// 1 / (8 beats at the tempo) per sample while the momentary tempo (rate x tempo at speed 0) is
// at least 20 BPM, and three times more slowly below that. At 120 BPM and 44.1 kHz a beat is
// 22050 samples; after a change to 60 BPM it is 44100 and the slow stage begins at rate 1/3.
TEST (EngineSpindown, StftSpinFollowsATempoChangeDuringTheSpin)
{
    constexpr int block = 512;
    EngineInstance in;
    in.prepare();
    ASSERT_EQ (in.engine().getSpindownEngineInUse(), stftEngine);
    setSpin (in, true);

    // Past the pre-roll: the first block that lowers the rate.
    for (int b = 0; b < 200 && in.engine().getStftRate() == 1.0f; ++b)
        in.run (block);

    ASSERT_LT (in.engine().getStftRate(), 1.0f);

    const auto blocksUntil = [&in] (float rate)
    {
        int blocks = 0;

        for (; blocks < 100000 && in.engine().getStftRate() > rate; ++blocks)
            in.run (block);

        return blocks;
    };

    // 120 BPM down to rate 0.8: 0.2 of the rate at 1/176400 per sample.
    const float first = in.engine().getStftRate();
    EXPECT_NEAR (blocksUntil (0.8f), (first - 0.8) * 8.0 * 22050.0 / block, 1.0);

    // 60 BPM from here down to rate 0.25: to 1/3 at 1/352800 per sample, then three times slower.
    const double from = in.engine().getStftRate();
    in.processor.originalTempoModel.originalTempo.store (60.0f);
    const double expected = ((from - 1.0 / 3.0) * 8.0 * 44100.0 + (1.0 / 3.0 - 0.25) * 3.0 * 8.0 * 44100.0) / block;
    EXPECT_NEAR (blocksUntil (0.25f), expected, 2.0);
}
