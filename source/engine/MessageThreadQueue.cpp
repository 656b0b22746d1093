/*
 * Empties the ring that push fills: drain runs each pending callable in order and discard only
 * destroys it, both through one loop that publishes the advanced read index after the slot is
 * cleared, so push never reuses a slot still in use. The thread mark is an atomic thread id
 * swapped in by markAudioThread and put back by restoreMark.
 */
#include "MessageThreadQueue.h"

template <bool run>
void MessageThreadQueue::consumeAll()
{
    while (getPendingCount() > 0)
    {
        const int r = readIndex.load (std::memory_order_acquire);
        auto& slot = slots[r];

        if (run && slot.invoke != nullptr)
        {
            try
            {
                slot.invoke (slot.storage);
            }
            catch (...)
            {
            }
        }

        if (slot.destroy != nullptr)
            slot.destroy (slot.storage);

        slot.invoke = nullptr;
        slot.destroy = nullptr;

        // Published last, so push sees the slot as free only once it is emptied; index 127 wraps
        // to 0.
        readIndex.exchange (r + 1 == capacity ? 0 : r + 1, std::memory_order_acq_rel);
    }
}

void MessageThreadQueue::drain()    { consumeAll<true>(); }
void MessageThreadQueue::discard()  { consumeAll<false>(); }

int MessageThreadQueue::getPendingCount() const noexcept
{
    const int pending = writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire);
    return pending < 0 ? pending + capacity : pending;
}

juce::int64 MessageThreadQueue::currentThreadMark() noexcept
{
    return (juce::int64) reinterpret_cast<std::intptr_t> (juce::Thread::getCurrentThreadId());
}

juce::int64 MessageThreadQueue::markAudioThread() noexcept
{
    return audioThreadMark.exchange (currentThreadMark());
}

void MessageThreadQueue::restoreMark (juce::int64 previous) noexcept
{
    audioThreadMark.store (previous, std::memory_order_release);
}
