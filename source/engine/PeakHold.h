#pragma once

#include <cstdint>
#include <vector>

// Running maximum over the last `windowLength` inputs (the current one included).
// A monotonic queue of (value, stamp) pairs in a fixed ring: O(1) amortised per sample,
// no allocation after resize.
class PeakHold
{
public:
    PeakHold() = default;

    // Allocates; call off the audio thread. Leaves the hold reset.
    void resize (int windowLength);

    // Forgets all inputs, as if the window were filled with the lowest double.
    void reset() noexcept;

    // Feeds one value and returns the maximum over the window ending with it.
    double process (double value) noexcept;

    // Maximum over the current window without feeding anything.
    double current() const noexcept;

    int getWindowLength() const noexcept { return window; }

private:
    std::vector<double> values;
    std::vector<std::uint32_t> stamps;
    std::uint32_t mask = 0;
    std::uint32_t head = 0;   // index of the oldest kept entry
    std::uint32_t count = 0;  // number of kept entries
    std::uint32_t clock = 0;  // stamp of the next input
    int window = 1;
};
