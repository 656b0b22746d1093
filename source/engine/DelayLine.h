#pragma once

#include <cstdint>
#include <vector>

// Ring of doubles, a power of two long, with a running write counter.
class DelayLine
{
public:
    DelayLine() = default;

    // Allocates a zeroed ring of at least `minimumLength` samples; call off the audio thread.
    void resize (int minimumLength);

    void clear() noexcept;

    // Writes `value` and returns the sample written `delay` samples earlier (the value itself for 0).
    double process (double value, int delay) noexcept
    {
        buffer[counter & mask] = value;
        const double out = buffer[(counter - (std::uint32_t) delay) & mask];
        ++counter;
        return out;
    }

    int getCapacity() const noexcept { return (int) buffer.size(); }

private:
    std::vector<double> buffer { 0.0 };
    std::uint32_t mask = 0;
    std::uint32_t counter = 0;
};
