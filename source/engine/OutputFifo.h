#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>
#include <vector>

// Per-channel queue of slowed output samples waiting to be played.
//
// Seen from outside it is a ring with a capacity that starts at the initial size and doubles on
// demand up to the maximum; when it is full and can no longer grow, new audio is dropped until
// the next reset. Inside, each channel is a chain of fixed-size segments. Segments that have been
// played are recycled, and the storage for a doubling is allocated ahead of need by
// provisionAhead(), which runs on a background thread: growing on the audio thread only raises
// the capacity and links segments that already exist, so it never allocates or moves samples.
class OutputFifo
{
public:
    static constexpr int defaultSegmentSamples = 1 << 16;

    explicit OutputFifo (int segmentSamples = defaultSegmentSamples);
    ~OutputFifo();

    // Allocates (zero-filled) storage for the initial capacity when any size differs, then resets.
    void setSize (int numChannels, int initialCapacity, int maximumCapacity, bool growable);

    // Empties every channel; the storage stays. Growth is allowed again, overflow cleared.
    void reset() noexcept;

    // Doubles the capacity up to the maximum; false (and no longer growable) once there.
    bool grow() noexcept;

    // Appends up to n samples to one channel under the growth and overflow rules; returns the
    // number queued.
    int write (int channel, const float* source, int n) noexcept;

    // Moves up to n queued samples of one channel to the destination; returns the number moved.
    int read (int channel, float* destination, int n) noexcept;

    // Drops up to n samples from the front of one channel; returns the number dropped.
    int discard (int channel, int n) noexcept { return read (channel, nullptr, n); }

    // Copies up to n queued samples of one channel without consuming them.
    int peek (int channel, float* destination, int n) const noexcept;

    // Background work: allocates the storage a coming doubling will need, one segment per channel
    // per call. Returns true when it did something (call again), false when nothing is due.
    bool provisionAhead();

    int getNumChannels() const noexcept        { return numChannels; }
    int getCount (int channel) const noexcept;
    int getCapacity() const noexcept           { return capacity; }
    bool isGrowable() const noexcept           { return growable; }
    bool isOverflowed() const noexcept         { return overflowed; }

    // Samples per channel that can be queued right now without waiting for provisionAhead().
    int getStorageAvailable (int channel) const noexcept;

private:
    struct Channel
    {
        std::vector<float*> chain;   // ring of segments in queue order
        int chainStart = 0;
        int chainLength = 0;
        int readOffset = 0;          // in the first segment of the chain
        int writeOffset = 0;         // in the last segment of the chain
        std::vector<float*> spare;   // played segments ready for reuse
        int spareCount = 0;
        std::vector<float*> handoff; // segments published by provisionAhead()
        int taken = 0;
        int count = 0;
    };

    int segmentsFor (int samples) const noexcept;
    float* takeSegment (Channel& c) noexcept;
    void recycleHead (Channel& c) noexcept;
    void recycleAll (Channel& c) noexcept;
    void requestStorageFor (int count) noexcept;
    void releaseStorage();

    const int segmentSamples;
    int numChannels = 0;
    int capacity = 0;
    int initialCapacity = 0;
    int maximumCapacity = 0;
    int maxSegments = 0;
    bool growable = false;
    bool growableInitially = false;
    bool dropWhenFull = true;
    bool overflowed = false;

    std::vector<Channel> channels;

    // Shared with the provisioning thread. The lock keeps setSize (which replaces the tables) and
    // provisionAhead apart; reading and writing samples never take it. setSize runs on the audio
    // thread only when the engine's format changes inside processing, where it allocates anyway.
    juce::CriticalSection storageLock;
    std::vector<std::unique_ptr<float[]>> ownedSegments;
    std::atomic<int> provisioned { 0 };        // handoff entries ready in every channel
    std::atomic<int> provisionTarget { 0 };    // segments per channel wanted

    JUCE_DECLARE_NON_COPYABLE (OutputFifo)
};
