/*
 * push turns each addition into the input time it stands for. consume takes output from the oldest
 * segment and reduces its input time in proportion. Both totals are reset to exact zeros once the
 * ring is empty, which drops any accumulated floating-point drift.
 */
#include "BacklogQueue.h"

void BacklogQueue::push (int added, int produced, int inputLength, float ratio) noexcept
{
    if (added <= 0 || produced <= 0)
        return;

    // Input time is prorated by the share of output queued: queuing 256 of 512 samples made from
    // 1024 input samples adds 512.
    const double inputSamples = (double) added * (double) inputLength / (double) produced;

    // A new segment starts when the ratio changes and there is room. With the ring full, the
    // newest segment absorbs the run and takes the new ratio.
    if (count == 0 || (! (segments[(std::size_t) ((head + count - 1) % capacity)].ratio == ratio) && count < capacity))
    {
        segments[(std::size_t) ((head + count) % capacity)] = { added, inputSamples, ratio };
        ++count;
    }
    else
    {
        auto& last = segments[(std::size_t) ((head + count - 1) % capacity)];
        last.samples += added;
        last.inputSamples += inputSamples;
        last.ratio = ratio;
    }

    totalSamples += added;
    totalInputSamples += inputSamples;
}

void BacklogQueue::consume (int n) noexcept
{
    while (n > 0 && count > 0)
    {
        auto& segment = segments[(std::size_t) head];

        if (n < segment.samples)
        {
            const double removed = segment.inputSamples * (double) n / (double) segment.samples;
            segment.inputSamples -= removed;
            totalInputSamples -= removed;
            segment.samples -= n;
            totalSamples -= n;
            break;
        }

        totalSamples -= segment.samples;
        totalInputSamples -= segment.inputSamples;
        n -= segment.samples;
        head = (head + 1) % capacity;
        --count;
    }

    if (count == 0)
    {
        totalSamples = 0;
        totalInputSamples = 0.0;
    }
}

void BacklogQueue::clear() noexcept
{
    head = 0;
    count = 0;
    totalSamples = 0;
    totalInputSamples = 0.0;
}
