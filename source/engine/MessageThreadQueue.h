#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

// Lock-free single-producer (audio thread), single-consumer (message thread) ring of small
// callables. Each slot holds the callable in place, so nothing is allocated on either side.
class MessageThreadQueue
{
public:
    static constexpr int capacity = 128;
    static constexpr std::size_t slotBytes = 128;

    MessageThreadQueue() = default;
    ~MessageThreadQueue() { discard(); }

    // Producer side. Returns false (and drops the callable) when 127 callables are pending.
    template <typename Callable>
    bool push (Callable&& callable)
    {
        using Stored = std::decay_t<Callable>;
        static_assert (sizeof (Stored) <= slotBytes, "callable too large for a queue slot");
        static_assert (alignof (Stored) <= alignof (std::max_align_t), "callable over-aligned");

        const int w = writeIndex.load (std::memory_order_relaxed);
        const int next = (w + 1) % capacity;

        if (next == readIndex.load (std::memory_order_acquire))
            return false;

        auto& slot = slots[w];
        new (slot.storage) Stored (std::forward<Callable> (callable));
        slot.invoke = [] (void* p) { (*static_cast<Stored*> (p))(); };
        slot.destroy = std::is_trivially_destructible<Stored>::value
                         ? nullptr
                         : +[] (void* p) { static_cast<Stored*> (p)->~Stored(); };

        writeIndex.store (next, std::memory_order_release);
        return true;
    }

    // Consumer side: runs every pending callable in order, swallowing exceptions.
    void drain();

    // Destroys every pending callable without running it.
    void discard();

    int getPendingCount() const noexcept;

    // Marks the calling thread as the audio thread; returns the previous mark for restoreMark.
    juce::int64 markAudioThread() noexcept;
    void restoreMark (juce::int64 previous) noexcept;

private:
    static juce::int64 currentThreadMark() noexcept;

    struct Slot
    {
        alignas (std::max_align_t) unsigned char storage[slotBytes];
        void (*invoke) (void*) = nullptr;
        void (*destroy) (void*) = nullptr;
    };

    template <bool run>
    void consumeAll();

    std::atomic<juce::int64> audioThreadMark { 0 };
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
    Slot slots[capacity];

    JUCE_DECLARE_NON_COPYABLE (MessageThreadQueue)
};
