#include <gtest/gtest.h>

#include "SpareHandOff.h"
#include "StepScheduler.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// An instance the hand-off passes around. Deletion only marks it, so that a second deletion or a
// reset after deletion is seen instead of corrupting memory.
struct Item
{
    std::atomic<int> deletions { 0 };
    std::atomic<int> resets { 0 };
    std::atomic<bool> resetAfterDeletion { false };
    std::atomic<bool> heldByOwner { false };
    std::atomic<bool> resetWhileHeld { false };
    std::atomic<bool> used { false };   // processed since its last reset
};

struct ItemDeleter
{
    void operator() (Item* item) const noexcept
    {
        if (item != nullptr)
            item->deletions.fetch_add (1);
    }
};

using HandOff = SpareHandOff<Item, ItemDeleter>;
using ItemPointer = HandOff::Pointer;

void resetItem (Item& item)
{
    if (item.deletions.load() > 0)
        item.resetAfterDeletion = true;

    if (item.heldByOwner.load())
        item.resetWhileHeld = true;

    item.resets.fetch_add (1);
    item.used = false;
}

struct Pool
{
    ItemPointer make() { return ItemPointer (&items.emplace_back()); }

    // Every instance deleted exactly once and none reset after its deletion or while its owner
    // held it; call once nothing holds any.
    void expectEachDeletedOnce() const
    {
        int index = 0;

        for (const auto& item : items)
        {
            EXPECT_EQ (item.deletions.load(), 1) << "instance " << index;
            EXPECT_FALSE (item.resetAfterDeletion.load()) << "instance " << index;
            EXPECT_FALSE (item.resetWhileHeld.load()) << "instance " << index;
            ++index;
        }
    }

    std::deque<Item> items;
};

// The owner's side of a stretcher: the instance in use beside the hand-off.
struct Owner
{
    explicit Owner (Pool& p) : pool (p)
    {
        handOff.emplace();
        handOff->replace (pool.make());
        take (pool.make());
    }

    void take (ItemPointer fresh)
    {
        if (library != nullptr)
            library->heldByOwner = false;

        library = std::move (fresh);
        library->heldByOwner = true;
    }

    // A reset: the spare swapped in, the used instance handed off. False while the spare is busy.
    bool reset()
    {
        Item* used = library.get();
        used->heldByOwner = false;

        if (! handOff->swapIn (library))
        {
            used->heldByOwner = true;
            return false;
        }

        EXPECT_FALSE (library->used) << "a used instance was swapped in";
        EXPECT_EQ (library->deletions.load(), 0) << "a deleted instance was swapped in";
        library->heldByOwner = true;
        return true;
    }

    // A format change: new instances for both.
    template <typename Hook = NoHandOffHook>
    void changeFormat (Hook&& hook = {})
    {
        handOff->replace (pool.make(), hook);
        take (pool.make());
    }

    void destroy()
    {
        handOff.reset();
        library.reset();
    }

    Pool& pool;
    std::optional<HandOff> handOff;
    ItemPointer library;
};

// Runs one background pass on a thread of its own, held at one window until released.
struct HeldPass
{
    HeldPass (HandOff& handOff, HandOffWindow windowToHold)
        : window (windowToHold),
          thread ([this, &handOff]
          {
              claimed = handOff.resetHandedOff ([this] (Item& item) { resetOnThread.push_back (&item); resetItem (item); },
                                                [this] (HandOffWindow w)
                                                {
                                                    if (w == window)
                                                    {
                                                        entered.signal();
                                                        released.wait (60000);
                                                    }
                                                });
              finished.signal();
          })
    {
    }

    ~HeldPass()
    {
        released.signal();
        thread.join();
    }

    HandOffWindow window;
    juce::WaitableEvent entered, released, finished { true };
    std::vector<Item*> resetOnThread;
    bool claimed = false;
    std::thread thread;
};

const char* nameOf (HandOffWindow w)
{
    switch (w)
    {
        case HandOffWindow::wordRead:     return "after the word was read";
        case HandOffWindow::instanceRead: return "after the instance was read";
        case HandOffWindow::claimed:      return "after the claim";
        case HandOffWindow::resetDone:    return "after the reset";
        case HandOffWindow::replacing:    return "inside replace";
    }

    return "?";
}
} // namespace

// The background thread held at each window of its reset while the owner changes format or
// resets again: it resets only the instance handed to it for the word it claimed, never one the
// owner holds or has just installed, and every instance is deleted exactly once.
TEST (SpareHandOff, TheBackgroundThreadResetsAndDeletesOnlyWhatItClaimed)
{
    enum class Action { changeFormat, resetAgain, changeFormatWhileThePassEnds };

    struct Case
    {
        HandOffWindow window;
        Action action;
        bool claims;   // the held pass claims the given-up instance
    };

    const Case cases[] = {
        { HandOffWindow::wordRead,     Action::changeFormat, false },
        { HandOffWindow::instanceRead, Action::changeFormat, false },
        { HandOffWindow::claimed,      Action::changeFormat, true },
        { HandOffWindow::resetDone,    Action::changeFormat, true },
        { HandOffWindow::wordRead,     Action::resetAgain,   false },
        { HandOffWindow::instanceRead, Action::resetAgain,   false },
        { HandOffWindow::claimed,      Action::resetAgain,   true },
        { HandOffWindow::resetDone,    Action::resetAgain,   true },
        // The pass releases the instance while replace is between its two steps.
        { HandOffWindow::claimed,      Action::changeFormatWhileThePassEnds, true },
        { HandOffWindow::resetDone,    Action::changeFormatWhileThePassEnds, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (nameOf (c.window)) + ", action " + std::to_string ((int) c.action));
        Pool pool;
        Owner owner (pool);

        owner.library->used = true;
        ASSERT_TRUE (owner.reset());
        Item* givenUp = &pool.items[1];
        ASSERT_EQ (givenUp->heldByOwner.load(), false);
        owner.library->used = true;

        {
            HeldPass pass (*owner.handOff, c.window);
            ASSERT_TRUE (pass.entered.wait (10000));

            switch (c.action)
            {
                case Action::changeFormat:
                    owner.changeFormat();
                    break;

                case Action::resetAgain:
                    // Readies the given-up instance here when the pass has not claimed it yet.
                    EXPECT_EQ (owner.handOff->makeReady (&resetItem), ! c.claims);
                    EXPECT_EQ (owner.reset(), ! c.claims);
                    break;

                case Action::changeFormatWhileThePassEnds:
                    owner.changeFormat ([&pass] (HandOffWindow w)
                    {
                        if (w == HandOffWindow::replacing)
                        {
                            pass.released.signal();
                            EXPECT_TRUE (pass.finished.wait (10000));
                        }
                    });
                    break;
            }

            pass.released.signal();
            ASSERT_TRUE (pass.finished.wait (10000));
            EXPECT_EQ (pass.claimed, c.claims);
            EXPECT_EQ (pass.resetOnThread, c.claims ? std::vector<Item*> { givenUp } : std::vector<Item*> {});
        }

        // Whatever is left dirty is reset by a later pass, and the owner carries on.
        owner.handOff->resetHandedOff (&resetItem, NoHandOffHook {});
        EXPECT_TRUE (owner.handOff->makeReady (&resetItem));
        owner.library->used = true;
        EXPECT_TRUE (owner.reset());

        owner.destroy();
        pool.expectEachDeletedOnce();
    }
}

// The owner and the background thread at full speed: resets, format changes, readying and
// in-place exchanges against passes in a loop. No instance is reset while the owner holds it or
// after its deletion, none swapped in unreset, and each is deleted exactly once.
TEST (SpareHandOff, OwnerAndBackgroundThreadNeverShareAnInstance)
{
    Pool pool;
    Owner owner (pool);
    std::atomic<bool> stop { false };

    std::thread background ([&]
    {
        while (! stop.load())
            if (! owner.handOff->resetHandedOff (&resetItem, NoHandOffHook {}))
                std::this_thread::yield();
    });

    std::mt19937 random (11);
    int swaps = 0, formatChanges = 0;

    for (int step = 0; step < 1000000; ++step)
    {
        owner.library->used = true;
        const auto dice = random() % 100;

        if (dice < 70)
        {
            swaps += owner.reset() ? 1 : 0;
        }
        else if (dice < 80)
        {
            owner.changeFormat();
            ++formatChanges;
        }
        else if (dice < 90)
        {
            owner.handOff->makeReady (&resetItem);
        }
        else
        {
            // An in-place reset: the library reset here, then exchanged for a ready spare.
            owner.library->heldByOwner = false;
            resetItem (*owner.library);

            if (owner.handOff->makeReady (&resetItem) && owner.handOff->swapReady (owner.library))
            {
                EXPECT_FALSE (owner.library->used);
            }

            ASSERT_NE (owner.library, nullptr);
            EXPECT_EQ (owner.library->deletions.load(), 0);
            owner.library->heldByOwner = true;
        }
    }

    stop = true;
    background.join();

    EXPECT_GT (swaps, 1000);
    EXPECT_GT (formatChanges, 1000);
    owner.destroy();
    pool.expectEachDeletedOnce();
}

namespace
{
// An instance of the stepped runs below. Their two sides take turns on one thread, so plain fields
// will do.
struct SteppedItem
{
    int index = 0;
    int deletions = 0;
    int resetting = 0;   // resets begun and not yet ended
    bool heldByOwner = false;
    bool used = false;
};

// A step of a stepped run: who took it, what it did and the value it saw or wrote.
struct SteppedEvent
{
    const char* who;
    const char* what;
    long long value;
    bool isItem;
};

// The run being explored: its instances, every step so far and the first rule it broke.
struct SteppedRun
{
    SteppedItem* make()
    {
        auto& item = items.emplace_back();
        item.index = (int) items.size() - 1;
        return &item;
    }

    void breaks (const std::string& rule, const SteppedItem& item)
    {
        if (violation.empty())
            violation = rule + " (item " + std::to_string (item.index) + ")";
    }

    std::string describe() const
    {
        std::string text = violation + "\nsteps:";

        for (const auto& e : events)
            text += std::string ("\n  ") + e.who + ": " + e.what + " "
                  + (e.isItem ? (e.value < 0 ? std::string ("null") : "item " + std::to_string (e.value))
                              : std::to_string (e.value));

        return text;
    }

    std::deque<SteppedItem> items;
    std::vector<SteppedEvent> events;
    std::string violation;
};

SteppedRun* steppedRun = nullptr;

// Who takes the steps: each function of the scheduler, and the test outside them.
const char* steppedActors[2] = { "owner", "background" };
const char* steppedOutside = "setup";

const char* steppedActor()
{
    const auto index = StepScheduler::running();
    return index < 0 ? steppedOutside : steppedActors[index];
}

void record (const char* what, std::uint64_t word)
{
    steppedRun->events.push_back ({ steppedActor(), what, (long long) word, false });
}

void record (const char* what, const SteppedItem* item)
{
    steppedRun->events.push_back ({ steppedActor(), what, item != nullptr ? (long long) item->index : -1, true });
}

// An atomic whose every operation is a step of the scheduler, recorded with its result.
template <typename T>
class SteppedAtomic
{
public:
    SteppedAtomic (T initial) noexcept : value (initial) {}

    T load() const noexcept
    {
        StepScheduler::step();
        record ("load", value);
        return value;
    }

    void store (T desired) noexcept
    {
        StepScheduler::step();
        value = desired;
        record ("store", value);
    }

    T exchange (T desired) noexcept
    {
        StepScheduler::step();
        record ("exchange, stores", desired);
        return std::exchange (value, desired);
    }

    bool compare_exchange_strong (T& expected, T desired) noexcept
    {
        StepScheduler::step();

        if (value != expected)
        {
            expected = value;
            record ("compare-exchange fails, sees", value);
            return false;
        }

        value = desired;
        record ("compare-exchange stores", value);
        return true;
    }

    bool compare_exchange_weak (T& expected, T desired) noexcept { return compare_exchange_strong (expected, desired); }

private:
    T value;
};

struct SteppedItemDeleter
{
    void operator() (SteppedItem* item) const noexcept
    {
        if (item == nullptr)
            return;

        record ("deletes", item);

        if (++item->deletions > 1)
            steppedRun->breaks ("deleted twice", *item);

        if (item->heldByOwner)
            steppedRun->breaks ("deleted while the owner holds it", *item);

        if (item->resetting > 0)
            steppedRun->breaks ("deleted during its reset", *item);
    }
};

using SteppedHandOff = SpareHandOff<SteppedItem, SteppedItemDeleter, SteppedAtomic>;

// A reset, with a step in the middle so that the other thread may act during it.
void steppedReset (SteppedItem& item)
{
    record ("reset begins", &item);

    if (item.deletions > 0)
        steppedRun->breaks ("reset after its deletion", item);

    if (item.heldByOwner)
        steppedRun->breaks ("reset while the owner holds it", item);

    if (item.resetting > 0)
        steppedRun->breaks ("reset by two threads at once", item);

    ++item.resetting;
    StepScheduler::step();
    --item.resetting;
    item.used = false;
    record ("reset ends", &item);
}

enum class OwnerCall { swapIn, swapReady, replace, makeReady };

const char* nameOf (OwnerCall call)
{
    switch (call)
    {
        case OwnerCall::swapIn:    return "owner swapIn";
        case OwnerCall::swapReady: return "owner swapReady";
        case OwnerCall::replace:   return "owner replace";
        case OwnerCall::makeReady: return "owner makeReady";
    }

    return "?";
}

// The owner's side: its library beside the hand-off.
struct SteppedOwner
{
    explicit SteppedOwner (SteppedRun& r) : run (r)
    {
        handOff.emplace();
        handOff->replace (SteppedHandOff::Pointer (run.make()));
        library.reset (run.make());
        library->heldByOwner = true;
    }

    // Gives up the library (used, or reset in place) for the spare.
    void exchange (bool resetFirst)
    {
        library->used = ! resetFirst;
        library->heldByOwner = false;
        const bool swapped = resetFirst ? handOff->swapReady (library) : handOff->swapIn (library);
        library->heldByOwner = true;

        if (! swapped)
            return;

        record ("takes", library.get());

        if (library->deletions > 0)
            run.breaks ("a deleted instance handed to the owner", *library);

        if (library->resetting > 0)
            run.breaks ("an instance handed to the owner during its reset", *library);

        if (library->used)
            run.breaks ("a used instance handed to the owner", *library);
    }

    void call (OwnerCall c)
    {
        steppedActors[0] = nameOf (c);

        switch (c)
        {
            case OwnerCall::swapIn:    exchange (false); break;
            case OwnerCall::swapReady: exchange (true); break;
            case OwnerCall::replace:   handOff->replace (SteppedHandOff::Pointer (run.make())); break;
            case OwnerCall::makeReady: handOff->makeReady (&steppedReset); break;
        }
    }

    void destroy()
    {
        handOff.reset();
        library->heldByOwner = false;
        library.reset();
    }

    SteppedRun& run;
    std::optional<SteppedHandOff> handOff;
    SteppedHandOff::Pointer library;
};
} // namespace

// Every interleaving, step by atomic step, of three owner calls (each of swapIn, swapReady,
// replace and makeReady) against two background passes, from a ready spare and from a dirty one:
// no instance is reset after its deletion, while the owner holds it or by two threads at once,
// none is handed to the owner unreset, deleted or during its reset, and each is deleted exactly
// once. A broken rule fails with the steps that led to it.
TEST (SpareHandOff, EveryInterleavingOfOwnerCallsAndBackgroundPassesKeepsTheRules)
{
    constexpr int ownerCalls = 3;
    constexpr int backgroundPasses = 2;
    const OwnerCall alphabet[] = { OwnerCall::swapIn, OwnerCall::swapReady, OwnerCall::replace, OwnerCall::makeReady };

    StepScheduler scheduler;
    std::int64_t interleavings = 0;

    for (const bool startDirty : { false, true })
    {
        for (int sequence = 0; sequence < (1 << (2 * ownerCalls)); ++sequence)
        {
            std::vector<OwnerCall> calls;
            std::string scenario = startDirty ? "from a dirty spare," : "from a ready spare,";

            for (int i = 0; i < ownerCalls; ++i)
            {
                calls.push_back (alphabet[(sequence >> (2 * i)) & 3]);
                scenario += std::string (" ") + nameOf (calls.back());
            }

            std::optional<SteppedRun> run;
            std::optional<SteppedOwner> owner;
            std::string failure;

            const auto runs = scheduler.exploreAll ([&]
            {
                owner.reset();
                run.emplace();
                steppedRun = &*run;
                steppedOutside = "setup";
                owner.emplace (*run);

                if (startDirty)
                    owner->exchange (false);

                return std::vector<StepScheduler::Body> {
                    [&]
                    {
                        for (auto c : calls)
                            owner->call (c);
                    },
                    [&]
                    {
                        for (int pass = 0; pass < backgroundPasses; ++pass)
                            owner->handOff->resetHandedOff (&steppedReset, NoHandOffHook {});
                    }
                };
            },
            [&]
            {
                steppedOutside = "cleanup";
                owner->destroy();

                for (const auto& item : run->items)
                    if (item.deletions != 1)
                        run->breaks ("deleted " + std::to_string (item.deletions) + " times", item);

                if (run->violation.empty())
                    return true;

                failure = run->describe();
                return false;
            });

            steppedRun = nullptr;
            interleavings += runs;
            EXPECT_FALSE (scheduler.hasDiverged()) << scenario;
            EXPECT_GT (runs, 1) << scenario;

            if (! failure.empty())
                ADD_FAILURE() << scenario << ", against " << backgroundPasses << " background passes, interleaving " << runs
                              << ": " << failure;
        }
    }

    RecordProperty ("interleavings", std::to_string (interleavings));
}
