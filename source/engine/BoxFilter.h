#pragma once

#include <vector>

// Moving average over the last `length` inputs (the current one included).
// Keeps a running sum and re-adds the whole window each time the ring wraps, so rounding
// cannot drift and a window of equal values averages to exactly that value.
class BoxFilter
{
public:
    BoxFilter() = default;

    // Allocates; call off the audio thread. Leaves every slot at 0.
    void resize (int length);

    // Fills the window with `value`.
    void reset (double value) noexcept;

    double process (double value) noexcept;

    int getLength() const noexcept { return (int) buffer.size(); }

private:
    std::vector<double> buffer { 0.0 };
    double sum = 0.0;
    std::size_t index = 0;
};
