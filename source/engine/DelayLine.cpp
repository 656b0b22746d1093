/*
 * Rounds the ring up to a power of two so that process can wrap its indices with a mask instead of
 * a modulo.
 */
#include "DelayLine.h"

#include <algorithm>

void DelayLine::resize (int minimumLength)
{
    std::uint32_t capacity = 1;
    while (capacity < (std::uint32_t) std::max (1, minimumLength))
        capacity <<= 1;

    buffer.assign (capacity, 0.0);
    mask = capacity - 1;
    counter = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0);
}
