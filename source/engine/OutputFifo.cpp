#include "OutputFifo.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

OutputFifo::OutputFifo (int samplesPerSegment)
    : segmentSamples (juce::jmax (1, samplesPerSegment))
{
}

OutputFifo::~OutputFifo()
{
    const juce::ScopedLock sl (storageLock);
    releaseStorage();
}

int OutputFifo::segmentsFor (int samples) const noexcept
{
    // A partly played first segment and a partly written last one need one segment on top.
    return (int) (((juce::int64) juce::jmax (0, samples) + segmentSamples - 1) / segmentSamples) + 1;
}

void OutputFifo::releaseStorage()
{
    channels.clear();
    ownedSegments.clear();
    provisioned.store (0);
    provisionTarget.store (0);
}

void OutputFifo::setSize (int newChannels, int newInitial, int newMaximum, bool shouldGrow)
{
    newChannels = juce::jmax (0, newChannels);
    newInitial = juce::jmax (0, newInitial);
    newMaximum = juce::jmax (newInitial, newMaximum);

    growable = shouldGrow;
    growableInitially = shouldGrow;
    dropWhenFull = true;
    overflowed = false;

    const bool sameSize = newChannels == numChannels && newInitial == initialCapacity
                          && newMaximum == maximumCapacity && capacity == newInitial
                          && (int) channels.size() == newChannels;

    if (! sameSize)
    {
        const juce::ScopedLock sl (storageLock);
        releaseStorage();

        numChannels = newChannels;
        initialCapacity = newInitial;
        maximumCapacity = newMaximum;
        capacity = newInitial;
        maxSegments = segmentsFor (newMaximum);

        channels.resize ((size_t) numChannels);

        for (auto& c : channels)
        {
            c.chain.assign ((size_t) maxSegments, nullptr);
            c.spare.assign ((size_t) maxSegments, nullptr);
            c.handoff.assign ((size_t) maxSegments, nullptr);
        }

        const int initialSegments = numChannels > 0 ? segmentsFor (newInitial) : 0;
        ownedSegments.reserve ((size_t) (maxSegments * numChannels));

        for (int k = 0; k < initialSegments; ++k)
        {
            for (auto& c : channels)
            {
                ownedSegments.emplace_back (new float[(size_t) segmentSamples]());
                c.handoff[(size_t) k] = ownedSegments.back().get();
            }
        }

        provisioned.store (initialSegments, std::memory_order_release);
        provisionTarget.store (initialSegments);
    }

    reset();
}

void OutputFifo::reset() noexcept
{
    for (auto& c : channels)
    {
        recycleAll (c);
        c.count = 0;
    }

    growable = growableInitially;
    overflowed = false;
}

bool OutputFifo::grow() noexcept
{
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
    if (c.spareCount > 0)
        return c.spare[(size_t) --c.spareCount];

    if (c.taken < provisioned.load (std::memory_order_acquire))
        return c.handoff[(size_t) c.taken++];

    return nullptr;
}

void OutputFifo::recycleHead (Channel& c) noexcept
{
    c.spare[(size_t) c.spareCount++] = c.chain[(size_t) c.chainStart];
    c.chain[(size_t) c.chainStart] = nullptr;
    c.chainStart = (c.chainStart + 1) % maxSegments;
    --c.chainLength;
    c.readOffset = 0;
}

void OutputFifo::recycleAll (Channel& c) noexcept
{
    while (c.chainLength > 0)
        recycleHead (c);

    c.chainStart = 0;
    c.readOffset = 0;
    c.writeOffset = 0;
}

void OutputFifo::requestStorageFor (int count) noexcept
{
    int wanted = segmentsFor (capacity);

    // Half full and still allowed to double: have the next doubling's storage made in time.
    if (growable && capacity < maximumCapacity && (juce::int64) count * 2 >= capacity)
        wanted = segmentsFor ((int) juce::jmin ((juce::int64) maximumCapacity, 2 * (juce::int64) capacity));

    if (wanted > provisionTarget.load (std::memory_order_relaxed))
        provisionTarget.store (wanted, std::memory_order_relaxed);
}

int OutputFifo::getStorageAvailable (int channel) const noexcept
{
    if (channel < 0 || channel >= numChannels)
        return 0;

    const auto& c = channels[(size_t) channel];
    const int tailRoom = c.chainLength > 0 ? segmentSamples - c.writeOffset : 0;
    const int unused = c.spareCount + juce::jmax (0, provisioned.load (std::memory_order_acquire) - c.taken);
    return (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(),
                             (juce::int64) tailRoom + (juce::int64) unused * segmentSamples);
}

int OutputFifo::getCount (int channel) const noexcept
{
    return (channel >= 0 && channel < numChannels) ? channels[(size_t) channel].count : 0;
}

int OutputFifo::write (int channel, const float* source, int n) noexcept
{
    if (channel < 0 || channel >= numChannels || n <= 0 || overflowed)
        return 0;

    auto& c = channels[(size_t) channel];

    if (dropWhenFull && ! growable && c.count >= capacity)
    {
        overflowed = true;
        return 0;
    }

    if (capacity - c.count < n)
    {
        if (growable)
        {
            while (capacity < c.count + n && grow())
            {
            }
        }
        else if (dropWhenFull)
        {
            overflowed = true;
            return 0;
        }
    }

    const int toWrite = juce::jmin (capacity - c.count, n);
    int written = 0;

    while (written < toWrite)
    {
        if (c.chainLength == 0 || c.writeOffset == segmentSamples)
        {
            if (c.chainLength == maxSegments)
                break;

            float* segment = takeSegment (c);

            // Storage for a doubling not ready yet (or its allocation failed): queue what fits.
            if (segment == nullptr)
                break;

            c.chain[(size_t) ((c.chainStart + c.chainLength) % maxSegments)] = segment;
            ++c.chainLength;
            c.writeOffset = 0;
        }

        float* tail = c.chain[(size_t) ((c.chainStart + c.chainLength - 1) % maxSegments)];
        const int k = juce::jmin (toWrite - written, segmentSamples - c.writeOffset);
        std::memcpy (tail + c.writeOffset, source + written, sizeof (float) * (size_t) k);
        c.writeOffset += k;
        written += k;
    }

    c.count += written;
    requestStorageFor (c.count);
    return written;
}

int OutputFifo::read (int channel, float* destination, int n) noexcept
{
    if (channel < 0 || channel >= numChannels || n <= 0)
        return 0;

    auto& c = channels[(size_t) channel];
    const int m = juce::jmin (c.count, n);
    int done = 0;

    while (done < m)
    {
        const float* head = c.chain[(size_t) c.chainStart];
        const int k = juce::jmin (m - done, segmentSamples - c.readOffset);
        if (destination != nullptr)
            std::memcpy (destination + done, head + c.readOffset, sizeof (float) * (size_t) k);

        c.readOffset += k;
        done += k;

        if (c.readOffset == segmentSamples)
            recycleHead (c);
    }

    c.count -= m;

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

bool OutputFifo::provisionAhead()
{
    const juce::ScopedLock sl (storageLock);

    const int k = provisioned.load (std::memory_order_relaxed);
    const int target = juce::jmin (provisionTarget.load (std::memory_order_relaxed), maxSegments);

    if (numChannels == 0 || k >= target)
        return false;

    std::vector<std::unique_ptr<float[]>> fresh;

    try
    {
        for (int ch = 0; ch < numChannels; ++ch)
            fresh.emplace_back (new float[(size_t) segmentSamples]());
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        channels[(size_t) ch].handoff[(size_t) k] = fresh[(size_t) ch].get();
        ownedSegments.push_back (std::move (fresh[(size_t) ch]));
    }

    provisioned.store (k + 1, std::memory_order_release);
    return true;
}
