/*
 * Slows audio to a stop by running it through a time stretcher. As a rate falls from 1 to 0, the
 * stretcher's time factor grows and its transpose moves by depthSemitones scaled by one minus the
 * rate. prepare stores the format, sizes the queue and scratch buffers and calls arm, which
 * restores the rate, pre-roll and fade-in. process cuts each block into pieces no larger than
 * maximumBlock. Each piece feeds the stretcher and writes its rate-scaled output to the queue.
 * Once a latency's worth has been discarded, each piece reads back one piece's worth, crossfaded
 * in, while the rate falls by a tempo-derived decrement.
 */
#include "StftSpindown.h"
#include "BlockChecks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using BlockChecks::isUsableSampleRate;
using BlockChecks::usableTempo;

int scratchLengthFor (int maximumBlock) noexcept
{
    // The most the stretcher can emit for one piece: ceil(maximumBlock times maximumTimeFactor)
    // plus one sample, with a maximumBlock below 1 counted as 1.
    return (int) std::ceil ((double) std::max (1, maximumBlock) * (double) StftSpindown::maximumTimeFactor) + 1;
}
} // namespace

StftSpindown::StftSpindown()
    : stretcher (std::make_unique<TimeStretcher> (stretcherSeed))
{
    stretcher->setTransposeAndTimeFactor (0.0f, 1.0f);
    queueProvisioner.start();
}

StftSpindown::~StftSpindown() = default;

void StftSpindown::prepare (float newSampleRate, int channels, float newTempo, float newTimeFactor, int newMaximumBlock)
{
    const int wantedChannels = juce::jlimit (0, maxChannels, channels);
    // The queue is resized only when this is true, because sizeQueue allocates; the negated
    // equality also counts a NaN rate as a change.
    const bool formatChanged = wantedChannels != numChannels || ! (newSampleRate == sampleRate)
                               || queue.getNumChannels() != wantedChannels;

    sampleRate = newSampleRate;
    numChannels = wantedChannels;
    tempo = usableTempo (newTempo);
    timeFactor = newTimeFactor;
    maximumBlock = std::max (1, newMaximumBlock);

    stretcher->resetInPlace();
    // At least one channel, so the stretcher is never configured with zero channels.
    stretcher->setChannelsAndSampleRate (std::max (1, numChannels), (float) BlockChecks::usableSampleRate (sampleRate));
    stretcher->setTransposeAndTimeFactor (0.0f, 1.0f);

    if (formatChanged)
        sizeQueue();

    const int scratchLength = scratchLengthFor (maximumBlock);

    if (scratch.getNumChannels() != std::max (1, numChannels) || scratch.getNumSamples() != scratchLength)
        scratch.setSize (std::max (1, numChannels), scratchLength, false, true, false);

    const float product = isUsableSampleRate (sampleRate) ? sampleRate * 0.02f : 0.0f;
    // runOutLength is 20 ms of samples (960 at 48000 Hz). It is at least 1, so the overflow fade
    // never divides by zero.
    runOutLength = std::max (1, (int) std::nearbyint (product));

    arm();
}

void StftSpindown::sizeQueue()
{
    const double wanted = isUsableSampleRate (sampleRate) ? std::trunc (std::trunc ((double) sampleRate) * (double) queueSeconds) : 0.0;
    queueCapacity = (int) std::min (wanted, (double) (std::numeric_limits<int>::max() / 2));

    // Two seconds of the fastest fill ready ahead: a block writes at most the top time factor
    // times its length, plus one.
    const double lead = isUsableSampleRate (sampleRate) ? std::ceil (2.0 * ((double) maximumTimeFactor + 0.01) * (double) sampleRate) : 0.0;
    queue.setLeadSamples ((int) std::min (lead, (double) queueCapacity));
    queue.setSize (numChannels, queueCapacity, queueCapacity, false);
}

void StftSpindown::setNoteLength (float notes)
{
    if (std::isfinite (notes) && notes > 0.0f)
        noteCount = notes;

    // Runs even when notes is rejected, so the decrement follows the current rate and tempo.
    recomputeDecrement();
}

void StftSpindown::setTempo (float newTempo)
{
    tempo = usableTempo (newTempo);
    recomputeDecrement();
}

void StftSpindown::setTimeFactor (float newTimeFactor) noexcept
{
    timeFactor = newTimeFactor;
}

void StftSpindown::raiseMaximumBlock (int newMaximumBlock)
{
    if (newMaximumBlock <= maximumBlock)
        return;

    maximumBlock = newMaximumBlock;
    scratch.setSize (std::max (1, numChannels), scratchLengthFor (maximumBlock), false, false, true);
}

void StftSpindown::recomputeDecrement()
{
    decrement = 0.0f;

    if (! isUsableSampleRate (sampleRate) || ! (beatsPerNote > 0.0f))
        return;

    // No tempo floor here; a very slow tempo gives a spin far longer than an int can count.
    const double length = std::trunc ((double) sampleRate * 60.0 / (double) tempo * (double) beatsPerNote * (double) noteCount);

    if (length > 0.0)
        decrement = (float) (1.0 / length);
}

void StftSpindown::arm()
{
    recomputeDecrement();
    rate.store (1.0f);
    preRollCount = 0;
    preRollLength = 0;
    preRollPending = true;
    // With an unusable rate this is 0, the counters start at 0, and the fade-in is skipped.
    fadeInLength = isUsableSampleRate (sampleRate) ? (int) (fadeInMilliseconds / 1000.0f * sampleRate) : 0;

    for (auto& counter : fadeInCounters)
        counter = fadeInLength;

    // Back to the settings of a fresh stretcher first, so a re-armed spin sounds exactly like the first.
    stretcher->setTransposeAndTimeFactor (0.0f, 1.0f);
    stretcher->reset();
    queue.reset();
}

int StftSpindown::getQueuedSamples (int channel) const noexcept
{
    return queue.getCount (channel);
}

float StftSpindown::effectiveDecrement (float currentRate) const noexcept
{
    const float momentaryTempo = currentRate * ((timeFactor > 0.0f && std::isfinite (timeFactor)) ? tempo / timeFactor : tempo);

    // The momentary tempo is rate times tempo over the time factor. Below 20, 5, 2 and 0.5 the
    // rate falls 3, 30, 60 and 90 times slower, stretching the tail of the spin. For example,
    // tempo 120, time factor 1 and rate 0.1 give 12, so the decrement is divided by 3.
    if (momentaryTempo < 0.5f)  return decrement / 90.0f;
    if (momentaryTempo < 2.0f)  return decrement / 60.0f;
    if (momentaryTempo < 5.0f)  return decrement / 30.0f;
    if (momentaryTempo < 20.0f) return decrement / 3.0f;
    return decrement;
}

void StftSpindown::process (juce::AudioBuffer<float>& block)
{
    const int total = block.getNumSamples();

    if (total <= 0)
        return;

    // A block larger than announced runs in announced-size pieces so the scratch never grows.
    for (int start = 0; start < total; start += maximumBlock)
        processChunk (block, start, std::min (maximumBlock, total - start));
}

void StftSpindown::processChunk (juce::AudioBuffer<float>& block, int start, int n)
{
    const int blockChannels = block.getNumChannels();
    const int channels = std::min ({ queue.getNumChannels(), blockChannels, maxChannels });
    const bool wholeBlock = start == 0 && n == block.getNumSamples();

    auto silence = [&]
    {
        if (wholeBlock)
        {
            // A block already marked cleared is not written again.
            if (! block.hasBeenCleared())
                block.clear();
        }
        else
        {
            for (int ch = 0; ch < blockChannels; ++ch)
                juce::FloatVectorOperations::clear (block.getWritePointer (ch, start), n);
        }
    };

    float r = rate.load();

    if (r <= 0.0f)
    {
        silence();
        return;
    }

    const float momentaryTempo = r * ((timeFactor > 0.0f && std::isfinite (timeFactor)) ? tempo / timeFactor : tempo);

    if (! (momentaryTempo > 0.0f))
    {
        silence();
        return;
    }

    // With no usable channels the block is left as it arrived, not silenced.
    if (channels <= 0)
        return;

    const float e = effectiveDecrement (r);
    // The factor runs linearly from 1 at rate 1 to maximumTimeFactor at rate 0; at rate 0.5 it is
    // halfway between them.
    const float factor = (maximumTimeFactor - 1.0f) * (1.0f - r) + 1.0f;
    stretcher->setTransposeAndTimeFactor ((1.0f - r) * (float) depthSemitones, factor);

    if (preRollLength == 0)
        preRollLength = TimeStretcher::latencyFor (stretcher->getBlockLength(), factor);

    int produced = 0;

    // Once the queue has overflowed nothing more is written until the next arm, so the
    // stretcher has nothing to do.
    if (! queue.isOverflowed())
    {
        float* pointers[maxChannels];

        for (int ch = 0; ch < channels; ++ch)
            pointers[ch] = const_cast<float*> (block.getReadPointer (ch, start));

        const juce::AudioBuffer<float> input (pointers, channels, n);
        stretcher->process (input, scratch);
        produced = scratch.getNumSamples();

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply (scratch.getWritePointer (ch), r, produced);

        queue.write (scratch.getArrayOfReadPointers(), channels, produced);
    }

    // Until the stretcher has produced its latency, each piece returns early, so the dry input
    // stays in the block. Then that many queued samples are read into scratch and dropped, so the
    // audio read out is not the stretcher's lead-in.
    if (preRollPending)
    {
        preRollCount += produced;

        if (preRollCount < preRollLength)
            return;

        const int discard = std::min (preRollCount, preRollLength);

        for (int ch = 0; ch < channels; ++ch)
        {
            float* sink = scratch.getWritePointer (ch);
            const int room = scratch.getNumSamples();

            for (int left = discard; left > 0;)
            {
                const int got = queue.read (ch, sink, std::min (left, room));
                if (got <= 0)
                    break;
                left -= got;
            }
        }

        preRollPending = false;
    }

    const bool overflowed = queue.isOverflowed();

    // Every channel must hold a full piece before any channel is read; until then the dry input
    // passes. An overflowed queue is drained regardless.
    for (int ch = 0; ch < channels; ++ch)
        if (queue.getCount (ch) < n && ! overflowed)
            return;

    if (scratch.getNumSamples() < n)
        scratch.setSize (scratch.getNumChannels(), n, false, false, true);   // within its allocation

    for (int ch = 0; ch < channels; ++ch)
    {
        float* out = block.getWritePointer (ch, start);
        float* queued = scratch.getWritePointer (ch);
        const int available = queue.getCount (ch);
        const int got = queue.read (ch, queued, n);
        // Any shortfall after an overflow is zero-filled so stale scratch samples never reach the
        // output.
        std::fill (queued + got, queued + n, 0.0f);

        // An overflowed queue is never refilled: fade its last samples out instead of cutting.
        if (overflowed)
            for (int s = 0; s < got; ++s)
                queued[s] *= std::min (1.0f, (float) (available - s) / (float) runOutLength);

        int& k = fadeInCounters[ch];

        for (int s = 0; s < n; ++s)
        {
            if (k >= 1)
            {
                // A crossfade from the dry input to the queued audio: with fadeInLength 480 and k
                // at 480, w is 0, and w rises by 1/480 per sample until k reaches 0.
                const float w = 1.0f - (float) k / (float) fadeInLength;
                out[s] = (1.0f - w) * out[s] + w * queued[s];
                --k;
            }
            else
            {
                out[s] = queued[s];
            }
        }

        // If this piece's decrement would take the rate to zero or below, the gain ramps from r
        // down toward 0 across the piece instead of stopping abruptly.
        if (e * (float) n >= r)
        {
            const float step = -r / (float) n;
            float g = r;

            for (int s = 0; s < n; ++s, g += step)
                out[s] *= g;
        }
    }

    r -= e * (float) n;
    // Clamped at 0, so the next piece takes the silence path.
    rate.store (r < 0.0f ? 0.0f : r);
}
