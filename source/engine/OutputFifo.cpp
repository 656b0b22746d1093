/*
 * Implements the segmented output queue: each channel's samples live in a chain of page-backed
 * segments that write appends to and read consumes. Played segments pass through a small spare
 * stack and the returned ring to the background thread, which frees them or hands segments back
 * through the ready ring as the lead. setSize must run first, since it builds the per-channel
 * tables. refillStep, releaseStep and makeStorage run under the storage lock, so allocating,
 * freeing and the allocated counts stay with one thread at a time. Capacity, growth and overflow
 * are a sample limit checked in write, apart from storage.
 */
#include "OutputFifo.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#else
 #include <sys/mman.h>
#endif

namespace
{
// Segments are whole pages from the system rather than heap blocks, so that a released segment
// goes straight back instead of staying in the allocator. The pages are made resident here, so
// the audio thread never meets a first-touch fault.
float* allocateSegment (size_t bytes) noexcept
{
#if JUCE_WINDOWS
    void* p = VirtualAlloc (nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    // Committed pages still fault on first touch, so the loop below touches them.
    const bool resident = false;
#else
   #ifdef MAP_POPULATE
    // MAP_POPULATE asks the kernel to fault the pages in when mapping; without it the touch loop
    // below does so.
    const int populate = MAP_POPULATE;
   #else
    const int populate = 0;
   #endif
    void* p = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    const bool resident = populate != 0;

    // mmap reports failure as MAP_FAILED, not null; turning it into null gives callers one failure
    // value.
    if (p == MAP_FAILED)
        p = nullptr;
#endif

    // One byte written per 4096-byte page makes each page resident: a 65536-float segment is
    // 262144 bytes, so 64 writes. The volatile cast keeps the stores from being dropped.
    if (p != nullptr && ! resident)
        for (size_t i = 0; i < bytes; i += 4096)
            static_cast<volatile char*> (p)[i] = 0;

    return static_cast<float*> (p);
}

void releaseSegment (float* segment, size_t bytes) noexcept
{
#if JUCE_WINDOWS
    juce::ignoreUnused (bytes);
    // bytes must match what allocateSegment was given: munmap needs the length, while MEM_RELEASE
    // takes size 0 and frees the whole reservation.
    VirtualFree (segment, 0, MEM_RELEASE);
#else
    munmap (segment, bytes);
#endif
}
} // namespace

//==============================================================================
void OutputFifo::SegmentRing::allocate (int capacity)
{
    // One slot more than the capacity, because push refuses when the next tail would meet head:
    // capacity 2 gives 3 slots holding 2. A capacity of 0 or less still holds 1.
    slots.assign ((size_t) juce::jmax (1, capacity) + 1, nullptr);
    head.store (0);
    tail.store (0);
}

bool OutputFifo::SegmentRing::push (float* segment) noexcept
{
    const int size = (int) slots.size();

    if (size == 0)
        return false;

    const int t = tail.load (std::memory_order_relaxed);
    const int next = (t + 1) % size;

    // The acquire pairs with pop's release of head, so the slot being overwritten is no longer
    // being read.
    if (next == head.load (std::memory_order_acquire))
        return false;

    slots[(size_t) t] = segment;
    // The release makes the stored pointer visible before the consumer can see the new tail.
    tail.store (next, std::memory_order_release);
    return true;
}

float* OutputFifo::SegmentRing::pop() noexcept
{
    const int h = head.load (std::memory_order_relaxed);

    if (h == tail.load (std::memory_order_acquire))
        return nullptr;

    float* segment = slots[(size_t) h];
    head.store ((h + 1) % (int) slots.size(), std::memory_order_release);
    return segment;
}

int OutputFifo::SegmentRing::size() const noexcept
{
    const int n = tail.load (std::memory_order_acquire) - head.load (std::memory_order_acquire);
    // Indices wrap, so a negative difference adds the slot count: with 3 slots, tail 0 and head 2
    // means 1 queued.
    return n < 0 ? n + (int) slots.size() : n;
}

//==============================================================================
OutputFifo::OutputFifo (int samplesPerSegment)
    : segmentSamples (juce::jmax (1, samplesPerSegment))
{
}

OutputFifo::~OutputFifo()
{
    // Waits out any provisioning call holding the lock before the segments and tables are freed.
    const juce::ScopedLock sl (storageLock);
    releaseStorage();
}

// Rounds up and adds one: with 65536-sample segments, 100000 samples give 2 + 1 = 3 segments, and
// 0 samples still gives 1.
int OutputFifo::segmentsFor (int samples) const noexcept
{
    // A partly played first segment and a partly written last one need one segment on top.
    return (int) (((juce::int64) juce::jmax (0, samples) + segmentSamples - 1) / segmentSamples) + 1;
}

size_t OutputFifo::getResidentBytes() const noexcept
{
    return (size_t) residentSegments.load (std::memory_order_relaxed) * (size_t) segmentSamples * sizeof (float);
}

// Caller holds the storage lock. Frees every segment a channel can hold, in the chain, on the
// spare stack and in both rings, then takes the channel's allocated count off the shared total.
void OutputFifo::releaseStorage()
{
    const size_t bytes = sizeof (float) * (size_t) segmentSamples;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& c = channels[(size_t) ch];

        for (int k = 0; k < c.chainLength; ++k)
            releaseSegment (c.chain[(size_t) ((c.chainStart + k) % maxSegments)], bytes);

        for (int k = 0; k < c.spareCount; ++k)
            releaseSegment (c.spare[(size_t) k], bytes);

        for (auto* ring : { &c.ready, &c.returned })
            while (float* segment = ring->pop())
                releaseSegment (segment, bytes);

        residentSegments.fetch_sub (c.allocated);
    }

    // With numChannels 0, every per-channel loop and accessor does nothing until the tables are
    // rebuilt.
    channels.reset();
    numChannels = 0;
    maxSegments = 0;
}

void OutputFifo::setSize (int newChannels, int newInitial, int newMaximum, bool shouldGrow)
{
    newChannels = juce::jmax (0, newChannels);
    newInitial = juce::jmax (0, newInitial);
    // The maximum is never below the initial capacity.
    newMaximum = juce::jmax (newInitial, newMaximum);

    growable = shouldGrow;
    growableInitially = shouldGrow;
    dropWhenFull = true;
    overflowed = false;

    const int newMaxSegments = segmentsFor (newMaximum);
    const int leadSegments = (int) (((juce::int64) leadSamples + segmentSamples - 1) / segmentSamples);
    // The lead rounds up to whole segments, is at least 2 and at most the chain's length: the
    // default 131072-sample lead is 2 segments of 65536.
    const int newReadyTarget = juce::jmin (newMaxSegments, juce::jmax (2, leadSegments));

    initialCapacity = newInitial;
    maximumCapacity = newMaximum;
    capacity = newInitial;

    {
        const juce::ScopedLock sl (storageLock);

        // The tables are rebuilt only when their shape changes; otherwise the existing segments
        // stay and reset recycles them.
        if (newChannels != numChannels || newMaxSegments != maxSegments || newReadyTarget != readyTarget)
        {
            releaseStorage();

            numChannels = newChannels;
            maxSegments = newMaxSegments;
            readyTarget = newReadyTarget;
            // The spare stack and the returned ring are sized to this limit, so giveBack and
            // makeStorage always find room: e.g. 3 + 2 + 2 = 7.
            segmentLimit = maxSegments + readyTarget + keptSpares;
            channels.reset (numChannels > 0 ? new Channel[(size_t) numChannels] : nullptr);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto& c = channels[(size_t) ch];
                c.chain.assign ((size_t) maxSegments, nullptr);
                c.spare.assign ((size_t) segmentLimit, nullptr);
                c.ready.allocate (readyTarget);
                c.returned.allocate (segmentLimit);
            }
        }
    }

    reset();

    // The first blocks need their storage now, not when the background thread next comes round.
    const juce::ScopedLock sl (storageLock);

    // Each pass adds at most one segment per channel; it ends once every ready ring is at its
    // target, or an allocation fails.
    while (refillStep())
    {
    }
}

void OutputFifo::reset() noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& c = channels[(size_t) ch];
        recycleAll (c);
        c.count = 0;

        // Spares beyond keptSpares go to the background thread to free; if the returned ring is
        // full the rest stay on the stack.
        while (c.spareCount > keptSpares && c.returned.push (c.spare[(size_t) c.spareCount - 1]))
            --c.spareCount;
    }

    growable = growableInitially;
    overflowed = false;
}

bool OutputFifo::grow() noexcept
{
    // Doubled in 64 bits so it cannot overflow: 48000 with a maximum of 100000 becomes 96000, then
    // 100000, then growth turns off. A capacity of 0 stays 0 and turns growth off at once.
    const int newCapacity = (int) juce::jmin ((juce::int64) maximumCapacity, 2 * (juce::int64) capacity);

    if (newCapacity == capacity)
    {
        growable = false;
        return false;
    }

    capacity = newCapacity;

    if (capacity == maximumCapacity)
        growable = false;

    return true;
}

float* OutputFifo::takeSegment (Channel& c) noexcept
{
    // Spares first, newest first; null only when both the stack and the ready ring are empty.
    if (c.spareCount > 0)
        return c.spare[(size_t) --c.spareCount];

    return c.ready.pop();
}

void OutputFifo::giveBack (Channel& c, float* segment) noexcept
{
    // The spare stack has room for every segment the channel can own, should the ring be full.
    if (c.spareCount < keptSpares || ! c.returned.push (segment))
        c.spare[(size_t) c.spareCount++] = segment;
}

void OutputFifo::recycleHead (Channel& c) noexcept
{
    giveBack (c, c.chain[(size_t) c.chainStart]);
    c.chain[(size_t) c.chainStart] = nullptr;
    c.chainStart = (c.chainStart + 1) % maxSegments;
    --c.chainLength;
    // The next head segment is read from its start.
    c.readOffset = 0;
}

void OutputFifo::recycleAll (Channel& c) noexcept
{
    while (c.chainLength > 0)
        recycleHead (c);

    // An empty chain restarts at index 0, so the next write takes a fresh segment at offset 0.
    c.chainStart = 0;
    c.readOffset = 0;
    c.writeOffset = 0;
}

// Samples the channel can take without waiting: room in the last segment plus the unused segments.
int OutputFifo::storageFor (const Channel& c) const noexcept
{
    const int tailRoom = c.chainLength > 0 ? segmentSamples - c.writeOffset : 0;
    // Unused segments are capped by the chain slots left. With 65536-sample segments, writeOffset
    // 60000, 1 spare, 2 ready and maxSegments 3: 5536 + 2 × 65536 = 136608.
    const int unused = juce::jmin (c.spareCount + c.ready.size(), maxSegments - c.chainLength);
    return (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(),
                             (juce::int64) tailRoom + (juce::int64) unused * segmentSamples);
}

int OutputFifo::getStorageAvailable (int channel) const noexcept
{
    return (channel >= 0 && channel < numChannels) ? storageFor (channels[(size_t) channel]) : 0;
}

int OutputFifo::getCount (int channel) const noexcept
{
    return (channel >= 0 && channel < numChannels) ? channels[(size_t) channel].count : 0;
}

int OutputFifo::write (const float* const* sources, int channelsToWrite, int n) noexcept
{
    channelsToWrite = juce::jmin (channelsToWrite, numChannels);

    // Once overflowed, every write returns 0 until reset clears it.
    if (channelsToWrite <= 0 || n <= 0 || overflowed)
        return 0;

    int queued = 0;

    // The limit is checked against the fullest channel.
    for (int ch = 0; ch < channelsToWrite; ++ch)
        queued = juce::jmax (queued, channels[(size_t) ch].count);

    if (dropWhenFull && ! growable && queued >= capacity)
    {
        overflowed = true;
        return 0;
    }

    if (capacity - queued < n)
    {
        if (growable)
        {
            // Growth stops at the maximum. With capacity 1000, 900 queued and n 500, it grows to
            // 2000 and allowed is 500; if the maximum is 1200, allowed is cut to 300.
            while (capacity < queued + n && grow())
            {
            }
        }
        else if (dropWhenFull)
        {
            overflowed = true;
            return 0;
        }
    }

    // Every channel takes what the one with the least ready storage can hold.
    const int allowed = juce::jmin (capacity - queued, n);
    int leastStorage = std::numeric_limits<int>::max();

    for (int ch = 0; ch < channelsToWrite; ++ch)
        leastStorage = juce::jmin (leastStorage, storageFor (channels[(size_t) ch]));

    // Any shortfall below allowed is counted as lead drops further down.
    int toWrite = juce::jmin (allowed, leastStorage);

    // Offline the writer keeps a whole lead ready after its write as well, so real time starts
    // with one however far the background work fell behind during the render.
    const juce::int64 wanted = (juce::int64) allowed + (juce::int64) readyTarget * segmentSamples;

    // With allowed 4096, readyTarget 2 and 65536-sample segments, the writer wants 135168 samples
    // of storage per channel.
    if (writerMakesStorage && leastStorage < wanted)
    {
        makeStorage (channelsToWrite, wanted);
        // Measured again, since makeStorage can stop at maxSegments, the segment limit or a failed
        // allocation.
        toWrite = allowed;

        for (int ch = 0; ch < channelsToWrite; ++ch)
            toWrite = juce::jmin (toWrite, storageFor (channels[(size_t) ch]));
    }

    if (toWrite < allowed)
        leadDrops.fetch_add (allowed - toWrite, std::memory_order_relaxed);

    for (int ch = 0; ch < channelsToWrite; ++ch)
        append (channels[(size_t) ch], sources[ch], toWrite);

    return toWrite;
}

// n is at most storageFor (c).
void OutputFifo::append (Channel& c, const float* source, int n) noexcept
{
    int written = 0;

    while (written < n)
    {
        if (c.chainLength == 0 || c.writeOffset == segmentSamples)
        {
            float* segment = takeSegment (c);
            // It is never null here, because n is within storageFor, which counts the spares and
            // ready segments.
            jassert (segment != nullptr && c.chainLength < maxSegments);

            c.chain[(size_t) ((c.chainStart + c.chainLength) % maxSegments)] = segment;
            ++c.chainLength;
            c.writeOffset = 0;
        }

        float* tail = c.chain[(size_t) ((c.chainStart + c.chainLength - 1) % maxSegments)];
        // Splits at segment edges: with writeOffset 65000 and 1000 samples left, 536 go here and
        // 464 into the next segment.
        const int k = juce::jmin (n - written, segmentSamples - c.writeOffset);
        std::memcpy (tail + c.writeOffset, source + written, sizeof (float) * (size_t) k);
        c.writeOffset += k;
        written += k;
    }

    c.count += written;
}

int OutputFifo::read (int channel, float* destination, int n) noexcept
{
    if (channel < 0 || channel >= numChannels || n <= 0)
        return 0;

    auto& c = channels[(size_t) channel];
    // At most what is queued.
    const int m = juce::jmin (c.count, n);
    int done = 0;

    while (done < m)
    {
        const float* head = c.chain[(size_t) c.chainStart];
        const int k = juce::jmin (m - done, segmentSamples - c.readOffset);
        // A null destination only advances the read position, which is how discard works.
        if (destination != nullptr)
            std::memcpy (destination + done, head + c.readOffset, sizeof (float) * (size_t) k);

        c.readOffset += k;
        done += k;

        // A fully played segment is given back at once, and readOffset restarts at 0.
        if (c.readOffset == segmentSamples)
            recycleHead (c);
    }

    c.count -= m;

    // Reading the last sample also gives back the partly written tail, so the next write starts a
    // fresh segment.
    if (c.count == 0)
        recycleAll (c);

    return m;
}

int OutputFifo::peek (int channel, float* destination, int n) const noexcept
{
    if (channel < 0 || channel >= numChannels || n <= 0)
        return 0;

    const auto& c = channels[(size_t) channel];
    const int m = juce::jmin (c.count, n);
    int done = 0;
    // Works on copies of the chain position, so the channel is left unchanged; destination is
    // always written.
    int segment = c.chainStart;
    int offset = c.readOffset;

    while (done < m)
    {
        const int k = juce::jmin (m - done, segmentSamples - offset);
        std::memcpy (destination + done, c.chain[(size_t) segment] + offset, sizeof (float) * (size_t) k);
        done += k;
        offset = 0;
        segment = (segment + 1) % maxSegments;
    }

    return m;
}

bool OutputFifo::refillLead()
{
    const juce::ScopedLock sl (storageLock);
    return refillStep();
}

bool OutputFifo::releaseReturned (int batch)
{
    const juce::ScopedLock sl (storageLock);
    return releaseStep (batch);
}

bool OutputFifo::provisionAhead()
{
    const juce::ScopedLock sl (storageLock);
    const bool refilled = refillStep();
    // 16 releases per channel per call: with 2 channels, up to 32.
    const bool released = releaseStep (releasesPerStep * numChannels);
    return refilled || released;
}

// Storage lock held. One segment per channel below its lead: a given-back one, else a new one.
bool OutputFifo::refillStep()
{
    bool added = false;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& c = channels[(size_t) ch];

        // Channels whose lead is full are skipped.
        if (c.ready.size() >= readyTarget)
            continue;

        // Given-back segments are reused before any new allocation.
        float* segment = c.returned.pop();

        if (segment == nullptr && c.allocated < segmentLimit)
        {
            segment = allocateSegment (sizeof (float) * (size_t) segmentSamples);

            // A failed allocation ends the whole pass, reporting only what the earlier channels
            // got; this also ends setSize's loop.
            if (segment == nullptr)
                return added;

            ++c.allocated;
            residentSegments.fetch_add (1, std::memory_order_relaxed);
        }

        // Null when nothing was given back and the channel is at its limit; that channel gets
        // nothing this pass.
        if (segment != nullptr)
        {
            // Cannot fail: the ring holds readyTarget segments and it was checked to be below
            // that.
            c.ready.push (segment);
            added = true;
        }
    }

    return added;
}

// Writer's thread, offline only: gives each channel storage for the given samples, as far as the
// maximum capacity allows. The segments go straight onto the writer's own spare stack, so the
// ready ring keeps the provisioner as its only producer. They come from what was given back first,
// else new ones; the storage lock keeps the provisioner out meanwhile, so the returned ring still
// has one consumer at a time and the segment counts stay consistent. The spare stack has room for
// every segment the channel can own.
void OutputFifo::makeStorage (int channelsToWrite, juce::int64 samples)
{
    const juce::ScopedLock sl (storageLock);

    for (int ch = 0; ch < channelsToWrite; ++ch)
    {
        auto& c = channels[(size_t) ch];

        // Stops once there is enough storage, or the channel holds maxSegments segments between
        // its chain, spares and ready ring.
        while (storageFor (c) < samples && c.chainLength + c.spareCount + c.ready.size() < maxSegments)
        {
            float* segment = c.returned.pop();

            if (segment == nullptr)
            {
                if (c.allocated >= segmentLimit)
                    break;

                segment = allocateSegment (sizeof (float) * (size_t) segmentSamples);

                if (segment == nullptr)
                    break;

                ++c.allocated;
                residentSegments.fetch_add (1, std::memory_order_relaxed);
            }

            // The spare stack has segmentLimit entries, which covers everything the channel can
            // own.
            c.spare[(size_t) c.spareCount++] = segment;
        }
    }
}

// Storage lock held. Releases given-back segments, the channels in turn, at most batch of them;
// true when some are still waiting.
bool OutputFifo::releaseStep (int batch)
{
    const size_t bytes = sizeof (float) * (size_t) segmentSamples;
    int released = 0;
    // Works round robin, one segment per channel per pass. With batch 3, two in channel 0 and five
    // in channel 1, the first pass frees one from each and the second frees channel 0's last, then
    // returns true for channel 1's four.
    bool waiting = true;

    while (waiting)
    {
        waiting = false;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& c = channels[(size_t) ch];

            if (c.returned.size() == 0)
                continue;

            // Checked only where a segment waits, so a batch that exactly empties the rings still
            // returns false.
            if (released >= batch)
                return true;

            float* segment = c.returned.pop();
            releaseSegment (segment, bytes);
            --c.allocated;
            residentSegments.fetch_sub (1, std::memory_order_relaxed);
            ++released;
            waiting = waiting || c.returned.size() > 0;
        }
    }

    // Every returned ring was emptied within the batch.
    return false;
}
