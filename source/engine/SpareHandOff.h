#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

// Points where tests may step in. In a background reset: after the state word was read, after the
// instance was read, after the claim, after the reset. In replace: after the word was made busy
// under the new generation, before the instance changes.
enum class HandOffWindow { wordRead, instanceRead, claimed, resetDone, replacing };

struct NoHandOffHook
{
    void operator() (HandOffWindow) const noexcept {}
};

// One spare instance shared by its owner (the audio thread) and a background thread that resets
// what the owner gives up. The instance is in one of three states:
//   ready  the owner's alone: it is reset and may be swapped in.
//   dirty  given up by the owner and waiting for its reset; whoever claims it resets it.
//   busy   being reset by whoever claimed it; nobody else touches it.
// The state and a generation share one word. Every hand-off, i.e. every change of the instance
// the slot holds (swapIn, swapReady, replace), advances the generation, and a claim is a
// compare-exchange of the exact word read before the instance was read: a claim succeeds only if
// no hand-off came in between, so a thread only ever resets and deletes the instance of the
// generation it claimed. An instance that replace finds busy with the background thread stays
// with that thread, which deletes it when its release finds the generation changed.
// Owner calls (all but resetHandedOff) come from one thread at a time and never lock; only replace
// frees memory (the old instance, unless the background thread holds it).
// Atomic is std::atomic except in tests that step through the interleavings of the two threads.
template <typename T, typename Deleter = std::default_delete<T>, template <typename> class Atomic = std::atomic>
class SpareHandOff
{
public:
    using Pointer = std::unique_ptr<T, Deleter>;

    SpareHandOff() = default;

    // The background thread must be done with this object before it goes.
    ~SpareHandOff() { Deleter{}(instance.load()); }

    // Owner: with the spare ready, puts it in place of `used`, which becomes the dirty spare.
    // False (and nothing changes) while the spare is not ready.
    bool swapIn (Pointer& used) noexcept { return exchangeReady (used, dirty); }

    // Owner: with the spare ready, exchanges it for `fresh`, an instance reset by the owner, which
    // stays ready. False while the spare is not ready.
    bool swapReady (Pointer& fresh) noexcept { return exchangeReady (fresh, ready); }

    // Owner: a new ready spare in place of the current one, whatever its state and without
    // waiting. The old one is deleted here, or by the background thread if it is resetting it.
    template <typename Hook = NoHandOffHook>
    void replace (Pointer fresh, Hook&& hook = {}) noexcept
    {
        // Busy under a new generation first: from here no claim of the old word succeeds, and the
        // background thread cannot claim while the instance changes.
        auto current = word.load();

        while (! word.compare_exchange_weak (current, advanced (current, busy)))
        {
        }

        hook (HandOffWindow::replacing);
        T* old = instance.exchange (fresh.release());

        if (stateOf (current) != busy)
            Deleter{}(old);

        word.store (advanced (current, ready));
    }

    // Owner: true once the spare is ready, resetting it on this thread if it was dirty; false while
    // the background thread is resetting it.
    template <typename Reset>
    bool makeReady (Reset&& reset)
    {
        for (;;)
        {
            auto current = word.load();

            if (stateOf (current) == ready)
                return true;

            if (stateOf (current) == busy)
                return false;

            if (word.compare_exchange_strong (current, withState (current, busy)))
            {
                reset (*instance.load());
                word.store (withState (current, ready));
                return true;
            }
        }
    }

    // Background thread: resets a dirty spare if there is one, calling hook at each window;
    // returns true when it claimed one. An instance replaced meanwhile is deleted here.
    template <typename Reset, typename Hook>
    bool resetHandedOff (Reset&& reset, Hook&& hook)
    {
        const auto seen = word.load();

        if (stateOf (seen) != dirty)
            return false;

        hook (HandOffWindow::wordRead);
        T* target = instance.load();
        hook (HandOffWindow::instanceRead);

        auto expected = seen;

        if (! word.compare_exchange_strong (expected, withState (seen, busy)))
            return false;

        hook (HandOffWindow::claimed);
        reset (*target);
        hook (HandOffWindow::resetDone);

        expected = withState (seen, busy);

        if (! word.compare_exchange_strong (expected, withState (seen, ready)))
            Deleter{}(target);

        return true;
    }

private:
    enum State : std::uint64_t { ready = 0, dirty = 1, busy = 2 };
    static constexpr std::uint64_t stateMask = 3;
    static constexpr std::uint64_t generationStep = 4;

    // Owner: a ready spare for `other`, which the slot then holds in the given state.
    bool exchangeReady (Pointer& other, State next) noexcept
    {
        const auto current = word.load();

        if (stateOf (current) != ready || other == nullptr || instance.load() == nullptr)
            return false;

        T* readySpare = instance.exchange (other.release());
        other.reset (readySpare);
        word.store (advanced (current, next));
        return true;
    }

    static State stateOf (std::uint64_t w) noexcept { return (State) (w & stateMask); }
    static std::uint64_t withState (std::uint64_t w, State s) noexcept { return (w & ~stateMask) | s; }
    static std::uint64_t advanced (std::uint64_t w, State s) noexcept { return withState (w + generationStep, s); }

    Atomic<std::uint64_t> word { ready };
    Atomic<T*> instance { nullptr };

    // The owner runs on the audio thread: the default atomics must not lock.
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert (std::atomic<T*>::is_always_lock_free);
};
