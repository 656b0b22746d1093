#include "PeakHold.h"

#include <algorithm>
#include <limits>

void PeakHold::resize (int windowLength)
{
    window = std::max (1, windowLength);

    std::uint32_t capacity = 1;
    while (capacity < (std::uint32_t) window)
        capacity <<= 1;

    values.assign (capacity, 0.0);
    stamps.assign (capacity, 0);
    mask = capacity - 1;
    reset();
}

void PeakHold::reset() noexcept
{
    head = 0;
    count = 0;
    clock = 0;
}

double PeakHold::process (double value) noexcept
{
    // Drop entries that can no longer be the maximum.
    while (count > 0 && values[(head + count - 1) & mask] <= value)
        --count;

    // Drop the oldest entry once it falls out of the window. Stamps wrap; differences stay exact.
    if (count > 0 && clock - stamps[head] >= (std::uint32_t) window)
    {
        head = (head + 1) & mask;
        --count;
    }

    const auto slot = (head + count) & mask;
    values[slot] = value;
    stamps[slot] = clock;
    ++count;
    ++clock;

    return values[head];
}

double PeakHold::current() const noexcept
{
    return count > 0 ? values[head] : std::numeric_limits<double>::lowest();
}
