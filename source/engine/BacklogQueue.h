#pragma once

#include <array>

// A run of queued output produced with one time factor, and the input time it stands for.
struct BacklogSegment
{
    int samples = 0;
    double inputSamples = 0.0;
    float ratio = 0.0f;
};

// How much input time the queued slowed output represents: a ring of segments, one per run of
// equal time factors. The total input samples are the live lag.
class BacklogQueue
{
public:
    static constexpr int capacity = 1024;

    // Records `added` queued output samples out of `produced` made from `inputLength` input samples.
    void push (int added, int produced, int inputLength, float ratio) noexcept;

    // Removes n output samples from the front, whole segments first, then part of the next.
    void consume (int n) noexcept;

    void clear() noexcept;

    int getNumSegments() const noexcept        { return count; }
    int getTotalSamples() const noexcept       { return totalSamples; }
    double getTotalInputSamples() const noexcept { return totalInputSamples; }
    const BacklogSegment& getSegment (int index) const noexcept { return segments[(std::size_t) ((head + index) % capacity)]; }

private:
    std::array<BacklogSegment, capacity> segments {};
    int head = 0;
    int count = 0;
    int totalSamples = 0;
    double totalInputSamples = 0.0;
};
