/*
 * Copies queued audio into a snapshot and then blends it out against the live block. A fade may
 * span several apply calls, with done tracking how far into the snapshot the fade has reached.
 */
#include "EqualPowerFade.h"
#include "OutputFifo.h"

#include <cmath>

void EqualPowerFade::setSize (int numChannels, int capacity)
{
    snapshot.setSize (numChannels, capacity);
    snapshot.clear();
    clear();
}

void EqualPowerFade::start (const OutputFifo& fifo, int numChannels, int n) noexcept
{
    n = juce::jmax (0, n);
    const int channels = juce::jmin (numChannels, snapshot.getNumChannels(), fifo.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
        if (fifo.getCount (ch) >= n)
            fifo.peek (ch, snapshot.getWritePointer (ch), n);

    remaining = n;
    length = n;
    done = 0;
}

void EqualPowerFade::apply (juce::AudioBuffer<float>& block, int startSample, int numSamples, int numChannels) noexcept
{
    if (remaining <= 0 || length <= 0)
        return;

    const int count = juce::jmin (numSamples, remaining);
    const int channels = juce::jmin (numChannels, block.getNumChannels(), snapshot.getNumChannels());
    const double total = (double) length;

    for (int i = 0; i < count; ++i)
    {
        // t runs from (1/length)·π/2 up to π/2 on the fade's last sample, so the snapshot's weight
        // reaches zero exactly there and sin² + cos² stays 1. With length 4, the block's gains are
        // sin 22.5°, 45°, 67.5° and 90°.
        const double t = juce::jlimit (0.0, 1.0, (double) (done + i + 1) / total) * juce::MathConstants<double>::halfPi;
        const double s = std::sin (t);
        const double c = std::cos (t);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = block.getWritePointer (ch, startSample);
            out[i] = (float) ((double) out[i] * s + (double) snapshot.getSample (ch, done + i) * c);
        }
    }

    done += count;
    remaining -= count;
}
