/*
 * Chains three box filters and splits a requested span among them by fixed ratios, handing out the
 * rounding leftovers by largest remainder.
 */
#include "BoxStackFilter.h"

#include <cmath>

namespace
{
constexpr double layerRatios[BoxStackFilter::numLayers] { 0.404078562416, 0.334851475794, 0.261069961789 };
}

std::array<int, BoxStackFilter::numLayers> BoxStackFilter::layerLengthsFor (int totalLength) noexcept
{
    std::array<int, numLayers> extra {};
    std::array<double, numLayers> deficit {};
    // Boxes of lengths a, b and c in series span a + b + c - 2 samples, so the layers share
    // totalLength - 1 samples on top of their one-sample minimum; a total of 1 or less gives three
    // layers of 1.
    const int target = totalLength > 1 ? totalLength - 1 : 0;
    int assigned = 0;

    for (int i = 0; i < numLayers; ++i)
    {
        const double ideal = target * layerRatios[i];
        extra[(std::size_t) i] = (int) std::floor (ideal);
        deficit[(std::size_t) i] = ideal - extra[(std::size_t) i];
        assigned += extra[(std::size_t) i];
    }

    // Hand the remainder to the layers that fell furthest short of their share.
    while (assigned < target)
    {
        // For example, totalLength 101 gives ideals 40.41, 33.49 and 26.11, which floor to 99 in
        // all; layer 1 has the largest deficit and takes the last sample, giving lengths 41, 35
        // and 27.
        std::size_t best = 0;

        for (std::size_t i = 1; i < (std::size_t) numLayers; ++i)
            if (deficit[i] > deficit[best])
                best = i;

        ++extra[best];
        deficit[best] -= 1.0;
        ++assigned;
    }

    std::array<int, numLayers> lengths {};

    for (std::size_t i = 0; i < (std::size_t) numLayers; ++i)
        lengths[i] = extra[i] + 1;

    return lengths;
}

void BoxStackFilter::resize (int length)
{
    const auto lengths = layerLengthsFor (length);

    for (std::size_t i = 0; i < (std::size_t) numLayers; ++i)
        layers[i].resize (lengths[i]);

    // Resizing a layer zeroes it, so the whole stack is refilled with 1 afterwards.
    reset (1.0);
}

void BoxStackFilter::reset (double value) noexcept
{
    for (auto& layer : layers)
        layer.reset (value);
}

double BoxStackFilter::process (double value) noexcept
{
    // Each layer's output feeds the next one; with every layer filled with v, a constant input v
    // comes out as v.
    for (auto& layer : layers)
        value = layer.process (value);

    return value;
}
