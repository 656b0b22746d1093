#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "BackgroundResetter.h"
#include "EngineInstance.h"
#include "FifoProvisioner.h"
#include "OutputFifo.h"
#include "PluginProcessor.h"
#include "RealtimeManager.h"
#include "StftSpindown.h"
#include "TestEnvironment.h"
#include "TestPlayHead.h"
#include "TimeStretcher.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
void setPlain (const ParameterHandle& handle, float plain)
{
    EngineInstance::setPlain (handle, plain);
}

// The shared test instance, with the transport state passed per block.
struct Instance : EngineInstance
{
    using EngineInstance::EngineInstance;

    juce::AudioBuffer<float>& run (int numSamples, bool playing = true, const juce::AudioBuffer<float>* input = nullptr)
    {
        report.playing = playing;
        return EngineInstance::run (numSamples, input);
    }
};

double rms (const juce::AudioBuffer<float>& b, int channel)
{
    return (double) b.getRMSLevel (channel, 0, b.getNumSamples());
}
} // namespace

//==============================================================================
TEST (Engine, ReportsStretcherAndLimiterLatency)
{
    struct Case { const char* name; double rate; float speed; int mode; float stretch; bool limiterOff; int expected; };
    const Case cases[] = {
        { "defaults", 44100.0, 0.0f, 1, 1.0f, false, 5512 },
        { "48 kHz", 48000.0, 0.0f, 1, 1.0f, false, 6000 },
        { "limiter off", 44100.0, 0.0f, 1, 1.0f, true, 5292 },
        { "speed -12", 44100.0, -12.0f, 1, 1.0f, false, 8158 },
        { "stretch 0.5", 44100.0, 0.0f, 5, 0.5f, false, 8158 },
    };

    for (const auto& c : cases)
    {
        Instance instance (c.rate);
        EXPECT_EQ (instance.processor.getLatencySamples(), 0) << c.name;
        setPlain (instance.processor.speedHandle, c.speed);
        setPlain (instance.processor.stretchHandle, c.stretch);
        instance.processor.playbackModeModel.playbackMode.store (c.mode);
        instance.processor.processingEffectsModel.disableLimiter.store (c.limiterOff);
        instance.prepare();
        EXPECT_EQ (instance.processor.getLatencySamples(), c.expected) << c.name;
    }
}

// A latency that changed during play is published by the audio thread at the transport stop and
// told to the host from the message thread at the next drain of the engine's queue.
TEST (Engine, LatencyChangedDuringPlayReachesTheHostFromTheMessageThreadAfterTheStop)
{
    struct LatencyListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
        {
            if (! details.latencyChanged)
                return;

            ++calls;
            fromMessageThread = fromMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            latency = p->getLatencySamples();
        }

        std::atomic<int> calls { 0 };
        std::atomic<bool> fromMessageThread { true };
        std::atomic<int> latency { 0 };
    };

    Instance instance;
    instance.prepare();
    LatencyListener listener;
    instance.processor.addListener (&listener);

    instance.run (512);
    setPlain (instance.processor.speedHandle, -12.0f);
    instance.run (512);
    instance.run (512);
    EXPECT_EQ (instance.processor.getLatencySamples(), 5512);
    EXPECT_EQ (instance.engine().getStretcherLatency(), 7938);

    // The stop block runs on a thread of its own, as under a host.
    std::thread audioThread ([&instance] { instance.run (512, false); });
    audioThread.join();

    EXPECT_EQ (instance.processor.getReportedLatency(), 8158);
    EXPECT_EQ (instance.engine().getReanchorDelay(), 7938); // follows the published value at once
    EXPECT_EQ (listener.calls.load(), 0);
    EXPECT_EQ (instance.processor.getLatencySamples(), 5512);

    // The host hears of it from a posted message: once that has arrived, and whatever was posted
    // with it, exactly once.
    EXPECT_TRUE (testenv::pumpUntil ([&listener] { return listener.calls.load() > 0; }));
    EXPECT_TRUE (testenv::waitForTimers());
    EXPECT_EQ (listener.calls.load(), 1);
    EXPECT_TRUE (listener.fromMessageThread.load());
    EXPECT_EQ (listener.latency.load(), 8158);
    EXPECT_EQ (instance.processor.getLatencySamples(), 8158);
    instance.processor.removeListener (&listener);
}

// With the transport stopped an edit that changes the latency is reported at the next tick of
// the processor's timer, on the message thread, as the value of the new settings, whether the
// audio thread has run since or not; during play it waits for the stop.
TEST (Engine, EditsWhileStoppedAreReportedAtTheNextTick)
{
    Instance instance;
    auto& p = instance.processor;
    const auto defaults = p.createStateTree();
    instance.prepare();
    ASSERT_EQ (p.getLatencySamples(), 5512);

    const auto becomes = [&p] (int expected)
    {
        return testenv::pumpUntil ([&p, expected] { return p.getLatencySamples() == expected; });
    };

    struct Edit { const char* name; std::function<void()> apply; int latency; };
    const Edit edits[] = {
        { "speed -12", [&] { setPlain (p.speedHandle, -12.0f); }, 8158 },
        { "stretch mode", [&] { p.playbackModeModel.playbackMode.store (5); }, 5512 },
        { "stretch 0.5", [&] { setPlain (p.stretchHandle, 0.5f); }, 8158 },
        { "limiter off", [&] { p.processingEffectsModel.disableLimiter.store (true); }, 7938 },
        { "state restored", [&] { p.applyStateTree (defaults); }, 5512 },
    };

    for (const bool blocksWhileStopped : { false, true })
    {
        for (const auto& edit : edits)
        {
            SCOPED_TRACE (testing::Message() << edit.name << (blocksWhileStopped ? ", host runs stopped blocks" : ""));
            edit.apply();

            if (blocksWhileStopped)
                instance.run (512, false);

            EXPECT_TRUE (becomes (edit.latency)) << p.getLatencySamples();
            EXPECT_EQ (p.getReportedLatency(), edit.latency);
        }
    }

    instance.run (512);
    setPlain (p.speedHandle, -12.0f);
    instance.run (512);
    testenv::pumpMessages (300);
    EXPECT_EQ (p.getLatencySamples(), 5512);

    instance.run (512, false);
    EXPECT_TRUE (becomes (8158)) << p.getLatencySamples();
}

// The timer's report while stopped and the audio thread's play start are one decision: a play
// that starts between the timer's check and its publish keeps the old latency, for the engine's
// chop timing and for the host, until the stop, which then reports the new one.
TEST (Engine, APlayStartDuringAStoppedReportKeepsTheOldLatencyUntilTheStop)
{
    for (const bool playStartsInBetween : { false, true })
    {
        SCOPED_TRACE (playStartsInBetween ? "play starts between check and publish" : "play starts after the report");
        Instance instance;
        auto& p = instance.processor;
        instance.prepare();
        instance.run (512, false);
        ASSERT_EQ (p.getLatencySamples(), 5512);
        const int limiterPart = 5512 - instance.engine().getReanchorDelay();

        setPlain (p.speedHandle, -12.0f);
        const auto check = p.checkLatencyWhileStopped();
        ASSERT_TRUE (check.needed);
        EXPECT_EQ (check.latency, 8158);

        if (playStartsInBetween)
            instance.run (512);

        EXPECT_EQ (p.publishLatencyWhileStopped (check), ! playStartsInBetween);

        const int duringPlay = playStartsInBetween ? 5512 : 8158;

        for (int block = 0; block < 3; ++block)
        {
            instance.run (512);
            p.reportLatencyWhileStopped(); // the timer ticks during play too
            EXPECT_EQ (p.getReportedLatency(), duringPlay) << block;
            EXPECT_EQ (instance.engine().getReanchorDelay(), duringPlay - limiterPart) << block;
            EXPECT_EQ (p.getLatencySamples(), duringPlay) << block;
        }

        instance.run (512, false);
        EXPECT_EQ (p.getReportedLatency(), 8158);
        EXPECT_TRUE (testenv::pumpUntil ([&p] { return p.getLatencySamples() == 8158; })) << p.getLatencySamples();
    }
}

//==============================================================================
// Every block the stretcher turns N input samples into exactly round(N * U); the surplus stays
// queued on every channel, whatever the block size.
TEST (Engine, QueueGrowsByTheStretchedSurplusOfEveryBlock)
{
    Instance instance (44100.0, 1024);
    instance.prepare();

    struct Case { float speed; int blockSize; int surplus; };
    const Case cases[] = {
        { -12.0f, 512, 512 }, { -12.0f, 64, 64 }, { -12.0f, 1024, 1024 },
        { -6.0f, 512, 212 },  { -6.0f, 333, 138 }, { -1.0f, 1000, 59 }, { 0.0f, 777, 0 },
    };

    for (const auto& c : cases)
    {
        setPlain (instance.processor.speedHandle, c.speed);

        for (int block = 0; block < 4; ++block)
        {
            auto& fifo = instance.engine().getOutputFifo();
            const int before = fifo.getCount (0);
            instance.run (c.blockSize);
            EXPECT_EQ (fifo.getCount (0) - before, c.surplus) << c.speed << " " << c.blockSize;
            EXPECT_EQ (fifo.getCount (1), fifo.getCount (0));
        }
    }
}

// The live lag counts input time: time factor 2 for 10 s of input reads 5 s, time factor 1
// (with or without pitch shift) reads 0 after every block.
TEST (Engine, LiveLagGrowsWithTheSlowedInput)
{
    struct Case { const char* name; float speed; float pitch; int mode; float stretch; int blocks; int blockSize; double lagPerBlock; };
    const Case cases[] = {
        { "speed -12, 10 s", -12.0f, 0.0f, 1, 1.0f, 1000, 441, 220.5 },
        { "speed 0", 0.0f, 0.0f, 1, 1.0f, 40, 512, 0.0 },
        { "pitch only", 0.0f, 5.0f, 1, 1.0f, 40, 512, 0.0 },
        { "stretch 0.5", 0.0f, 3.0f, 5, 0.5f, 40, 512, 256.0 },
        { "stretch 0.75", 0.0f, 0.0f, 5, 0.75f, 40, 512, (683.0 - 512.0) * 512.0 / 683.0 },
    };

    for (const auto& c : cases)
    {
        Instance instance;
        setPlain (instance.processor.speedHandle, c.speed);
        setPlain (instance.processor.pitchHandle, c.pitch);
        setPlain (instance.processor.stretchHandle, c.stretch);
        instance.processor.playbackModeModel.playbackMode.store (c.mode);
        instance.prepare();

        for (int block = 1; block <= c.blocks; ++block)
        {
            instance.run (c.blockSize);

            if (c.lagPerBlock == 0.0)
            {
                ASSERT_EQ (instance.processor.secondsBehindLive.load(), 0.0f) << c.name << " block " << block;
            }
        }

        EXPECT_NEAR (instance.processor.secondsBehindLive.load(), c.blocks * c.lagPerBlock / 44100.0, 1.0e-5) << c.name;
    }
}

// A speed change starts a new backlog segment; playback consumes the older segment whole before
// it takes from the new one, so the lag follows the old ratio until then.
TEST (Engine, BacklogSegmentsFollowSpeedChanges)
{
    Instance instance;
    setPlain (instance.processor.speedHandle, -12.0f);
    instance.prepare();

    for (int block = 0; block < 20; ++block)
        instance.run (512);

    EXPECT_EQ (instance.engine().getBacklogSegmentCount(), 1);
    EXPECT_FLOAT_EQ (instance.lagSamples(), 20.0f * 256.0f);

    // -6 semitones: 724 samples per block, 512 input samples each.
    setPlain (instance.processor.speedHandle, -6.0f);

    for (int block = 1; block <= 21; ++block)
    {
        instance.run (512);
        const bool oldSegmentLeft = block < 20;
        EXPECT_EQ (instance.engine().getBacklogSegmentCount(), oldSegmentLeft ? 2 : 1) << block;

        const double expected = block <= 20 ? (20.0 + block) * 256.0 : 21.0 * 512.0 - 512.0 * 512.0 / 724.0;
        EXPECT_NEAR (instance.engine().getBacklog().getTotalInputSamples(), expected, 1.0e-6) << block;
    }
}

//==============================================================================
// A catch-up fades from the audio that was due to the live (still slowed) audio with an
// equal-power crossfade of 20 ms that runs on across blocks. A twin instance without the
// catch-up shows both sides: its queue holds the due audio and, at its end, the stretcher's
// output of each new block.
TEST (Engine, CatchUpCrossfadesToLiveAcrossBlocks)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        const int fadeLength = rate == 44100.0 ? 882 : 960;
        const int blockSize = 256;
        Instance a (rate), b (rate);

        for (auto* i : { &a, &b })
        {
            setPlain (i->processor.speedHandle, -12.0f);
            i->processor.processingEffectsModel.disableLimiter.store (true);
            i->prepare();
        }

        for (int block = 0; block < 40; ++block)
        {
            a.run (blockSize);
            b.run (blockSize);
        }

        auto& twinFifo = b.engine().getOutputFifo();
        std::vector<float> due[2], live[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            due[ch].resize ((size_t) fadeLength);
            twinFifo.peek (ch, due[ch].data(), fadeLength);
        }

        a.processor.catchUpRequested.store (true);
        int done = 0;

        for (int block = 0; block < 5; ++block)
        {
            const auto& outA = a.run (blockSize);
            b.run (blockSize);

            // The last 2 * blockSize queued samples of the twin are this block's stretched output.
            const int queued = twinFifo.getCount (0);

            for (int ch = 0; ch < 2; ++ch)
            {
                std::vector<float> all ((size_t) queued);
                twinFifo.peek (ch, all.data(), queued);
                live[ch].insert (live[ch].end(), all.end() - 2 * blockSize, all.end());
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const int k = done + i;
                    double expected = live[ch][(size_t) k];

                    if (k < fadeLength)
                    {
                        const double t = (double) (k + 1) / fadeLength * juce::MathConstants<double>::halfPi;
                        expected = (double) live[ch][(size_t) k] * std::sin (t) + (double) due[ch][(size_t) k] * std::cos (t);
                    }

                    ASSERT_NEAR (outA.getSample (ch, i), expected, 1.0e-6) << rate << " block " << block << " ch " << ch << " i " << i;
                }
            }

            done += blockSize;
            EXPECT_EQ (a.engine().getForwardFadeRemaining(), juce::jmax (0, fadeLength - done));
        }

        // After the jump only the newly slowed audio is behind: 128 input samples per block.
        EXPECT_FLOAT_EQ (a.lagSamples(), 5.0f * 128.0f);
        EXPECT_GT (rms (a.buffer, 0), 0.05);
    }
}

TEST (Engine, CatchUpWithNothingQueuedStartsNoFade)
{
    Instance a, b;

    for (auto* i : { &a, &b })
        i->prepare();

    for (int block = 0; block < 30; ++block)
    {
        if (block == 20)
            a.processor.catchUpRequested.store (true);

        const auto& outA = a.run (512);
        const auto& outB = b.run (512);
        EXPECT_EQ (a.engine().getForwardFadeRemaining(), 0);

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (0, std::memcmp (outA.getReadPointer (ch), outB.getReadPointer (ch), sizeof (float) * 512)) << block;
    }
}

// Mode switches and catch-ups in update: a switch into chop mode keeps the queue and asks for a
// re-anchor; a switch out of it jumps to live with a crossfade; a catch-up in chop mode (or while
// reversed) empties the queue at once without a fade.
TEST (Engine, JumpRequestsDependOnThePlaybackMode)
{
    struct Case { const char* name; int fromMode; int toMode; bool catchUp; bool reversed; bool queueKept; bool fades; bool reanchor; };
    const Case cases[] = {
        { "simple to chop", 1, 4, false, false, true, false, true },
        { "chop to simple", 4, 1, false, false, false, true, false },
        { "catch-up in chop mode", 4, 4, true, false, false, false, false },
        { "catch-up while reversed", 1, 1, true, true, false, false, false },
        { "catch-up in stretch mode", 5, 5, true, false, false, true, false },
    };

    for (const auto& c : cases)
    {
        Instance instance;
        setPlain (instance.processor.speedHandle, -12.0f);
        setPlain (instance.processor.stretchHandle, 0.5f);
        instance.processor.playbackModeModel.playbackMode.store (c.fromMode);
        instance.processor.reverseModel.isReversed.store (c.reversed);
        instance.prepare();

        // More queued than the chop re-anchor keeps (7938 samples at speed -12).
        const int blocks = 20;

        for (int block = 0; block < blocks; ++block)
            instance.run (512);

        instance.processor.playbackModeModel.playbackMode.store (c.toMode);
        instance.processor.catchUpRequested.store (c.catchUp);
        instance.run (512);

        // A switch into chop mode re-anchors at the first chop block: the queue is cut back to the
        // newest reanchorKeep samples and fades over the 20 ms forward fade length.
        const int expectedQueue = c.reanchor ? 7938 + 512 : (c.queueKept ? (blocks + 1) * 512 : 512);
        EXPECT_EQ (instance.engine().getOutputFifo().getCount (0), expectedQueue) << c.name;
        EXPECT_EQ (instance.engine().getForwardFadeRemaining(), c.fades ? 882 - 512 : 0) << c.name;
        EXPECT_FALSE (instance.engine().isChopReanchorRequested()) << c.name;
        EXPECT_EQ (instance.engine().getChopFadeLength(), c.reanchor ? 882 : 0) << c.name;
        EXPECT_FALSE (instance.processor.catchUpRequested.load());
    }
}

TEST (Engine, TransportRestartResetsTheLag)
{
    Instance instance;
    setPlain (instance.processor.speedHandle, -12.0f);
    instance.prepare();

    for (int block = 0; block < 30; ++block)
        instance.run (512);

    EXPECT_FLOAT_EQ (instance.lagSamples(), 30.0f * 256.0f);

    for (int block = 0; block < 3; ++block)
        instance.run (512, false);

    instance.run (512);
    EXPECT_NEAR (instance.processor.secondsBehindLive.load(), 256.0 / 44100.0, 1.0e-7);
    EXPECT_EQ (instance.engine().getBacklogSegmentCount(), 1);
}

// A full queue at its maximum drops new slowed audio: the queued audio plays out, then the
// gain-staged input passes, and a catch-up brings slowed playback back. The queue is made small
// here so that it fills within a second of input.
TEST (Engine, OverflowPlaysTheQueueOutThenPassesTheInput)
{
    Instance instance;
    setPlain (instance.processor.speedHandle, -12.0f);
    instance.processor.processingEffectsModel.disableLimiter.store (true);
    instance.prepare();
    instance.engine().getOutputFifo().setSize (2, 40 * 512, 40 * 512, false);

    float previousLag = 0.0f;

    for (int block = 1; block <= 39; ++block)
    {
        instance.run (512);
        EXPECT_GT (instance.processor.secondsBehindLive.load(), previousLag);
        previousLag = instance.processor.secondsBehindLive.load();
    }

    // Full: no new audio, the lag falls block by block while the queue plays out.
    for (int block = 1; block <= 39; ++block)
    {
        juce::AudioBuffer<float> input (2, 512);
        instance.fill (input);
        const auto& out = instance.run (512);
        EXPECT_TRUE (instance.engine().getOutputFifo().isOverflowed());
        EXPECT_LT (instance.processor.secondsBehindLive.load(), previousLag);
        previousLag = instance.processor.secondsBehindLive.load();
        EXPECT_NE (out.getSample (0, 100), input.getSample (0, 100) * RealtimeManager::inputGain);
    }

    // Played out: the input passes with the gain stage only, and the lag is 0.
    for (int block = 0; block < 5; ++block)
    {
        juce::AudioBuffer<float> input (2, 512);
        instance.fill (input);
        const auto& out = instance.run (512);
        EXPECT_EQ (instance.processor.secondsBehindLive.load(), 0.0f);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i) * RealtimeManager::inputGain) << block << " " << i;
    }

    instance.processor.catchUpRequested.store (true);
    instance.run (512);
    EXPECT_FALSE (instance.engine().getOutputFifo().isOverflowed());
    EXPECT_FLOAT_EQ (instance.lagSamples(), 256.0f);
}

// The queues hold minutes of audio at most, but an instance keeps only what is queued plus a
// few seconds ready ahead: prepared and idle it holds a small part of the capacity, and the
// storage a long lag gained goes back (off the audio thread) after a catch-up, but for a few
// segments kept for reuse.
TEST (Engine, QueueStorageFollowsTheLagNotTheCapacity)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        Instance instance (rate);
        setPlain (instance.processor.speedHandle, -12.0f);
        instance.prepare();

        auto& engine = instance.engine();
        auto resident = [&] { return engine.getOutputFifo().getResidentBytes() + engine.getStft()->getQueueResidentBytes(); };
        const size_t stereoSecond = (size_t) rate * 2 * sizeof (float);
        const size_t capacity = ((size_t) engine.getOutputFifo().getCapacity() + (size_t) engine.getStft()->getQueueCapacity())
                                * 2 * sizeof (float);
        const size_t idle = resident();
        EXPECT_GE (capacity, 200 * stereoSecond);
        EXPECT_LE (idle, 20 * stereoSecond);

        if (rate > 48000.0)
            continue;

        // 20 s of input at half speed: 20 s of output queued, 10 s behind live.
        for (int block = 0; block < (int) (20.0 * rate) / 512; ++block)
            instance.run (512);

        EXPECT_GE (engine.getOutputFifo().getResidentBytes(), 19 * stereoSecond);

        instance.processor.catchUpRequested.store (true);
        instance.run (512);
        const size_t kept = 2 * 1024 * 1024;

        for (int waited = 0; waited < 10000 && resident() > idle + kept; waited += 5)
            juce::Thread::sleep (5);

        EXPECT_LE (resident(), idle + kept);
    }
}

// With the background thread held back past the lead, slowed audio that finds no storage is
// dropped and counted, the same amount in every channel: a signal alike in both channels comes
// out alike, sample for sample, before, during and after the shortage.
TEST (Engine, HeldBackProvisionerDropsCountedAudioInStep)
{
    Instance instance;
    setPlain (instance.processor.speedHandle, -12.0f);
    instance.prepare();

    auto& fifo = instance.engine().getOutputFifo();
    juce::AudioBuffer<float> input (2, 512);

    auto runAlike = [&] (double seconds)
    {
        for (int block = 0; block < (int) (seconds * instance.sampleRate) / 512; ++block)
        {
            instance.fill (input);
            input.copyFrom (1, 0, input, 0, 0, 512);
            const auto& out = instance.run (512, true, &input);

            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << block << " " << i;

            ASSERT_EQ (fifo.getCount (0), fifo.getCount (1)) << block;
        }
    };

    runAlike (1.0);
    EXPECT_EQ (fifo.getLeadDrops(), 0);

    {
        const FifoProvisioner::ScopedPause pause;
        const int ready = fifo.getStorageAvailable (0);

        // At half speed the queue grows by the input's length: 12 s need more than the lead.
        ASSERT_LT (ready, (int) (12.0 * instance.sampleRate));
        runAlike (12.0);

        // Played segments are reused at once, so the writer ran short by the growth less the lead.
        EXPECT_NEAR ((double) fifo.getLeadDrops(), 12.0 * instance.sampleRate - ready, 2.0 * OutputFifo::defaultSegmentSamples);

        // Only what was queued counts as lag.
        EXPECT_NEAR (instance.lagSamples(), (float) fifo.getCount (0) * 0.5f, 0.01f * instance.sampleRate);
    }

    // Served again: the lead comes back and nothing more is dropped.
    const auto dropped = fifo.getLeadDrops();

    auto leadBack = [&] { return juce::jmin (fifo.getStorageAvailable (0), fifo.getStorageAvailable (1)) >= 2 * OutputFifo::defaultSegmentSamples; };

    for (int waited = 0; waited < 10000 && ! leadBack(); waited += 5)
        juce::Thread::sleep (5);

    ASSERT_TRUE (leadBack());

    runAlike (1.0);
    EXPECT_EQ (fifo.getLeadDrops(), dropped);
}

namespace
{
struct QueueRender
{
    std::vector<float> output;      // both channels, block after block
    std::vector<float> queued;      // left in the playback queue, then in the spin's, channel by channel
    juce::int64 playbackDrops = 0;  // per channel
    juce::int64 spinDrops = 0;
};

// Speed -12 in simple mode, playing throughout, so the playback queue grows by the input's length;
// an STFT spin from a quarter second on makes the spin's queue grow up to four times as fast.
// Within 6.5 s of input both outrun the leads that prepare made ready (about 4.5 s of input for
// the playback queue, 5 s from the spin's start for the spin's). What a shortage drops would be
// played only seconds later, so the render keeps what is still queued at its end as well.
QueueRender renderGrowingQueues (bool offline, bool holdProvisioner)
{
    std::optional<FifoProvisioner::ScopedPause> pause;

    if (holdProvisioner)
        pause.emplace();

    Instance instance;
    instance.processor.setNonRealtime (offline);
    setPlain (instance.processor.speedHandle, -12.0f);
    instance.prepare();

    const juce::int64 spinStart = 11025, end = 6 * 44100 + 2 * spinStart;
    QueueRender result;

    while (instance.hostPosition < end)
    {
        setPlain (instance.processor.spindownHandle, instance.hostPosition >= spinStart ? 1.0f : 0.0f);
        const auto& out = instance.run (512);

        for (int ch = 0; ch < 2; ++ch)
            result.output.insert (result.output.end(), out.getReadPointer (ch), out.getReadPointer (ch) + 512);
    }

    auto& fifo = instance.engine().getOutputFifo();
    const auto& spin = *instance.engine().getStft();

    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<float> left ((size_t) fifo.getCount (ch));
        fifo.peek (ch, left.data(), (int) left.size());
        result.queued.insert (result.queued.end(), left.begin(), left.end());
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<float> left ((size_t) spin.getQueuedSamples (ch));
        spin.peekQueue (ch, left.data(), (int) left.size());
        result.queued.insert (result.queued.end(), left.begin(), left.end());
    }

    result.playbackDrops = fifo.getLeadDrops();
    result.spinDrops = spin.getQueueLeadDrops();
    return result;
}
} // namespace

// Offline both queues make the storage their leads lack on the render thread: with the provisioner
// held back all along the render drops nothing, and its output and what it still holds queued are
// the same, sample for sample, as with the provisioner free. In real time the same render runs
// both leads out, and what is dropped is counted.
TEST (Engine, OfflineQueuesNeverDropWhateverTheProvisionerDoes)
{
    const auto free = renderGrowingQueues (true, false);
    const auto held = renderGrowingQueues (true, true);

    EXPECT_EQ (free.playbackDrops, 0);
    EXPECT_EQ (free.spinDrops, 0);
    EXPECT_EQ (held.playbackDrops, 0);
    EXPECT_EQ (held.spinDrops, 0);
    EXPECT_TRUE (free.output == held.output);
    ASSERT_EQ (free.queued.size(), held.queued.size());
    EXPECT_TRUE (free.queued == held.queued);

    const auto realtimeHeld = renderGrowingQueues (false, true);
    EXPECT_GT (realtimeHeld.playbackDrops, 0);
    EXPECT_GT (realtimeHeld.spinDrops, 0);
}

// After an offline render that the provisioner sat out, real time starts with a whole lead: the
// render made it along with its writes. The provisioner then stays away for up to two seconds at
// the slowest speed, which a whole lead outlasts, and nothing is dropped.
TEST (Engine, RealTimeAfterAnOfflineRenderStartsWithAWholeLead)
{
    for (const double away : { 0.5, 1.0, 2.0 })
    {
        SCOPED_TRACE (away);
        const FifoProvisioner::ScopedPause pause;
        Instance instance;
        instance.processor.setNonRealtime (true);
        setPlain (instance.processor.speedHandle, -12.0f);
        instance.prepare();

        auto runFor = [&] (double seconds)
        {
            for (int block = 0; block < (int) (seconds * instance.sampleRate) / 512; ++block)
                instance.run (512);
        };

        runFor (8.0);
        instance.processor.setNonRealtime (false);
        runFor (away);
        EXPECT_EQ (instance.engine().getOutputFifo().getLeadDrops(), 0);
    }
}

namespace
{
struct SwitchRender
{
    // The offline part.
    std::vector<float> offlineOutput;   // both channels, block after block
    juce::int64 playbackDrops = 0;      // per channel
    juce::int64 spinDrops = 0;
    int pendingResets = 0;              // both stretchers
    juce::int64 pendingSilence = 0;

    // The real-time part after it (held runs only).
    size_t allocations = 0;             // on the audio thread
    bool playbackResetWaited = false;   // a reset waited for the held reset thread (counted)
    bool spinResetWaited = false;
    bool playbackRanShort = false;      // a queue dropped for want of storage (counted)
    bool spinRanShort = false;
};

// Speed -12 in simple mode, 512-sample blocks. 20 blocks in real time, then the host switches to
// an offline render between two blocks, with no prepareToPlay. Offline: two spins stopped and two
// transport restarts within 15 blocks (each resets a stretcher and its queue), then a spin held
// for 9 s, so both queues outrun what storage they had (about 7.5 s of input for the playback
// queue after its reset, 5 s for the spin's). Held, the provisioner and the reset thread are
// paused from the switch on. Then, held runs only, back to real time: two spins stopped and two
// transport restarts in the first four blocks; the reset thread is let go, and a spin is held
// until both queues have run short (at most 20 s) with the provisioner still held.
SwitchRender renderSwitchingMidStream (bool holdThreads)
{
    Instance instance;
    setPlain (instance.processor.speedHandle, -12.0f);
    instance.prepare();

    for (int block = 0; block < 20; ++block)
        instance.run (512);

    std::optional<FifoProvisioner::ScopedPause> provisionerPause;
    std::optional<BackgroundResetter::ScopedPause> resetPause;

    if (holdThreads)
    {
        provisionerPause.emplace();
        resetPause.emplace();
    }

    auto& fifo = instance.engine().getOutputFifo();
    const auto& playback = *instance.engine().getStretcher();
    const auto& spin = *instance.engine().getStft();
    const int spinHeld = (int) (9.0 * instance.sampleRate) / 512;
    SwitchRender result;

    instance.processor.setNonRealtime (true);

    for (int block = 0; block < 16 + spinHeld; ++block)
    {
        const bool spinning = block < 5 || (block >= 8 && block < 13) || block >= 16;
        setPlain (instance.processor.spindownHandle, spinning ? 1.0f : 0.0f);
        const auto& out = instance.run (512, block != 5 && block != 13);

        for (int ch = 0; ch < 2; ++ch)
            result.offlineOutput.insert (result.offlineOutput.end(), out.getReadPointer (ch), out.getReadPointer (ch) + 512);
    }

    result.playbackDrops = fifo.getLeadDrops();
    result.spinDrops = spin.getQueueLeadDrops();
    result.pendingResets = playback.getPendingResets() + spin.getStretcher().getPendingResets();
    result.pendingSilence = playback.getPendingSilence() + spin.getStretcher().getPendingSilence();

    if (! holdThreads)
        return result;

    instance.processor.setNonRealtime (false);

    auto runRealTime = [&] (bool playing, bool spinning)
    {
        setPlain (instance.processor.spindownHandle, spinning ? 1.0f : 0.0f);
        AllocationCounter counter;
        instance.run (512, playing);
        result.allocations += counter.count();
    };

    for (int block = 0; block < 4; ++block)
        runRealTime (block % 2 == 1, block % 2 == 1);

    result.playbackResetWaited = playback.getPendingResets() > 0;
    result.spinResetWaited = spin.getStretcher().getPendingResets() > 0;
    resetPause.reset();

    auto ranShort = [&]
    {
        result.playbackRanShort = fifo.getLeadDrops() > result.playbackDrops;
        result.spinRanShort = spin.getQueueLeadDrops() > result.spinDrops;
        return result.playbackRanShort && result.spinRanShort;
    };

    for (int block = 0; block < (int) (20.0 * instance.sampleRate) / 512 && ! ranShort(); ++block)
        runRealTime (true, true);

    return result;
}
} // namespace

// The host may switch between real time and an offline render from one block to the next (JUCE's
// VST3 wrapper sets the flag from each process call), and the engine follows at that block. The
// offline part never waits on either background thread: with both held from the switch on it is
// the same, sample for sample, as with both free, drops nothing and no reset waits. Back in real
// time, the audio thread neither allocates nor makes queue storage: a reset soon after another
// waits for the held reset thread, and what a queue cannot hold without the provisioner is
// dropped, both counted.
TEST (Engine, AMidStreamSwitchBetweenRealTimeAndOfflineTakesEffectAtOnce)
{
    const auto free = renderSwitchingMidStream (false);
    const auto held = renderSwitchingMidStream (true);

    for (const auto* render : { &free, &held })
    {
        SCOPED_TRACE (render == &free ? "free" : "held");
        EXPECT_EQ (render->playbackDrops, 0);
        EXPECT_EQ (render->spinDrops, 0);
        EXPECT_EQ (render->pendingResets, 0);
        EXPECT_EQ (render->pendingSilence, 0);
    }

    ASSERT_EQ (free.offlineOutput.size(), held.offlineOutput.size());
    EXPECT_EQ (0, std::memcmp (free.offlineOutput.data(), held.offlineOutput.data(), free.offlineOutput.size() * sizeof (float)));

    EXPECT_EQ (held.allocations, 0u);
    EXPECT_TRUE (held.playbackResetWaited);
    EXPECT_TRUE (held.spinResetWaited);
    EXPECT_TRUE (held.playbackRanShort);
    EXPECT_TRUE (held.spinRanShort);
}

// A limiter switched back on holds nothing from before it was switched off: with silent input
// its first block is silent too.
TEST (Engine, LimiterSwitchedBackOnHoldsNoStaleAudio)
{
    Instance instance;
    instance.prepare();

    for (int block = 0; block < 40; ++block)
        instance.run (512);

    instance.processor.processingEffectsModel.disableLimiter.store (true);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();

    // Long enough for the stretcher to play out what it held.
    for (int block = 0; block < 30; ++block)
        instance.run (512, true, &silence);

    ASSERT_LT (instance.buffer.getMagnitude (0, 512), 1.0e-6f);

    instance.processor.processingEffectsModel.disableLimiter.store (false);
    const auto& out = instance.run (512, true, &silence);
    EXPECT_LT (out.getMagnitude (0, 512), 1.0e-6f);
}

//==============================================================================
// The input gain stage lowers the level by 1.5 dB before playback unless it is disabled: the same
// sine through two instances, one with the stage and one without, differs by 1.5 dB.
TEST (Engine, InputGainStageLowersTheLevelByOneAndAHalfDecibels)
{
    Instance gained, plain;
    plain.processor.processingEffectsModel.disableGainReduction.store (true);

    for (auto* i : { &gained, &plain })
        i->prepare();

    juce::AudioBuffer<float> input (2, 512);
    double gainedSum = 0.0, plainSum = 0.0;

    for (int block = 0; block < 120; ++block)
    {
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                input.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (block * 512 + i) / 44100.0));

        const double g = rms (gained.run (512, true, &input), 0);
        const double p = rms (plain.run (512, true, &input), 0);

        if (block >= 60)
        {
            gainedSum += g * g;
            plainSum += p * p;
        }
    }

    EXPECT_GT (plainSum / 60.0, 0.1); // the plain instance plays the sine at its level (0.5 peak)
    EXPECT_NEAR (10.0 * std::log10 (gainedSum / plainSum), -1.5, 0.05);
    EXPECT_NEAR (RealtimeManager::inputGain, std::pow (10.0, -1.5 / 20.0), 1.0e-6);
}

// NaN and infinities in the host's input never reach the output and do not poison the stretcher.
TEST (Engine, NonFiniteInputNeverReachesTheOutput)
{
    for (const float speed : { 0.0f, -12.0f })
    {
        Instance instance;
        setPlain (instance.processor.speedHandle, speed);
        instance.prepare();

        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
        double lateEnergy = 0.0;

        for (int block = 0; block < 80; ++block)
        {
            juce::AudioBuffer<float> input (2, 512);
            instance.fill (input);

            if (block % 7 == 3)
                input.setSample (block % 2, (block * 37) % 512, bad[block % 3]);

            const auto& out = instance.run (512, true, &input);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << speed << " block " << block;

            if (block >= 60)
                lateEnergy += rms (out, 0);
        }

        EXPECT_GT (lateEnergy / 20.0, 0.1) << speed;
    }
}

TEST (Engine, TwoInstancesGiveBitIdenticalOutput)
{
    Instance a, b;

    for (auto* i : { &a, &b })
    {
        setPlain (i->processor.speedHandle, -7.0f);
        setPlain (i->processor.pitchHandle, 3.0f);
        i->processor.reverbModel.useReverb.store (true);
        i->prepare();
    }

    for (int block = 0; block < 60; ++block)
    {
        const auto& outA = a.run (512);
        const auto& outB = b.run (512);

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (0, std::memcmp (outA.getReadPointer (ch), outB.getReadPointer (ch), sizeof (float) * 512)) << block;
    }

    EXPECT_GT (rms (a.buffer, 0), 0.05);
}

// Turning the reverb on fades from the dry signal to the reverb over 0.1 s; a type change while
// the reverb is off changes nothing.
TEST (Engine, ReverbSwitchCrossfadesOverATenthOfASecond)
{
    Instance a, b;

    for (auto* i : { &a, &b })
    {
        i->processor.processingEffectsModel.disableLimiter.store (true);
        i->prepare();
    }

    auto maxDifference = [] (const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& y, int start, int count)
    {
        float d = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = start; i < start + count; ++i)
                d = juce::jmax (d, std::abs (x.getSample (ch, i) - y.getSample (ch, i)));

        return d;
    };

    for (int block = 0; block < 30; ++block)
    {
        if (block == 10)
            a.processor.reverbModel.reverbType.store (2);

        const auto& outA = a.run (512);
        const auto& outB = b.run (512);
        ASSERT_EQ (maxDifference (outA, outB, 0, 512), 0.0f) << block;
    }

    EXPECT_EQ (a.engine().getReverbSwitchRemaining(), 0);
    a.processor.reverbModel.reverbType.store (1);
    a.processor.reverbModel.useReverb.store (true);

    for (int block = 0; block < 12; ++block)
    {
        const auto& outA = a.run (512);
        const auto& outB = b.run (512);
        EXPECT_EQ (a.engine().getReverbSwitchRemaining(), juce::jmax (0, 4410 - 512 * (block + 1))) << block;

        if (block == 0)
        {
            EXPECT_LT (maxDifference (outA, outB, 0, 32), 0.002f);
        }

        if (block == 11)
        {
            EXPECT_GT (maxDifference (outA, outB, 0, 512), 0.02f);
        }
    }
}

TEST (Engine, DiagnosticsText)
{
    Instance instance;
    instance.prepare();
    instance.run (512);

    EXPECT_EQ (instance.engine().getDebugInfoText(),
               "-- Manager --\nSample Rate: 44100\nMessage Thread Queue Pending: 0\nNum Channels (Input): 2"
               "\nminMinutes: 2\nmaxMinutes: 16\nmaxSlowSemitone: -12\nReverb: Off\nIs Spinning Down: Off"
               "\n\n-- Debug Log --\nNo log data available.");
}

// Destroying the engine destroys queued callbacks without running them.
TEST (Engine, DestructionDiscardsQueuedCallbacks)
{
    auto runs = std::make_shared<int> (0);
    std::weak_ptr<int> watch = runs;
    {
        PluginProcessor processor;
        processor.engine->getMessageThreadQueue().push ([runs] { ++*runs; });
        EXPECT_EQ (processor.engine->getMessageThreadQueue().getPendingCount(), 1);
        EXPECT_EQ (runs.use_count(), 2);
    }

    EXPECT_EQ (*runs, 0);
    EXPECT_EQ (runs.use_count(), 1);
}

// The slowed queue keeps storage ready ahead of its writer for two seconds of its fastest fill,
// two samples per input sample. At the slowest speed the queue grows by one sample per input
// sample, so the writer can run at least four seconds of input ahead of the background thread.
TEST (Engine, QueueLeadLastsFourSecondsOfInputAtTheSlowestSpeed)
{
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        Instance instance (rate);
        setPlain (instance.processor.speedHandle, -12.0f);
        instance.prepare();
        auto& fifo = instance.engine().getOutputFifo();
        const int lead = (int) std::ceil (2.0 * 2.0 * rate);

        // Made ready by prepare or soon after by the background thread.
        for (int waited = 0; waited < 10000 && (fifo.getStorageAvailable (0) < lead || fifo.getStorageAvailable (1) < lead); waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        EXPECT_GE (fifo.getStorageAvailable (0) / rate, 4.0);
        EXPECT_GE (fifo.getStorageAvailable (1) / rate, 4.0);
    }
}

//==============================================================================
namespace
{
struct ResetRender
{
    std::vector<float> output;       // both channels, block after block
    juce::int64 pendingSilence = 0;  // both stretchers
    int pendingResets = 0;
};

// A render full of stretcher resets: 44.1 kHz stereo, 512-sample blocks back to back, chop 1/4 at
// speed -12 and 120 BPM; every beat the spin-down toggles and a catch-up is requested, every bar
// the transport stops for one block.
// What the instance plays in real time before the render: that many blocks from 10 s on,
// playing or stopped, the spin-down toggled and a catch-up requested every `resetEvery` blocks
// (0: never), the reset thread held back or not; then the transport stops for a few blocks, and
// the render starts from 0.
struct History
{
    int blocks = 0;
    bool playing = true;
    int resetEvery = 0;
    bool holdResetThread = false;
};

ResetRender renderWithResets (bool offline, bool holdResetThread, int bars, std::optional<History> before = {})
{
    const auto history = before.value_or (History{});
    std::optional<BackgroundResetter::ScopedPause> pause;

    if (holdResetThread || history.holdResetThread)
        pause.emplace();

    Instance instance;
    instance.processor.setNonRealtime (offline);
    setPlain (instance.processor.speedHandle, -12.0f);
    instance.processor.playbackModeModel.playbackMode.store (4);
    instance.processor.chopModel.chopLengthId.store (3);
    instance.report.ppq = true;
    instance.report.barStart = true;
    instance.prepare();

    const juce::int64 beat = 22050, bar = 4 * beat;
    bool spinning = false;
    ResetRender result;

    if (before.has_value())
    {
        instance.processor.setNonRealtime (false);
        instance.hostPosition = 441000;

        for (int b = 0; b < history.blocks; ++b)
        {
            if (history.resetEvery > 0 && b % history.resetEvery == history.resetEvery - 1)
            {
                spinning = ! spinning;
                setPlain (instance.processor.spindownHandle, spinning ? 1.0f : 0.0f);
                instance.processor.catchUpRequested.store (true);
            }

            instance.run (512, history.playing);
        }

        for (int b = 0; b < 4; ++b)
            instance.run (512, false);

        spinning = false;
        setPlain (instance.processor.spindownHandle, 0.0f);
        instance.run (512, false);
        instance.processor.setNonRealtime (offline);
        instance.hostPosition = 0;
        instance.inputPosition = 0;

        if (! holdResetThread)
            pause.reset();
    }

    while (instance.hostPosition < bars * bar)
    {
        const auto start = instance.hostPosition;
        const auto end = start + 512;
        const bool newBeat = start > 0 && (end - 1) / beat != (start - 1) / beat;
        const bool newBar = start > 0 && (end - 1) / bar != (start - 1) / bar;

        if (newBeat)
        {
            spinning = ! spinning;
            setPlain (instance.processor.spindownHandle, spinning ? 1.0f : 0.0f);
            instance.processor.catchUpRequested.store (true);
        }

        const auto& out = instance.run (512, ! newBar);

        for (int ch = 0; ch < 2; ++ch)
            result.output.insert (result.output.end(), out.getReadPointer (ch), out.getReadPointer (ch) + 512);
    }

    const auto& playback = *instance.engine().getStretcher();
    const auto& spin = instance.engine().getStft()->getStretcher();
    result.pendingSilence = playback.getPendingSilence() + spin.getPendingSilence();
    result.pendingResets = playback.getPendingResets() + spin.getPendingResets();
    return result;
}
} // namespace

// An offline render never waits on the reset thread's timing: with that thread held back all
// along it is the same, sample for sample, as with the thread free, and no reset hands out
// silence. In real time a held-back thread makes the resets wait, and that is counted.
TEST (Engine, OfflineRendersAreTheSameWhateverTheResetThreadDoes)
{
    const int bars = 8;
    const auto free = renderWithResets (true, false, bars);
    const auto held = renderWithResets (true, true, bars);

    EXPECT_EQ (free.pendingResets, 0);
    EXPECT_EQ (free.pendingSilence, 0);
    EXPECT_EQ (held.pendingResets, 0);
    EXPECT_EQ (held.pendingSilence, 0);
    ASSERT_EQ (free.output.size(), held.output.size());
    EXPECT_EQ (0, std::memcmp (free.output.data(), held.output.data(), free.output.size() * sizeof (float)));

    // The render plays: no stretch of more than a beat is silent.
    int longest = 0, run = 0;

    for (size_t i = 0; i < held.output.size(); i += 2)
    {
        run = std::abs (held.output[i]) < 1.0e-4f ? run + 1 : 0;
        longest = std::max (longest, run);
    }

    EXPECT_LT (longest / 2, 22050);

    const auto realtimeHeld = renderWithResets (false, true, bars);
    EXPECT_GT (realtimeHeld.pendingResets, 0);
    EXPECT_GT (realtimeHeld.pendingSilence, 0);
}

// Whatever the instance played in real time before an offline render, and whatever its reset
// thread did meanwhile, the render is the same sample for sample as a new instance's: every reset
// starts from a library in the same state.
TEST (Engine, OfflineRendersAreTheSameWhateverCameBefore)
{
    const int bars = 4;
    const auto expected = renderWithResets (true, false, bars, History{});

    const History histories[] = {
        { 7, true, 0, false },
        { 200, true, 0, false },
        { 120, false, 0, false },
        { 200, true, 9, false },
        { 200, true, 9, true },
        { 300, true, 40, false },
    };

    for (const auto& history : histories)
    {
        SCOPED_TRACE (juce::String (history.blocks) + " blocks, playing " + juce::String ((int) history.playing)
                      + ", resets every " + juce::String (history.resetEvery) + ", held " + juce::String ((int) history.holdResetThread));
        const auto render = renderWithResets (true, false, bars, history);
        ASSERT_EQ (render.output.size(), expected.output.size());

        size_t firstDifference = 0;

        while (firstDifference < expected.output.size() && render.output[firstDifference] == expected.output[firstDifference])
            ++firstDifference;

        double largest = 0.0;

        for (size_t i = 0; i < expected.output.size(); ++i)
            largest = std::max (largest, (double) std::abs (render.output[i] - expected.output[i]));

        EXPECT_EQ (firstDifference, expected.output.size()) << "first different sample (interleaved) " << firstDifference
                                                            << ", largest difference " << largest;
    }
}
