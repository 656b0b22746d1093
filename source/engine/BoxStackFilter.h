#pragma once

#include "BoxFilter.h"

#include <array>

// Three moving averages in series whose combined impulse response spans `length` samples.
// The layer lengths follow fixed ratios that give a smooth, nearly Gaussian kernel.
class BoxStackFilter
{
public:
    static constexpr int numLayers = 3;

    BoxStackFilter() = default;

    // Allocates; call off the audio thread. Leaves every layer reset to 1.
    void resize (int length);

    void reset (double value) noexcept;

    double process (double value) noexcept;

    // Layer lengths whose (length - 1) values sum to totalLength - 1 (each at least 1).
    static std::array<int, numLayers> layerLengthsFor (int totalLength) noexcept;

    int getLayerLength (int layer) const noexcept { return layers[(std::size_t) layer].getLength(); }

private:
    std::array<BoxFilter, numLayers> layers;
};
