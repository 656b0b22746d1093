#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "BacklogQueue.h"
#include "FifoProvisioner.h"
#include "MessageThreadQueue.h"
#include "OutputFifo.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
std::vector<float> ramp (int start, int n)
{
    std::vector<float> v ((size_t) n);

    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (start + i);

    return v;
}

// Writes the same samples to the first channels of the queue.
int writeAll (OutputFifo& fifo, const std::vector<float>& source, int n, int channels = 2)
{
    const float* sources[] = { source.data(), source.data() };
    return fifo.write (sources, channels, n);
}

void provisionAll (OutputFifo& fifo)
{
    while (fifo.provisionAhead())
    {
    }
}
} // namespace

//==============================================================================
// Writes and reads cross segment boundaries many times; the samples come out in order, the
// capacity doubles exactly as a ring would, and the audio-thread calls never allocate.
TEST (OutputFifo, KeepsOrderAcrossSegmentsAndDoublesWithoutAllocating)
{
    OutputFifo fifo (16);
    fifo.setSize (2, 100, 800, true);
    EXPECT_EQ (fifo.getCapacity(), 100);
    EXPECT_TRUE (fifo.isGrowable());

    int written = 0, readBack = 0;
    std::vector<int> capacities;
    std::vector<float> out (64);

    // Queue grows by 23 per round (37 in, 14 out), so it has to double three times.
    for (int round = 0; round < 34; ++round)
    {
        provisionAll (fifo); // the background thread's job
        const std::vector<float> in[2] = { ramp (written, 37), ramp (written + 1000, 37) };

        AllocationCounter counter;

        const float* sources[] = { in[0].data(), in[1].data() };
        EXPECT_EQ (fifo.write (sources, 2, 37), 37);

        written += 37;

        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ (fifo.read (ch, out.data(), 14), 14);

            for (int i = 0; i < 14; ++i)
                ASSERT_EQ (out[(size_t) i], (float) (readBack + i + 1000 * ch)) << round;
        }

        readBack += 14;
        EXPECT_EQ (counter.count(), 0u);

        if (capacities.empty() || capacities.back() != fifo.getCapacity())
            capacities.push_back (fifo.getCapacity());

        EXPECT_EQ (fifo.getCount (0), written - readBack);
        EXPECT_EQ (fifo.getCount (1), written - readBack);
    }

    EXPECT_EQ (capacities, (std::vector<int> { 100, 200, 400, 800 }));
    EXPECT_FALSE (fifo.isGrowable());

    // Peek copies without consuming, across segment boundaries.
    std::vector<float> peeked (40);
    EXPECT_EQ (fifo.peek (1, peeked.data(), 40), 40);
    EXPECT_EQ (fifo.read (1, out.data(), 40), 40);

    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (peeked[(size_t) i], out[(size_t) i]);

    // Reset empties but keeps the grown capacity; setSize returns to the initial one.
    fifo.reset();
    EXPECT_EQ (fifo.getCount (0), 0);
    EXPECT_EQ (fifo.getCapacity(), 800);
    fifo.setSize (2, 100, 800, true);
    EXPECT_EQ (fifo.getCapacity(), 100);
}

// Storage follows the queued audio, not the capacity: after setSize only the lead is there, the
// audio-thread calls never make or release storage themselves, provisionAhead() keeps the lead
// ahead of the write position, and what a reset or a played-out queue gives back is released,
// but for a couple of segments kept for reuse.
TEST (OutputFifo, StorageFollowsTheQueuedAudioNotTheCapacity)
{
    const size_t segmentBytes = 16 * sizeof (float);
    const size_t leadOnly = 2 * 4 * segmentBytes;          // four segments per channel
    const size_t afterEmptying = 2 * (4 + 2) * segmentBytes;

    std::vector<float> sink (4000);

    struct Case { const char* name; std::function<void (OutputFifo&)> empty; };
    const Case cases[] = {
        { "reset", [] (OutputFifo& f) { f.reset(); } },
        { "played out", [&sink] (OutputFifo& f) { for (int ch = 0; ch < 2; ++ch) f.read (ch, sink.data(), 4000); } },
        { "discarded", [] (OutputFifo& f) { for (int ch = 0; ch < 2; ++ch) f.discard (ch, f.getCount (ch)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputFifo fifo (16);
        fifo.setLeadSamples (64);
        fifo.setSize (2, 1000, 8000, true);
        EXPECT_EQ (fifo.getResidentBytes(), leadOnly);
        EXPECT_EQ (fifo.getStorageAvailable (0), 64);

        // Without provisioning a write gets the lead and no more.
        const auto in = ramp (0, 100);
        EXPECT_EQ (writeAll (fifo, in, 100), 64);
        EXPECT_EQ (fifo.getLeadDrops(), 36);
        EXPECT_EQ (fifo.getResidentBytes(), leadOnly);
        provisionAll (fifo);
        EXPECT_EQ (fifo.getStorageAvailable (0), 64);

        // Grown past the initial capacity with provisioning between blocks: the queued audio
        // plus the lead, whatever the capacity.
        for (int block = 0; block < 60; ++block)
        {
            ASSERT_EQ (writeAll (fifo, in, 50), 50) << block;

            provisionAll (fifo);
        }

        ASSERT_EQ (fifo.getCount (0), 3064);
        EXPECT_EQ (fifo.getCapacity(), 4000);
        const size_t grown = fifo.getResidentBytes();
        EXPECT_EQ (grown, 2 * (3064 / 16 + 1 + 4) * segmentBytes);

        AllocationCounter counter;
        c.empty (fifo);
        EXPECT_EQ (counter.count(), 0u);
        EXPECT_EQ (fifo.getCount (0), 0);
        EXPECT_EQ (fifo.getResidentBytes(), grown);   // given back, released off the audio thread

        provisionAll (fifo);
        EXPECT_EQ (fifo.getResidentBytes(), afterEmptying);
        EXPECT_EQ (fifo.getStorageAvailable (1), 6 * 16);
    }
}

// The background thread does the same on its own: it restores the lead as the writer uses it up
// and releases what a reset gives back.
TEST (OutputFifo, BackgroundProvisionerKeepsTheLeadAndReleasesWhatComesBack)
{
    OutputFifo fifo (64);
    fifo.setLeadSamples (256);
    fifo.setSize (1, 1000, 64000, true);
    FifoProvisioner provisioner (fifo);
    provisioner.start();

    auto waitFor = [] (const std::function<bool()>& done)
    {
        for (int waited = 0; waited < 10000 && ! done(); waited += 5)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        return done();
    };

    const auto in = ramp (0, 200);
    int queued = 0;

    for (int block = 0; block < 100; ++block)
    {
        ASSERT_TRUE (waitFor ([&] { return fifo.getStorageAvailable (0) >= 256; })) << block;
        queued += writeAll (fifo, in, 200, 1);
    }

    EXPECT_EQ (queued, 20000);
    EXPECT_GE (fifo.getResidentBytes(), (size_t) 20000 * sizeof (float));

    fifo.reset();
    EXPECT_TRUE (waitFor ([&] { return fifo.getResidentBytes() <= (size_t) (4 + 2) * 64 * sizeof (float); }));
    provisioner.stop();
}

// Full at the maximum: the write is dropped and the queue marks itself overflowed, queued audio
// still plays out, and only a reset takes new audio again.
TEST (OutputFifo, OverflowDropsNewAudioUntilReset)
{
    struct Case { int initial; int maximum; bool growable; int firstWrite; int secondWrite; int queuedAfterSecond; };
    const Case cases[] = {
        { 50, 50, false, 40, 20, 40 },   // no room for the block: dropped whole
        { 32, 64, true, 20, 60, 64 },    // grows to the maximum, then the part that fits is kept
    };

    for (const auto& c : cases)
    {
        OutputFifo fifo (16);
        fifo.setSize (1, c.initial, c.maximum, c.growable);
        provisionAll (fifo);
        const auto in = ramp (0, 100);

        writeAll (fifo, in, c.firstWrite, 1);
        provisionAll (fifo);
        writeAll (fifo, in, c.secondWrite, 1);
        EXPECT_EQ (fifo.getCount (0), c.queuedAfterSecond);

        // The next write finds the queue full (or already overflowed) and is dropped.
        EXPECT_EQ (writeAll (fifo, in, 1, 1), 0);
        EXPECT_TRUE (fifo.isOverflowed());

        std::vector<float> out (100);
        EXPECT_EQ (fifo.read (0, out.data(), 100), c.queuedAfterSecond);
        EXPECT_EQ (writeAll (fifo, in, 1, 1), 0);

        fifo.reset();
        EXPECT_FALSE (fifo.isOverflowed());
        EXPECT_EQ (writeAll (fifo, in, 10, 1), 10);
        EXPECT_EQ (fifo.getLeadDrops(), 0);   // flagged as overflow, not counted as a lead drop
    }
}

// When one channel has less storage ready than another (the background thread topped up one and
// not yet the other), every channel takes what the shortest can hold and the rest is counted.
TEST (OutputFifo, ChannelsTakeTheSameAmountWhenOneRunsShortAndTheRestIsCounted)
{
    OutputFifo fifo (16);
    fifo.setLeadSamples (64);
    fifo.setSize (2, 1000, 1000, false);
    const auto left = ramp (0, 200), right = ramp (1000, 200);

    auto writeFrom = [&] (int start, int n)
    {
        const float* sources[] = { left.data() + start, right.data() + start };
        return fifo.write (sources, 2, n);
    };

    ASSERT_EQ (writeFrom (0, 48), 48);

    // Channel 0 plays two segments and may reuse them at once; channel 1 has one segment left.
    std::vector<float> out (64);
    fifo.read (0, out.data(), 32);
    ASSERT_EQ (fifo.getStorageAvailable (0), 48);
    ASSERT_EQ (fifo.getStorageAvailable (1), 16);

    AllocationCounter counter;
    EXPECT_EQ (writeFrom (48, 40), 16);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (fifo.getLeadDrops(), 24);
    EXPECT_EQ (fifo.getCount (0), 32);
    EXPECT_EQ (fifo.getCount (1), 64);

    // Both channels end with the same frames: 32 to 63.
    fifo.discard (1, 32);

    for (int ch = 0; ch < 2; ++ch)
    {
        ASSERT_EQ (fifo.read (ch, out.data(), 64), 32);

        for (int i = 0; i < 32; ++i)
            EXPECT_EQ (out[(size_t) i], (float) (32 + i + 1000 * ch)) << ch;
    }

    // With nothing ready in either channel the whole write is counted.
    provisionAll (fifo);
    ASSERT_EQ (writeFrom (0, 96), 96);   // two spares and the lead
    EXPECT_EQ (writeFrom (96, 10), 0);
    EXPECT_EQ (fifo.getLeadDrops(), 34);

    provisionAll (fifo);
    EXPECT_EQ (writeFrom (96, 10), 10);
    EXPECT_EQ (fifo.getLeadDrops(), 34);
}

// Offline the writer makes the storage its lead lacks: with no provisioning at all every write is
// queued whole and in order on every channel, nothing is counted as dropped, what was played and
// given back is taken again before anything new is made, and a full queue still overflows.
TEST (OutputFifo, AWriterThatMakesStorageNeverRunsShort)
{
    OutputFifo fifo (16);
    fifo.setLeadSamples (64);
    fifo.setSize (2, 1000, 2000, true);
    fifo.setWriterMakesStorage (true);
    const auto left = ramp (0, 2500), right = ramp (10000, 2500);

    auto writeFrom = [&] (int start, int n)
    {
        const float* sources[] = { left.data() + start, right.data() + start };
        return fifo.write (sources, 2, n);
    };

    std::vector<float> out (900);
    size_t made = 0;

    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass);

        for (int start = 0; start < 900; start += 100)
            ASSERT_EQ (writeFrom (start, 100), 100) << start;

        EXPECT_EQ (fifo.getLeadDrops(), 0);

        if (pass == 0)
            made = fifo.getResidentBytes();
        else
            EXPECT_EQ (fifo.getResidentBytes(), made);   // the given-back segments, nothing new

        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ (fifo.read (ch, out.data(), 900), 900);

            for (int i = 0; i < 900; ++i)
                ASSERT_EQ (out[(size_t) i], (float) (i + 10000 * ch)) << ch << " " << i;
        }
    }

    ASSERT_EQ (writeFrom (0, 900), 900);
    EXPECT_EQ (writeFrom (0, 1200), 1100);   // grown to the maximum, the part that fits kept
    EXPECT_EQ (writeFrom (0, 1), 0);
    EXPECT_TRUE (fifo.isOverflowed());
    EXPECT_EQ (fifo.getLeadDrops(), 0);
}

// Offline a write makes storage for itself and a whole lead after it, as far as the maximum
// capacity allows, and no more: one write into an empty queue leaves exactly those segments
// resident, however large the capacity, and the lead ready for real time.
TEST (OutputFifo, AnOfflineWriteMakesItsOwnStorageAndTheLeadOnly)
{
    struct Row { int initial; int maximum; bool growable; int write; int segments; int ready; };

    // 16-sample segments, a lead of 64: (write + 64) / 16 segments a channel, rounded up.
    const Row rows[] = {
        { 1000, 64000, true, 10, 5, 64 },
        { 1000, 64000, true, 100, 11, 64 },
        { 1000, 64000, true, 1000, 67, 64 },
        { 1000, 64000, true, 5000, 317, 64 },   // grown on the way
        { 200, 200, false, 200, 14, 24 },       // the maximum holds the write and part of the lead
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.write);
        OutputFifo fifo (16);
        fifo.setLeadSamples (64);
        fifo.setSize (2, row.initial, row.maximum, row.growable);
        fifo.setWriterMakesStorage (true);
        const auto in = ramp (0, row.write);

        ASSERT_EQ (writeAll (fifo, in, row.write), row.write);
        EXPECT_EQ (fifo.getResidentBytes(), 2 * (size_t) row.segments * 16 * sizeof (float));
        EXPECT_GE (fifo.getStorageAvailable (0), row.ready);
        EXPECT_GE (fifo.getStorageAvailable (1), row.ready);
        EXPECT_EQ (fifo.getLeadDrops(), 0);
    }
}

// A large release goes back in batches no larger than asked, and the lead is refilled from what
// was given back before anything new is made.
TEST (OutputFifo, ReleasesInBoundedBatchesAndRefillsFromWhatCameBack)
{
    const size_t segmentBytes = 16 * sizeof (float);
    OutputFifo fifo (16);
    fifo.setLeadSamples (32);
    fifo.setSize (2, 4000, 4000, false);
    const auto in = ramp (0, 100);

    for (int block = 0; block < 50; ++block)
    {
        ASSERT_EQ (writeAll (fifo, in, 32), 32);
        provisionAll (fifo);
    }

    fifo.reset();   // 100 segments a channel given back, two of them kept as spares
    const size_t given = fifo.getResidentBytes();

    EXPECT_TRUE (fifo.releaseReturned (8));
    EXPECT_EQ (fifo.getResidentBytes(), given - 8 * segmentBytes);

    // Spares and lead used up: the refill takes given-back segments, one per channel and call.
    ASSERT_EQ (writeAll (fifo, in, 64), 64);
    ASSERT_EQ (fifo.getStorageAvailable (0), 0);
    EXPECT_TRUE (fifo.refillLead());
    EXPECT_EQ (fifo.getStorageAvailable (0), 16);
    EXPECT_EQ (fifo.getStorageAvailable (1), 16);
    EXPECT_TRUE (fifo.refillLead());
    EXPECT_FALSE (fifo.refillLead());
    EXPECT_EQ (fifo.getResidentBytes(), given - 8 * segmentBytes);

    int batches = 1;

    while (fifo.releaseReturned (8))
        ++batches;

    EXPECT_EQ (batches, (2 * 98 - 8 - 4) / 8);
    EXPECT_EQ (fifo.getResidentBytes(), 2 * (4 + 2) * segmentBytes);   // queued, and the lead
    EXPECT_EQ (fifo.getLeadDrops(), 0);
}

// A pass of the background thread tops every lead up, then gives back one batch per queue while its
// time lasts; the next pass goes on with the queue after the last one served. A long release thus
// never holds up another queue.
TEST (FifoProvisioner, APassStopsReleasingWhenItsTimeIsUp)
{
    std::vector<std::unique_ptr<OutputFifo>> owned;
    juce::Array<OutputFifo*> fifos;
    const auto in = ramp (0, 100);

    for (int k = 0; k < 3; ++k)
    {
        owned.push_back (std::make_unique<OutputFifo> (16));
        auto& fifo = *owned.back();
        fifo.setLeadSamples (32);
        fifo.setSize (2, 4000, 4000, false);

        for (int block = 0; block < 50; ++block)
        {
            writeAll (fifo, in, 32);
            provisionAll (fifo);
        }

        fifo.reset();   // plenty given back
        fifos.add (&fifo);
    }

    auto resident = [&]
    {
        std::vector<size_t> bytes;

        for (auto* f : fifos)
            bytes.push_back (f->getResidentBytes());

        return bytes;
    };

    // Every look at the clock finds 2.5 ms gone: each pass has time for one queue's batch.
    double now = 0.0;
    auto clock = [&] { const double t = now; now += 2.5; return t; };
    auto never = [] { return false; };
    const size_t batchBytes = FifoProvisioner::releaseBatch * 16 * sizeof (float);
    int next = 0;

    for (int pass = 0; pass < 4; ++pass)
    {
        const auto before = resident();
        ASSERT_TRUE (FifoProvisioner::servePass (fifos, next, clock, never));
        const auto after = resident();
        const int served = pass % 3;

        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (after[(size_t) k], before[(size_t) k] - (k == served ? batchBytes : 0)) << "pass " << pass << ", queue " << k;

        EXPECT_EQ (next, (served + 1) % 3);
    }
}

// Offline the writer takes given-back storage and makes new storage while the real background
// thread refills the lead and releases from the same store. The storage lock keeps them apart:
// no segment is handed out twice or released while queued, so every sample comes back in order,
// and once everything is given back the storage left is the lead and the kept spares. The queue
// swings between empty and 250 segments, so there is always storage given back for both to take.
TEST (FifoProvisioner, AWriterMakingStorageBesideTheBackgroundThreadKeepsEverySample)
{
    OutputFifo fifo (16);
    fifo.setLeadSamples (32);
    fifo.setSize (2, 1 << 14, 1 << 14, false);
    fifo.setWriterMakesStorage (true);
    FifoProvisioner provisioner (fifo);
    provisioner.start();

    const int pattern = 1 << 20;   // exact in a float
    std::vector<float> left (1000), right (1000), out (1000);
    int written = 0, readBack = 0;

    auto write = [&] (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = (float) ((written + i) % pattern);
            right[(size_t) i] = (float) (pattern + (written + i) % pattern);
        }

        const float* sources[] = { left.data(), right.data() };
        ASSERT_EQ (fifo.write (sources, 2, n), n);
        written += n;
    };

    auto read = [&] (int n)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ (fifo.read (ch, out.data(), n), n);

            for (int i = 0; i < n; ++i)
                ASSERT_EQ (out[(size_t) i], (float) (ch * pattern + (readBack + i) % pattern)) << readBack + i;
        }

        readBack += n;
    };

    for (int round = 0; round < 5000; ++round)
    {
        for (int k = 0; k < 5; ++k)
        {
            write (1000);
            read (200);
        }

        for (int k = 0; k < 5; ++k)
        {
            write (200);
            read (1000);
        }

        if (HasFatalFailure())
            return;
    }

    EXPECT_EQ (fifo.getLeadDrops(), 0);

    // Two spares and a lead of two segments a channel stay.
    fifo.reset();
    const size_t kept = 2 * 4 * 16 * sizeof (float);

    for (int waited = 0; waited < 20000 && fifo.getResidentBytes() != kept; waited += 5)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    EXPECT_EQ (fifo.getResidentBytes(), kept);
    provisioner.stop();
}

//==============================================================================
TEST (BacklogQueue, SegmentsFollowRatioChangesAndConsumeWholeSegmentsFirst)
{
    BacklogQueue backlog;
    backlog.push (1024, 1024, 512, 2.0f);
    backlog.push (1024, 1024, 512, 2.0f);
    backlog.push (724, 724, 512, 1.4142135f);
    backlog.push (0, 724, 512, 3.0f);   // nothing added
    backlog.push (10, 0, 512, 3.0f);    // nothing produced

    ASSERT_EQ (backlog.getNumSegments(), 2);
    EXPECT_EQ (backlog.getSegment (0).samples, 2048);
    EXPECT_DOUBLE_EQ (backlog.getSegment (0).inputSamples, 1024.0);
    EXPECT_EQ (backlog.getTotalSamples(), 2772);
    EXPECT_DOUBLE_EQ (backlog.getTotalInputSamples(), 1536.0);

    // Part of a block that did not fit: 100 of 1024 produced count for 50 input samples.
    backlog.push (100, 1024, 512, 1.4142135f);
    EXPECT_DOUBLE_EQ (backlog.getTotalInputSamples(), 1536.0 + 50.0);

    backlog.consume (2048 + 100);
    ASSERT_EQ (backlog.getNumSegments(), 1);
    EXPECT_EQ (backlog.getTotalSamples(), 724);
    EXPECT_NEAR (backlog.getTotalInputSamples(), 562.0 * 724.0 / 824.0, 1.0e-9);

    backlog.consume (5000);
    EXPECT_EQ (backlog.getNumSegments(), 0);
    EXPECT_EQ (backlog.getTotalSamples(), 0);
    EXPECT_EQ (backlog.getTotalInputSamples(), 0.0);
}

TEST (BacklogQueue, MergesIntoTheLastSegmentWhenFullAndTreatsNaNAsNew)
{
    BacklogQueue backlog;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    backlog.push (10, 10, 5, nan);
    backlog.push (10, 10, 5, nan);
    EXPECT_EQ (backlog.getNumSegments(), 2);

    backlog.clear();

    for (int i = 0; i < BacklogQueue::capacity; ++i)
        backlog.push (10, 10, 5, 1.0f + (float) (i % 2));

    ASSERT_EQ (backlog.getNumSegments(), 1024);
    backlog.push (10, 10, 5, 1.75f);
    EXPECT_EQ (backlog.getNumSegments(), 1024);
    EXPECT_EQ (backlog.getSegment (1023).samples, 20);
    EXPECT_EQ (backlog.getSegment (1023).ratio, 1.75f);
    EXPECT_EQ (backlog.getTotalSamples(), 10250);
}

//==============================================================================
TEST (MessageThreadQueue, DrainsInOrderAndSwallowsExceptions)
{
    MessageThreadQueue queue;
    std::vector<int> ran;

    queue.drain();
    EXPECT_EQ (queue.getPendingCount(), 0);

    EXPECT_TRUE (queue.push ([&ran] { ran.push_back (1); }));
    EXPECT_TRUE (queue.push ([] { throw std::runtime_error ("callable failed"); }));
    EXPECT_TRUE (queue.push ([&ran] { ran.push_back (3); }));
    EXPECT_EQ (queue.getPendingCount(), 3);

    queue.drain();
    EXPECT_EQ (ran, (std::vector<int> { 1, 3 }));
    EXPECT_EQ (queue.getPendingCount(), 0);
}

TEST (MessageThreadQueue, PendingCountWrapsAndTheRingHolds127)
{
    MessageThreadQueue queue;
    int runs = 0;

    for (int i = 0; i < 120; ++i)
        queue.push ([&runs] { ++runs; });

    queue.drain();

    for (int i = 0; i < 13; ++i)
        queue.push ([&runs] { ++runs; });

    EXPECT_EQ (queue.getPendingCount(), 13); // read index 120, write index 5

    for (int i = 13; i < 127; ++i)
        EXPECT_TRUE (queue.push ([&runs] { ++runs; }));

    EXPECT_FALSE (queue.push ([&runs] { ++runs; }));
    EXPECT_EQ (queue.getPendingCount(), 127);
    queue.drain();
    EXPECT_EQ (runs, 120 + 127);
}

TEST (MessageThreadQueue, DiscardDestroysEachCallableOnceWithoutRunningIt)
{
    struct Counts { int runs = 0; int destroyed = 0; };

    struct Tracked
    {
        explicit Tracked (Counts& c) : counts (&c) {}
        Tracked (Tracked&& other) noexcept : counts (other.counts) { other.counts = nullptr; }
        Tracked (const Tracked&) = delete;
        ~Tracked() { if (counts != nullptr) ++counts->destroyed; }
        void operator()() { ++counts->runs; }
        Counts* counts;
    };

    Counts counts;
    {
        MessageThreadQueue queue;
        queue.push (Tracked (counts));
        queue.push (Tracked (counts));
        queue.discard();
        EXPECT_EQ (counts.destroyed, 2);
        EXPECT_EQ (queue.getPendingCount(), 0);

        queue.push (Tracked (counts)); // left for the queue's destructor
    }

    EXPECT_EQ (counts.runs, 0);
    EXPECT_EQ (counts.destroyed, 3);
}
