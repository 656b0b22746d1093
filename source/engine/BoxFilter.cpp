/*
 * Keeps the moving average as a ring of inputs plus a running sum, so each step adds the newest
 * input and subtracts the one it overwrites.
 */
#include "BoxFilter.h"

#include <algorithm>

void BoxFilter::resize (int length)
{
    buffer.assign ((std::size_t) std::max (1, length), 0.0);
    reset (0.0);
}

void BoxFilter::reset (double value) noexcept
{
    std::fill (buffer.begin(), buffer.end(), value);
    sum = value * (double) buffer.size();
    index = 0;
}

double BoxFilter::process (double value) noexcept
{
    const auto length = buffer.size();
    sum += value - buffer[index];
    buffer[index] = value;

    // Each time the ring wraps, the sum is rebuilt from the window, so rounding error from the
    // running updates lasts at most one window.
    if (++index == length)
    {
        index = 0;
        double exact = 0.0;

        for (auto v : buffer)
            exact += v;

        sum = exact;
    }

    return sum / (double) length;
}
