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
// with a re-anchor at input sample r the queue holds reanchorKeep + (block end - r) samples.
std::vector<juce::int64> reanchorPositions (EngineInstance& in, juce::int64 total, const std::function<int (juce::int64)>& nextBlock)
{
    std::vector<juce::int64> found;

    while (in.hostPosition < total)
    {
        const int length = nextBlock (in.hostPosition);
        const int before = in.engine().getOutputFifo().getCount (0);
        in.run (length);
        const int after = in.engine().getOutputFifo().getCount (0);

        if (after != before + length)
            found.push_back (in.hostPosition - (after - in.engine().getReanchorKeep()));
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

// Each boundary re-anchors reanchorDelay samples after it, to the sample, whatever the block
// sizes, with the boundary or the re-anchor inside a block, at its first or at its last sample.
TEST (Chop, ReanchorsAreSampleExactForAnyBlockSize)
{
    const juce::int64 window = 24000; // "1/4" at 120 BPM and 48 kHz
    const juce::int64 total = 3 * window + 9000;

    struct Scheme { const char* name; std::function<int (juce::int64, int)> next; };
    const int irregular[] = { 1, 700, 333, 2048, 17, 512, 1999, 64, 5 };

    const Scheme schemes[] = {
        { "1", [] (juce::int64, int) { return 1; } },
        { "64", [] (juce::int64, int) { return 64; } },
        { "512", [] (juce::int64, int) { return 512; } },
        { "2048", [] (juce::int64, int) { return 2048; } },
        { "irregular", [&, i = 0] (juce::int64, int) mutable { return irregular[(std::size_t) i++ % std::size (irregular)]; } },
        // Blocks cut so that boundaries and re-anchors fall on the first or the last sample of a block.
        { "edges", [&] (juce::int64 position, int delay)
          {
              const juce::int64 cuts[] = { window, window + delay, 2 * window + 1, 2 * window + delay + 1, 3 * window, 3 * window + delay + 1 };

              for (const auto cut : cuts)
                  if (cut > position)
                      return (int) juce::jmin ((juce::int64) 512, cut - position);

              return 512;
          } },
    };

    for (const bool musical : { true, false })
        for (const auto& scheme : schemes)
        {
            SCOPED_TRACE (std::string (scheme.name) + (musical ? ", host bar grid" : ", sample grid"));
            EngineInstance in (48000.0, 2048);
            setUpChop (in, quarterId);
            in.report.ppq = musical;
            in.report.barStart = musical;
            in.prepare();
            in.run (1);

            const int delay = in.engine().getReanchorDelay();
            ASSERT_GT (delay, 0);
            ASSERT_EQ (in.engine().getChopGridSource(), musical ? 0 : 2);

            auto next = scheme.next;
            const auto found = reanchorPositions (in, total, [&] (juce::int64 position) { return next (position, delay); });
            const std::vector<juce::int64> expected { window + delay, 2 * window + delay, 3 * window + delay };
            EXPECT_EQ (found, expected);
        }
}

// The crossfade after a re-anchor lasts the smoothing length, at most an eighth of the window.
TEST (Chop, CrossfadeLengthFollowsTheSmoothingStep)
{
    struct Case { double rate; float ms; int lengthId; int expected; };
    const Case cases[] = {
        { 44100.0, 1.0f, quarterId, 44 },
        { 44100.0, 6.0f, quarterId, 265 },
        { 44100.0, 40.0f, quarterId, 1764 },
        { 48000.0, 6.0f, quarterId, 288 },
        { 48000.0, 40.0f, quarterId, 1920 },
        { 44100.0, 40.0f, 0, 689 }, // "1/16": an eighth of 5512.5 samples
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.ms) + " ms, length " + std::to_string (c.lengthId));
        EngineInstance in (c.rate);
        setUpChop (in, c.lengthId);
        in.processor.chopModel.chopSmoothMs.store (c.ms);
        in.prepare();

        // Until the first re-anchor has faded in completely.
        const int delay = [&] { in.run (512); return in.engine().getReanchorDelay(); }();
        // A window of 5512.5 samples begins at the first whole sample past its start.
        const auto firstReanchor = (juce::int64) std::ceil (in.engine().getChopLiveWindow()) + delay;

        while (in.hostPosition <= firstReanchor)
            in.run (512);

        EXPECT_EQ (in.engine().getChopCrossfade(), c.expected);
        EXPECT_EQ (in.engine().getChopFadeLength(), c.expected);
        const auto doneInBlock = (int) (in.hostPosition - firstReanchor);
        EXPECT_EQ (in.engine().getChopFadeRemaining(), juce::jmax (0, c.expected - doneInBlock));
    }
}

// The crossfade goes from the first dropped samples to the newest kept ones with equal power:
// during the fade the output is snapshot * cos + kept * sin, sample by sample.
TEST (Chop, CrossfadeBlendsTheDroppedIntoTheKeptAudio)
{
    EngineInstance in (48000.0);
    setUpChop (in, quarterId);
    in.processor.chopModel.chopSmoothMs.store (40.0f);
    in.processor.processingEffectsModel.disableLimiter.store (true);
    in.prepare();
    in.run (1);

    const int delay = in.engine().getReanchorDelay();
    const int keep = in.engine().getReanchorKeep();
    const juce::int64 reanchorAt = 24000 + delay;

    // Up to the re-anchor, at the start of a block, with the queue copied just before it.
    while (in.hostPosition < reanchorAt)
        in.run ((int) juce::jmin ((juce::int64) 512, reanchorAt - in.hostPosition));

    auto& fifo = in.engine().getOutputFifo();
    const int queued = fifo.getCount (0);
    ASSERT_GT (queued, keep);
    std::vector<float> dropped (1920), kept (1920);
    fifo.peek (0, dropped.data(), 1920);
    {
        std::vector<float> all ((size_t) queued);
        fifo.peek (0, all.data(), queued);
        std::memcpy (kept.data(), all.data() + (queued - keep), sizeof (float) * 1920);
    }

    const auto& out = in.run (512);
    double worst = 0.0;

    for (int i = 0; i < 512; ++i)
    {
        const double t = (double) (i + 1) / 1920.0 * juce::MathConstants<double>::halfPi;
        const double expected = (double) kept[(size_t) i] * std::sin (t) + (double) dropped[(size_t) i] * std::cos (t);
        worst = std::max (worst, std::abs ((double) out.getSample (0, i) - expected));
    }

    EXPECT_LT (worst, 1.0e-6);
    EXPECT_EQ (fifo.getCount (0), keep + 512);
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

    EXPECT_LE (highest, window + in.engine().getReanchorDelay() + 512);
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
    const int delay = in.engine().getReanchorDelay();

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
    const auto found = reanchorPositions (in, 50000 + 2 * 24000, [] (juce::int64) { return 256; });
    const std::vector<juce::int64> expected { 50000 + delay, 72000 + delay };
    EXPECT_EQ (found, expected);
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
    EXPECT_EQ (in.engine().getOutputFifo().getCount (0), in.engine().getReanchorKeep() + 512);
}
