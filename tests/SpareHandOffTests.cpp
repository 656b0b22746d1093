#include <gtest/gtest.h>

#include "SpareHandOff.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <optional>
#include <random>
#include <thread>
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
                EXPECT_FALSE (owner.library->used);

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
