#include <gtest/gtest.h>

#include "ChopLength.h"
#include "EngineInstance.h"
#include "StateTree.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int quarterId = 3;

void setUpChop (EngineInstance& in, int lengthId, float speed = -12.0f)
{
    EngineInstance::setPlain (in.processor.speedHandle, speed);
    in.processor.playbackModeModel.playbackMode.store (4);
    in.processor.chopModel.chopLengthId.store (lengthId);
}

// Runs blocks until `total` host samples have been played and returns where the queue was cut
// back. At speed -12 every input sample queues exactly one more output sample, so after a block
// with a re-anchor at input sample r the queue holds keep + (block end - r) samples.
std::vector<juce::int64> reanchorPositions (EngineInstance& in, juce::int64 total, int keep, const std::function<int (juce::int64)>& nextBlock)
{
    std::vector<juce::int64> found;

    while (in.hostPosition < total)
    {
        const int length = nextBlock (in.hostPosition);
        const int before = in.engine().getOutputFifo().getCount (0);
        in.run (length);
        const int after = in.engine().getOutputFifo().getCount (0);

        if (after != before + length)
            found.push_back (in.hostPosition - (after - keep));
    }

    return found;
}
} // namespace

TEST (ChopLength, TableLookupAndTexts)
{
    ASSERT_EQ (ChopLength::numLengths, (int) std::size (chopLengthNames));

    for (int i = 0; i < ChopLength::numLengths; ++i)
    {
        EXPECT_EQ (ChopLength::forId (i).id, i);
        EXPECT_STREQ (ChopLength::forId (i).name, chopLengthNames[i].name);
    }

    EXPECT_DOUBLE_EQ (ChopLength::forId (1).quarterNotes, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ (ChopLength::forId (8).quarterNotes, 32.0);

    for (const int bad : { -1, 9, 1000 })
        EXPECT_STREQ (ChopLength::forId (bad).name, "1 Bar");

    EXPECT_STREQ (chopGridSourceText (0), "Host bar grid");
    EXPECT_STREQ (chopGridSourceText (1), "Host quarter notes, bar start derived");
    EXPECT_STREQ (chopGridSourceText (2), "Sample grid at host tempo");
    EXPECT_STREQ (chopGridSourceText (3), "Sample grid at plugin tempo");
    EXPECT_STREQ (chopGridSourceText (7), "Free running (host reports no position)");
}

// Window length and grid source of one chop block for each way a host reports its position.
TEST (Chop, WindowLengthsAndGridSources)
{
    struct Case
    {
        const char* name;
        double rate;
        int lengthId;
        int numerator, denominator;
        double tempo;
        bool ppq, barStart, samples, bpm;
        double window;
        int source;
    };

    const Case cases[] = {
        { "4/4 1/4 48k", 48000.0, 3, 4, 4, 120.0, true, true, true, true, 24000.0, 0 },
        { "4/4 1/4 44.1k", 44100.0, 3, 4, 4, 120.0, true, true, true, true, 22050.0, 0 },
        { "4/4 1/16 44.1k", 44100.0, 0, 4, 4, 120.0, true, true, true, true, 5512.5, 0 },
        { "4/4 1 Bar 44.1k", 44100.0, 5, 4, 4, 120.0, true, true, true, true, 88200.0, 0 },
        { "6/8 1 Bar 48k", 48000.0, 5, 6, 8, 120.0, true, true, true, true, 72000.0, 0 },
        { "6/8 2 Bars 44.1k", 44100.0, 6, 6, 8, 120.0, true, true, true, true, 132300.0, 0 },
        { "6/8 1/4 44.1k", 44100.0, 3, 6, 8, 120.0, true, true, true, true, 22050.0, 0 },
        { "7/4 1 Bar 44.1k", 44100.0, 5, 7, 4, 120.0, true, true, true, true, 154350.0, 0 },
        { "1/4 at 90 BPM", 48000.0, 3, 4, 4, 90.0, true, true, true, true, 32000.0, 0 },
        { "no bar start", 48000.0, 3, 4, 4, 120.0, true, false, true, true, 24000.0, 1 },
        { "samples and tempo", 48000.0, 3, 4, 4, 120.0, false, false, true, true, 24000.0, 2 },
        { "musical position without tempo", 48000.0, 3, 4, 4, 120.0, true, true, true, false, 28800.0, 3 },
        { "samples only", 48000.0, 3, 4, 4, 120.0, false, false, true, false, 28800.0, 3 },
        { "no position", 48000.0, 3, 4, 4, 120.0, false, false, false, true, 24000.0, 4 },
        { "tempo below 20 BPM", 48000.0, 3, 4, 4, 10.0, false, false, true, true, 144000.0, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineInstance in (c.rate);
        setUpChop (in, c.lengthId, 0.0f);
        in.processor.originalTempoModel.originalTempo.store (100.0f); // the plug-in's own tempo
        in.report.numerator = c.numerator;
        in.report.denominator = c.denominator;
        in.report.tempo = c.tempo;
        in.report.ppq = c.ppq;
        in.report.barStart = c.barStart;
        in.report.samples = c.samples;
        in.report.bpm = c.bpm;
        in.prepare();
        in.run (512);
        in.run (512);

        EXPECT_DOUBLE_EQ (in.engine().getChopLiveWindow(), c.window);
        EXPECT_EQ (in.engine().getChopGridSource(), c.source);
    }
}

// Where the windows fall, asked of the grid directly with host positions set on the processor.
TEST (Chop, WindowsFollowTheHostBarGrid)
{
    EngineInstance in (48000.0);
    in.prepare();
    auto& p = in.processor;
    auto& engine = in.engine();

    auto hostAt = [&] (double ppq, double barStart, double barCount, int numerator, int denominator)
    {
        p.hasPpqPosition.store (true);
        p.ppqPosition.store (ppq);
        p.hasBarStartPpq.store (true);
        p.barStartPpq.store (barStart);
        p.hasBarCount.store (true);
        p.barCount.store (barCount);
        p.hasHostBpm.store (true);
        p.hostBpm.store (120.0); // 24000 samples per quarter note at 48 kHz
        p.timeSigNumerator.store (numerator);
        p.timeSigDenominator.store (denominator);
    };

    struct Query { int offset; int toBoundary; bool newWindow; };
    struct Case { const char* name; double ppq, barStart, barCount; int numerator, denominator; double quarterNotes; std::vector<Query> queries; };

    const Case cases[] = {
        // "1/2" in 3/4: two quarter notes from each bar line, then one up to the next.
        { "1/2 in 3/4", 0.0, 0.0, 0.0, 3, 4, 2.0, { { 0, 48000, false }, { 48000, 24000, true }, { 72000, 48000, true }, { 100000, 20000, false } } },
        // "8 Bars" at bar 13: the window began at bar 8 and ends at bar 16 (ppq 64).
        { "8 Bars at bar 13", 52.0, 52.0, 13.0, 4, 4, 32.0, { { 0, 12 * 24000, false }, { 12 * 24000, 32 * 24000, true } } },
        // "2 Bars" in 6/8 at bar 3: the window began at bar 2 and ends at bar 4 (3 quarter notes a bar).
        { "2 Bars in 6/8 at bar 3", 9.0, 9.0, 3.0, 6, 8, 8.0, { { 0, 3 * 24000, false } } },
        // Mid-window: "1/4" at ppq 1.3 ends at ppq 2.
        { "1/4 mid-window", 1.3, 0.0, 0.0, 4, 4, 1.0, { { 0, 16800, false }, { 16800, 24000, true } } },
        // "1/8T" keeps its fractional length: a third of a quarter note is 8000 samples.
        { "1/8T", 0.0, 0.0, 0.0, 4, 4, 1.0 / 3.0, { { 0, 8000, false }, { 8000, 8000, true }, { 95999, 1, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hostAt (c.ppq, c.barStart, c.barCount, c.numerator, c.denominator);
        const auto grid = engine.computeChopGrid (0, c.quarterNotes);
        EXPECT_EQ (grid.source, 0);
        engine.nextChopBoundary (grid, c.queries.front().offset); // a fresh history for this case

        for (const auto& q : c.queries)
        {
            const auto b = engine.nextChopBoundary (grid, q.offset);
            EXPECT_EQ (b.samples, q.toBoundary) << "offset " << q.offset;
            EXPECT_EQ (b.newWindow, q.newWindow) << "offset " << q.offset;
        }
    }

    // Without a musical position the windows are counted from sample position 0.
    p.hasPpqPosition.store (false);
    p.samplePositionFromHost.store (true);
    const auto grid = engine.computeChopGrid (30000, 1.0);
    EXPECT_EQ (grid.source, 2);
    EXPECT_EQ (engine.nextChopBoundary (grid, 0).samples, 18000);
    const auto next = engine.nextChopBoundary (grid, 18000);
    EXPECT_EQ (next.samples, 24000);
    EXPECT_TRUE (next.newWindow);

    // Non-finite host values never reach the integer count.
    hostAt (std::numeric_limits<double>::infinity(), 0.0, 0.0, 4, 4);
    p.barStartPpq.store (std::numeric_limits<double>::quiet_NaN());
    const auto fallback = engine.computeChopGrid (0, 1.0);
    EXPECT_FALSE (fallback.hasPosition);
    EXPECT_GE (engine.nextChopBoundary (fallback, 0).samples, 1);
}

// Each boundary re-anchors the re-anchor delay after it, to the sample, whatever the block sizes:
// the queue is cut back to the keep count, and the first dropped samples fade into the kept ones
// with equal power over the smoothing length, at most an eighth of the window. At speed -12 (time
// factor 2, the latency reported at that speed) the delay is the stretcher latency, 7938 samples
// at 44.1 kHz and 8640 at 48 kHz, and the keep is (delay - content lag) x 2: the same numbers.
TEST (Chop, ReanchorsCutTheQueueOnTimeAndCrossfade)
{
    struct Case
    {
        const char* name;
        double rate;
        int lengthId;
        bool musical;
        float smoothMs;
        const char* blocks;
        double window;
        int delay, keep, crossfade;
    };

    const Case cases[] = {
        { "48 kHz 1/4, bar grid, blocks of 1", 48000.0, quarterId, true, 6.0f, "1", 24000.0, 8640, 8640, 288 },
        { "48 kHz 1/4, bar grid, blocks of 64", 48000.0, quarterId, true, 6.0f, "64", 24000.0, 8640, 8640, 288 },
        { "48 kHz 1/4, sample grid, blocks of 2048", 48000.0, quarterId, false, 6.0f, "2048", 24000.0, 8640, 8640, 288 },
        { "48 kHz 1/4, sample grid, irregular blocks", 48000.0, quarterId, false, 6.0f, "irregular", 24000.0, 8640, 8640, 288 },
        { "48 kHz 1/4, bar grid, block edges, 40 ms", 48000.0, quarterId, true, 40.0f, "edges", 24000.0, 8640, 8640, 1920 },
        { "48 kHz 1/4, sample grid, block edges, 1 ms", 48000.0, quarterId, false, 1.0f, "edges", 24000.0, 8640, 8640, 48 },
        { "44.1 kHz 1/4, bar grid, block edges, 6 ms", 44100.0, quarterId, true, 6.0f, "edges", 22050.0, 7938, 7938, 265 },
        { "44.1 kHz 1/4, sample grid, blocks of 512, 40 ms", 44100.0, quarterId, false, 40.0f, "512", 22050.0, 7938, 7938, 1764 },
        { "44.1 kHz 1/2, bar grid, block edges, 1 ms", 44100.0, 4, true, 1.0f, "edges", 44100.0, 7938, 7938, 44 },
        { "44.1 kHz 1/16, bar grid, blocks of 512, 40 ms", 44100.0, 0, true, 40.0f, "512", 5512.5, 7938, 7938, 689 },
    };

    const int irregular[] = { 1, 700, 333, 2048, 17, 512, 1999, 64, 5 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineInstance in (c.rate, 2048);
        setUpChop (in, c.lengthId);
        in.processor.chopModel.chopSmoothMs.store (c.smoothMs);
        in.processor.processingEffectsModel.disableLimiter.store (true);
        in.report.ppq = c.musical;
        in.report.barStart = c.musical;
        in.prepare();
        in.run (1);

        ASSERT_EQ (in.engine().getChopGridSource(), c.musical ? 0 : 2);
        EXPECT_DOUBLE_EQ (in.engine().getChopLiveWindow(), c.window);
        EXPECT_EQ (in.engine().getReanchorDelay(), c.delay);
        EXPECT_EQ (in.engine().getReanchorKeep(), c.keep);

        // On the bar grid a window begins at the first sample no more than half a sample before
        // its start: the windows of 5512.5 samples begin at 5512, 11025 and 16537.
        std::vector<juce::int64> expected;

        for (int k = 1; k <= 3; ++k)
            expected.push_back ((juce::int64) std::ceil (k * c.window - 0.5) + c.delay);

        const juce::int64 first = expected.front();
        const std::string scheme (c.blocks);
        std::size_t next = 0;

        auto nextBlock = [&] (juce::int64 position)
        {
            if (scheme == "irregular")
                return irregular[next++ % std::size (irregular)];

            if (scheme == "edges")
            {
                // Boundaries and re-anchors on the first or the last sample of a block.
                const auto w = (juce::int64) c.window;
                const juce::int64 cuts[] = { w, first, 2 * w + 1, 2 * w + c.delay + 1, 3 * w, 3 * w + c.delay + 1 };

                for (const auto cut : cuts)
                    if (cut > position)
                        return (int) juce::jmin ((juce::int64) 512, cut - position);

                return 512;
            }

            return std::stoi (scheme);
        };

        // With block edges, look at the queue just before the first re-anchor and at the block
        // that starts there.
        std::vector<juce::int64> found;
        std::vector<float> dropped, kept;
        bool blendChecked = false;

        while (in.hostPosition < expected.back() + 1)
        {
            const int length = nextBlock (in.hostPosition);
            auto& fifo = in.engine().getOutputFifo();
            const int before = fifo.getCount (0);
            const bool atFirst = scheme == "edges" && in.hostPosition == first;

            if (atFirst)
            {
                ASSERT_GT (before, c.keep + c.crossfade);
                std::vector<float> all ((size_t) before);
                fifo.peek (0, all.data(), before);
                dropped.assign (all.begin(), all.begin() + c.crossfade);
                kept.assign (all.end() - c.keep, all.end());
            }

            const auto& out = in.run (length);
            const int after = fifo.getCount (0);

            if (after != before + length)
                found.push_back (in.hostPosition - (after - c.keep));

            if (atFirst)
            {
                EXPECT_EQ (in.engine().getChopCrossfade(), c.crossfade);
                EXPECT_EQ (in.engine().getChopFadeLength(), c.crossfade);
                double worst = 0.0;

                for (int i = 0; i < length; ++i)
                {
                    const double t = juce::jmin (1.0, (double) (i + 1) / c.crossfade) * juce::MathConstants<double>::halfPi;
                    const double blended = i < c.crossfade ? (double) kept[(size_t) i] * std::sin (t) + (double) dropped[(size_t) i] * std::cos (t)
                                                           : (double) kept[(size_t) i];
                    worst = std::max (worst, std::abs ((double) out.getSample (0, i) - blended));
                }

                EXPECT_LT (worst, 1.0e-6);
                blendChecked = true;
            }
        }

        EXPECT_EQ (found, expected);
        EXPECT_EQ (blendChecked, scheme == "edges");
        EXPECT_EQ (in.engine().getChopCrossfade(), c.crossfade);
    }
}

// In chop mode the live lag rises within a window and falls back at every re-anchor: it stays
// below about one window plus the re-anchor delay however long the music plays.
TEST (Chop, LiveLagIsABoundedSawtooth)
{
    EngineInstance in (44100.0);
    setUpChop (in, quarterId);
    in.prepare();

    const double window = 22050.0;
    double previous = 0.0, highest = 0.0, highestLate = 0.0;
    int falls = 0;
    const int blocks = (int) (20.0 * 44100.0 / 512);

    for (int b = 0; b < blocks; ++b)
    {
        in.run (512);
        const double lag = (double) in.processor.secondsBehindLive.load() * 44100.0;
        highest = std::max (highest, lag);

        if (b > blocks / 2)
            highestLate = std::max (highestLate, lag);

        if (lag < previous - 1000.0)
            ++falls;

        previous = lag;
    }

    EXPECT_LE (highest, window + 7938 + 512);
    EXPECT_NEAR (highestLate, highest, 600.0); // no drift from window to window
    EXPECT_GE (falls, 38);                      // one per window: 40 windows in 20 s
}

// A catch-up in chop mode empties the queue at once, with no fade, and drops pending re-anchors;
// a host position jump re-anchors after the delay and starts a fresh window history.
TEST (Chop, CatchUpAndHostJumps)
{
    EngineInstance in (48000.0);
    setUpChop (in, quarterId);
    in.prepare();
    in.run (1);
    const int delay = 8640;

    // Just past the first boundary: its re-anchor is pending.
    while (in.hostPosition < 24000 + 100)
        in.run (100);

    EXPECT_EQ (in.engine().getPendingReanchorCount(), 1);
    in.processor.catchUpRequested.store (true);
    in.run (512);
    EXPECT_EQ (in.engine().getOutputFifo().getCount (0), 512); // this block's surplus only
    EXPECT_EQ (in.engine().getPendingReanchorCount(), 0);
    EXPECT_EQ (in.engine().getChopFadeRemaining(), 0);
    EXPECT_EQ (in.engine().getForwardFadeRemaining(), 0);
    EXPECT_LT (in.processor.secondsBehindLive.load(), 0.006f);

    // Jump the host from mid-window 1 into window 2 on a block start: only the jump's re-anchor
    // happens (the new window is not counted again), then the grid carries on from the new place.
    while (in.hostPosition < 40000)
        in.run ((int) juce::jmin ((juce::int64) 512, 40000 - in.hostPosition));

    in.hostPosition = 50000;
    in.run (256);
    EXPECT_EQ (in.engine().getPendingReanchorCount(), 1);
    const auto found = reanchorPositions (in, 50000 + 2 * 24000, 8640, [] (juce::int64) { return 256; });
    const std::vector<juce::int64> expected { 50000 + delay, 72000 + delay };
    EXPECT_EQ (found, expected);
}

// A host block four times the prepared size plays in prepared-size chunks; a jump at its start
// still schedules exactly one re-anchor, and the grid carries on from the new place with one cut
// per window.
TEST (Chop, HostJumpInAnOversizedBlockReanchorsOnce)
{
    struct Case { const char* name; bool musicalPosition; int block; };
    const Case cases[] = {
        { "sample grid, 4x block", false, 2048 },
        { "host bar grid, 4x block", true, 2048 },
        { "sample grid, 3.5x block", false, 1792 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineInstance in (48000.0, 512);
        in.report.ppq = in.report.barStart = in.report.barCount = c.musicalPosition;
        setUpChop (in, quarterId);
        in.prepare();
        const int delay = 8640;
        const int block = c.block;

        while (in.hostPosition < 40000)
            in.run ((int) juce::jmin ((juce::int64) block, 40000 - in.hostPosition));

        in.hostPosition = 50000;
        in.run (block);
        EXPECT_EQ (in.engine().getPendingReanchorCount(), 1);
        const auto found = reanchorPositions (in, 50000 + 2 * 24000, delay, [block] (juce::int64) { return block; });
        const std::vector<juce::int64> expected { 50000 + delay, 72000 + delay };
        EXPECT_EQ (found, expected);
    }
}

// Windows shorter than the re-anchor delay pile up pending re-anchors: at most 16 are held, and
// the held ones still fall due, so the lag stays bounded even at absurd tempos.
TEST (Chop, PendingReanchorsAreCappedAtSixteen)
{
    EngineInstance in (48000.0);
    setUpChop (in, 0);
    in.report.tempo = 2000.0; // "1/16" every 360 samples
    in.prepare();
    int highest = 0;

    for (int b = 0; b < 200; ++b)
    {
        in.run (512);
        highest = std::max (highest, in.engine().getPendingReanchorCount());
        ASSERT_LE (in.engine().getPendingReanchorCount(), 16);
    }

    EXPECT_EQ (highest, 16);
    EXPECT_LT (in.lagSamples(), (float) (in.engine().getReanchorDelay() + 1024));
}

// Switching chop mode off jumps back to live with the 20 ms fade and forgets the chop state;
// switching it on re-anchors at the first chop block.
TEST (Chop, ModeSwitchesInAndOut)
{
    EngineInstance in (48000.0);
    setUpChop (in, quarterId);
    in.prepare();

    while (in.hostPosition < 24000 + 1024)
        in.run (512);

    ASSERT_EQ (in.engine().getPendingReanchorCount(), 1);
    in.processor.playbackModeModel.playbackMode.store (1);
    in.run (512);
    EXPECT_EQ (in.engine().getPendingReanchorCount(), 0);
    EXPECT_EQ (in.engine().getForwardFadeRemaining(), 960 - 512);
    EXPECT_EQ (in.engine().getOutputFifo().getCount (0), 512);

    for (int b = 0; b < 60; ++b)
        in.run (512);

    in.processor.playbackModeModel.playbackMode.store (4);
    in.run (512);
    EXPECT_FALSE (in.engine().isChopReanchorRequested());
    EXPECT_EQ (in.engine().getChopFadeLength(), 960); // at least the 20 ms forward fade
    EXPECT_EQ (in.engine().getOutputFifo().getCount (0), 8640 + 512);
}
