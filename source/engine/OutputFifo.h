#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>
#include <vector>

// Per-channel queue of slowed output samples waiting to be played.
//
// Seen from outside it is a ring with a capacity that starts at the initial size and doubles on
// demand up to the maximum; when it is full and can no longer grow, new audio is dropped until
// the next reset. Inside, each channel is a chain of fixed-size segments and the capacity is only
// a limit: storage exists for what is queued plus a lead of ready segments ahead of the write
// position. A background thread keeps the lead topped up (refillLead) and releases the storage
// that played or reset segments give back (releaseReturned). In real time the audio-thread calls
// only pass segment pointers through lock-free rings: they never allocate, free, lock or wait.
//
// The lead runs out only if the background work stays away while the writer fills the whole lead,
// i.e. for the lead's length at the writer's peak rate; the owner sizes the lead from that rate.
// A write that finds too little ready storage queues what fits in every channel and counts the
// rest in getLeadDrops(), unless the writer may make storage itself (an offline render, see
// setWriterMakesStorage): then it makes what is missing, and the lead, and drops nothing.
class OutputFifo
{
public:
    static constexpr int defaultSegmentSamples = 1 << 16;
    static constexpr int defaultLeadSamples = 1 << 17;

    explicit OutputFifo (int segmentSamples = defaultSegmentSamples);
    ~OutputFifo();

    // Sizes the tables and makes the lead's storage ready (allocates), then resets. Storage
    // beyond the lead comes from the background work.
    void setSize (int numChannels, int initialCapacity, int maximumCapacity, bool growable);

    // Empties every channel and gives the storage back, but for a few segments kept for reuse.
    // Growth is allowed again, overflow cleared.
    void reset() noexcept;

    // Doubles the capacity up to the maximum; false (and no longer growable) once there.
    bool grow() noexcept;

    // Appends up to n samples to each of the first channelsToWrite channels under the growth and
    // overflow rules, the same number to each, so the channels stay in step; returns that number.
    int write (const float* const* sources, int channelsToWrite, int n) noexcept;

    // Moves up to n queued samples of one channel to the destination; returns the number moved.
    int read (int channel, float* destination, int n) noexcept;

    // Drops up to n samples from the front of one channel; returns the number dropped.
    int discard (int channel, int n) noexcept { return read (channel, nullptr, n); }

    // Copies up to n queued samples of one channel without consuming them.
    int peek (int channel, float* destination, int n) const noexcept;

    // Background work, each a bounded amount per call and safe beside the audio-thread calls.
    // refillLead() tops the lead up by at most one segment per channel, given-back storage first,
    // and returns true when it added some. releaseReturned() hands up to batch segments of the
    // storage given back to the system and returns true when more is waiting.
    bool refillLead();
    bool releaseReturned (int batch);

    // Both of the above; returns true when it did something (call again), false when nothing is due.
    bool provisionAhead();

    int getNumChannels() const noexcept        { return numChannels; }
    int getCount (int channel) const noexcept;
    int getCapacity() const noexcept           { return capacity; }
    bool isGrowable() const noexcept           { return growable; }
    bool isOverflowed() const noexcept         { return overflowed; }

    // Samples per channel that can be queued right now without waiting for provisionAhead().
    int getStorageAvailable (int channel) const noexcept;

    // Offline (the host renders without a real-time deadline), a write that finds too little
    // storage ready for itself and a whole lead after it makes the rest on the writer's thread: it
    // takes the storage lock and allocates, so what is queued never depends on the background
    // work's timing, and real time after the render starts with a full lead. Off (real time) by
    // default. Set from the writer's thread.
    void setWriterMakesStorage (bool shouldMake) noexcept   { writerMakesStorage = shouldMake; }

    // Samples per channel kept ready ahead of the write position; takes effect at the next setSize.
    void setLeadSamples (int samples) noexcept   { leadSamples = juce::jmax (0, samples); }

    // Sample storage allocated now, all channels together.
    size_t getResidentBytes() const noexcept;

    // Samples per channel that writes left out because too little storage was ready (the lead had
    // run out), since construction; always 0 while the writer makes storage. Drops of a full queue
    // are not counted: they set isOverflowed().
    juce::int64 getLeadDrops() const noexcept  { return leadDrops.load (std::memory_order_relaxed); }

private:
    // Single-producer single-consumer ring of segment pointers.
    struct SegmentRing
    {
        void allocate (int capacity);
        bool push (float* segment) noexcept;
        float* pop() noexcept;
        int size() const noexcept;

        std::vector<float*> slots;
        std::atomic<int> head { 0 };   // next to pop, written by the consumer
        std::atomic<int> tail { 0 };   // next to push, written by the producer
    };

    struct Channel
    {
        std::vector<float*> chain;   // ring of segments in queue order
        int chainStart = 0;
        int chainLength = 0;
        int readOffset = 0;          // in the first segment of the chain
        int writeOffset = 0;         // in the last segment of the chain
        std::vector<float*> spare;   // played segments the writer reuses first
        int spareCount = 0;
        int count = 0;
        SegmentRing ready;           // storage made by provisionAhead(), taken by the writer
        SegmentRing returned;        // storage given back by the reader, for provisionAhead()
        int allocated = 0;           // segments in existence, counted under the storage lock
    };

    int segmentsFor (int samples) const noexcept;
    int storageFor (const Channel& c) const noexcept;
    void append (Channel& c, const float* source, int n) noexcept;
    float* takeSegment (Channel& c) noexcept;
    void giveBack (Channel& c, float* segment) noexcept;
    void recycleHead (Channel& c) noexcept;
    void recycleAll (Channel& c) noexcept;
    bool refillStep();
    void makeStorage (int channelsToWrite, juce::int64 samples);
    bool releaseStep (int batch);
    void releaseStorage();

    static constexpr int keptSpares = 2;
    static constexpr int releasesPerStep = 16;

    const int segmentSamples;
    int numChannels = 0;
    int capacity = 0;
    int initialCapacity = 0;
    int maximumCapacity = 0;
    int maxSegments = 0;
    int readyTarget = 0;
    int segmentLimit = 0;           // per channel: the chain at its longest, the lead and the spares
    int leadSamples = defaultLeadSamples;
    bool growable = false;
    bool growableInitially = false;
    bool dropWhenFull = true;
    bool overflowed = false;
    bool writerMakesStorage = false;

    std::unique_ptr<Channel[]> channels;

    // Shared with the provisioning thread. The lock keeps setSize (which replaces the tables) and
    // provisionAhead apart; reading and writing samples never take it, but for an offline write
    // that makes its own storage. setSize runs on the audio thread only when the engine's format
    // changes inside processing, where it allocates anyway.
    juce::CriticalSection storageLock;
    std::atomic<juce::int64> residentSegments { 0 };
    std::atomic<juce::int64> leadDrops { 0 };

    JUCE_DECLARE_NON_COPYABLE (OutputFifo)
};
