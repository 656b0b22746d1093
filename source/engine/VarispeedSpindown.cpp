/*
 * Replays recent audio from a history ring with a slowing playhead. prepare sizes the ring and
 * resets all state, the setters change the spin length, and start and stop move between phases.
 * process records each block into the ring and, while spinning or releasing, overwrites the block
 * with a replay read at writeIndex minus lag. Lag grows by each block's length and shrinks by the
 * rate on each sample, so the playhead falls behind as the rate drops. The spin ends at rate 0 in
 * Finished, which is silent, and stop crossfades back to the live block. publish copies
 * audio-thread state into atomics for other threads.
 */
#include "VarispeedSpindown.h"
#include "BlockChecks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using BlockChecks::isUsableSampleRate;
using BlockChecks::usableTempo;
} // namespace

// One beat lasts 60 / tempo seconds, and a note is four beats: 120 BPM and 2 notes give 0.5 × 4 ×
// 2 = 4 seconds.
double VarispeedSpindown::lengthSeconds (float t, float notes) noexcept
{
    return 60.0 / (double) t * (double) beatsPerNote * (double) notes;
}

void VarispeedSpindown::prepare (float newSampleRate, int channels, float newTempo, int newMaximumBlock)
{
    sampleRate = newSampleRate;
    numChannels = std::max (0, channels);
    tempo = usableTempo (newTempo);
    maximumBlock = std::max (0, newMaximumBlock);

    // Room for the longest spin (40 BPM or slower) plus two blocks.
    const double longestSpin = (double) beatsPerNote * 1.5 * (double) noteCount;
    // The ring holds the current noteCount at 1.5 s per beat. At 48 kHz with 2 notes that is 4 ×
    // 1.5 × 2 = 12 s, or 576000 samples; a 512 block adds 2 × 512 + 8, giving 577032.
    const double spinSamples = isUsableSampleRate (sampleRate) ? std::ceil (longestSpin * (double) sampleRate) : 0.0;
    const double wanted = spinSamples + 2.0 * maximumBlock + 8.0;
    // The size is capped at half the largest int before the conversion from double.
    const int newCapacity = (int) std::min (wanted, (double) (std::numeric_limits<int>::max() / 2));

    // The buffer is reallocated only when the channel count or size changes; the clear below
    // zeroes the ring in every case, so a re-prepare never replays old audio.
    if (numChannels != history.getNumChannels() || newCapacity != history.getNumSamples())
    {
        if (numChannels > 0 && newCapacity > 0)
            history.setSize (numChannels, newCapacity, false, true, false);
        else
            history.setSize (0, 0);
    }

    history.clear();
    // A buffer with no channels or no samples leaves capacity 0, and process then returns at once.
    capacity = history.getNumChannels() > 0 ? history.getNumSamples() : 0;

    writeIndex = 0;
    phase = idle;
    rate = 1.0;
    lag = 0.0;
    resync = false;
    releaseCounter = 0;
    recomputeDecrement();

    const float product = isUsableSampleRate (sampleRate) ? sampleRate * 0.1f : 0.0f;
    // Release lasts 100 ms, rounded and at least one sample: 48 kHz gives 4800.
    releaseLength = std::max (1, (int) std::nearbyint (product));

    publishedCapacity.store (capacity);
    publish();
}

void VarispeedSpindown::setNoteLength (float notes)
{
    // Counts that are not finite or not positive are ignored, but the decrement is still
    // recomputed.
    if (std::isfinite (notes) && notes > 0.0f)
        noteCount = notes;

    recomputeDecrement();
}

void VarispeedSpindown::setTempo (float newTempo)
{
    tempo = usableTempo (newTempo);
    recomputeDecrement();
}

void VarispeedSpindown::raiseMaximumBlock (int newMaximumBlock)
{
    maximumBlock = std::max (maximumBlock, newMaximumBlock);
}

void VarispeedSpindown::recomputeDecrement()
{
    // Without a usable sample rate the decrement is 0, so the rate stays at 1 and a spin never
    // slows.
    if (! isUsableSampleRate (sampleRate))
    {
        decrement = 0.0;
        return;
    }

    // Tempos below 40 BPM count as 40, which matches the ring sizing. At 120 BPM, 2 notes and 48
    // kHz the length is 192000 samples and the decrement is 1/192000.
    double length = std::trunc ((double) sampleRate * lengthSeconds (std::max (40.0f, tempo), noteCount));

    if (capacity > 0)
        length = std::min (length, (double) std::max (0, capacity - (2 * maximumBlock + 8)));

    // A zero length leaves the decrement at 0 instead of dividing by zero.
    decrement = length > 0.0 ? 1.0 / length : 0.0;
}

void VarispeedSpindown::start()
{
    // Restarts at full speed from any phase. resync makes the next block set lag to its own
    // length, so the replay begins at that block's first sample.
    phase = spinning;
    rate = 1.0;
    releaseCounter = 0;
    resync = true;
    publish();
}

void VarispeedSpindown::stop()
{
    // Idle has nothing to release, and a repeated stop while Releasing does not restart the
    // crossfade.
    if (phase != idle && phase != releasing)
    {
        phase = releasing;
        releaseCounter = 0;
        publish();
    }
}

void VarispeedSpindown::requestResync()
{
    if (phase != idle)
        resync = true;
}

float VarispeedSpindown::interpolate (int channel, double position) const noexcept
{
    const double whole = std::floor (position);
    const int i = (int) whole;
    const float f = (float) (position - whole);
    const float* data = history.getReadPointer (channel);

    float y[4];

    for (int k = -1; k <= 2; ++k)
    {
        // Reads the four neighbours i-1 to i+2. Indices past the newest written sample, writeIndex
        // - 1, are held at that sample, and one wrap maps negative or past-end indices into the
        // ring. With writeIndex 0 the limit is -1, which wraps to capacity - 1, the newest sample.
        int index = std::min (writeIndex - 1, i + k);

        if (index < 0)
            index += capacity;
        else if (index >= capacity)
            index -= capacity;

        y[k + 1] = data[index];
    }

    const float ym1 = y[0], y0 = y[1], y1 = y[2], y2 = y[3];
    // Catmull-Rom cubic in Horner form: f = 0 returns y0 and f = 1 returns y1.
    return y0 + f * (0.5f * (y1 - ym1)
                     + f * (ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2
                            + f * (1.5f * (y0 - y1) + 0.5f * (y2 - ym1))));
}

void VarispeedSpindown::process (juce::AudioBuffer<float>& block)
{
    const int n = block.getNumSamples();
    const int channels = std::min (history.getNumChannels(), block.getNumChannels());

    if (capacity <= 0 || channels <= 0 || n <= 0)
        return;

    const bool active = phase == spinning || phase == releasing;

    // A block that cannot fit in the ring beside the current lag and margin is counted and
    // skipped. It is not recorded, and it passes through live, except in Finished, where it is
    // silenced.
    if ((double) n + (active ? lag : 0.0) + 8.0 > (double) capacity)
    {
        oversizedBlocks.fetch_add (1);

        if (phase == finished)
            block.clear();

        publish();
        return;
    }

    // A cleared block is recorded as zeros without reading its data.
    const bool blockClear = block.hasBeenCleared();

    for (int ch = 0; ch < channels; ++ch)
    {
        float* dest = history.getWritePointer (ch);
        const float* src = block.getReadPointer (ch);
        // Writes up to the ring's end and the remainder at its start; n is below capacity here, so
        // two parts are enough.
        const int first = std::min (n, capacity - writeIndex);

        if (blockClear)
        {
            juce::FloatVectorOperations::clear (dest + writeIndex, first);
            juce::FloatVectorOperations::clear (dest, n - first);
        }
        else
        {
            juce::FloatVectorOperations::copy (dest + writeIndex, src, first);
            juce::FloatVectorOperations::copy (dest, src + first, n - first);

            // A non-finite sample would otherwise replay for the whole spin.
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (src[i]))
                    dest[(writeIndex + i) % capacity] = 0.0f;
        }
    }

    writeIndex = (writeIndex + n) % capacity;

    // Idle blocks are still recorded so that a later start has history to replay; Finished blocks
    // are silenced.
    if (! active)
    {
        if (phase == finished)
            block.clear();

        publish();
        return;
    }

    // After a resync, lag equals n, so the first output sample reads writeIndex - n, which is this
    // block's first sample. Otherwise lag carries over and grows by n, and at rate 1 the
    // per-sample decrease keeps it steady from block to block.
    if (resync)
    {
        resync = false;
        lag = (double) n;
    }
    else
    {
        lag += (double) n;
    }

    float* const* out = block.getArrayOfWritePointers();

    for (int s = 0; s < n; ++s)
    {
        // Once the crossfade has run releaseLength samples, the engine goes Idle and the rest of
        // the block keeps its live input.
        if (phase == releasing && releaseCounter >= releaseLength)
        {
            phase = idle;
            break;
        }

        const double p = (double) writeIndex - lag;
        // Gain follows the rate below fadeStart: a rate of 0.1 gives 0.1 / 0.25 = 0.4.
        const float g = rate <= 0.0 ? 0.0f : (float) std::min (rate / (double) fadeStart, 1.0);

        float m = 0.0f;

        if (phase == releasing)
        {
            // The live signal's weight rises from 1/releaseLength to 1; with 4800 samples the
            // first output sample is about 0.0002 live and the last is fully live. Outside
            // Releasing, m is 0 and the replay replaces the block.
            m = (float) (releaseCounter + 1) / (float) releaseLength;
            ++releaseCounter;
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            const float y = interpolate (ch, p) * g;
            out[ch][s] = m > 0.0f ? m * out[ch][s] + (1.0f - m) * y : y;
        }

        // The playhead moves on by the rate on each sample; in Releasing the rate stays where stop
        // left it.
        lag -= rate;

        if (phase == spinning)
        {
            rate -= decrement;

            // Half a step absorbs the rounding drift of repeated subtraction, so the spin
            // ends after exactly 1 / decrement samples.
            if (rate <= 0.5 * decrement)
                rate = 0.0;
        }
    }

    // Rate 0 ends the spin in Finished, which silences later blocks until stop; the rest of this
    // block has already had gain 0.
    if (phase == spinning && rate <= 0.0)
        phase = finished;
    else if (phase == releasing && releaseCounter >= releaseLength)
        phase = idle;

    publish();
}

void VarispeedSpindown::publish() noexcept
{
    publishedRate.store ((float) rate);
    // Lag is truncated to whole samples for the other threads.
    publishedLag.store ((int) lag);
    publishedPhase.store (phase);
}

const char* VarispeedSpindown::phaseText (int p) noexcept
{
    switch (p)
    {
        case idle:      return "Idle";
        case spinning:  return "Spinning";
        case finished:  return "Finished";
        case releasing: return "Releasing";
        // Values outside the enum read as Idle.
        default:        return "Idle";
    }
}
