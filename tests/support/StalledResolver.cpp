/*
 * Interposes getaddrinfo on Linux so that lookups of one name block on a shared, mutex-guarded
 * State until release or a deadline. Every other name goes on to the next getaddrinfo in link
 * order. A StalledResolver sets the name and deadline and reads the entered and held counters. Its
 * destructor releases the name and waits for held lookups to drain before clearing it.
 */
#include "StalledResolver.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#if defined(__linux__)
 #include <dlfcn.h>
 #include <netdb.h>
#endif

namespace
{
using Clock = std::chrono::steady_clock;

struct State
{
    std::mutex lock;
    std::condition_variable changed;
    std::string host;
    bool holding = false;
    Clock::time_point deadline;
    int entered = 0;
    int held = 0;
};

State& state()
{
    static State s;
    return s;
}

template <typename Condition>
bool waitFor (Condition condition, int timeoutMilliseconds)
{
    auto& s = state();
    std::unique_lock<std::mutex> guard (s.lock);
    return s.changed.wait_for (guard, std::chrono::milliseconds (timeoutMilliseconds), condition);
}

// True when the lookup was for the held name (and has now been let go).
bool holdLookup (const char* node)
{
    auto& s = state();
    std::unique_lock<std::mutex> guard (s.lock);

    // An empty host means no resolver is active, so every lookup passes straight through.
    if (node == nullptr || s.host.empty() || s.host != node)
        return false;

    ++s.entered;
    ++s.held;
    s.changed.notify_all();
    // Blocks until release() clears holding or the deadline passes, whichever comes first; either
    // way the caller then reports the name as unknown.
    s.changed.wait_until (guard, s.deadline, [&] { return ! s.holding; });
    --s.held;
    s.changed.notify_all();
    return true;
}
} // namespace

#if defined(__linux__)
extern "C" int getaddrinfo (const char* node, const char* service, const struct addrinfo* hints,
                            struct addrinfo** result)
{
    if (holdLookup (node))
        return EAI_NONAME;

    using Lookup = int (*) (const char*, const char*, const struct addrinfo*, struct addrinfo**);
    // RTLD_NEXT finds the next getaddrinfo after this one in link order; it is looked up once and
    // kept for every later call.
    static const auto next = reinterpret_cast<Lookup> (dlsym (RTLD_NEXT, "getaddrinfo"));
    return next != nullptr ? next (node, service, hints, result) : EAI_SYSTEM;
}
#endif

StalledResolver::StalledResolver (std::string hostName, int deadlineMilliseconds)
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    s.host = std::move (hostName);
    s.holding = true;
    s.deadline = Clock::now() + std::chrono::milliseconds (deadlineMilliseconds);
    // entered restarts at zero for each resolver, while held is left alone because lookups held
    // earlier may still be waiting.
    s.entered = 0;
}

StalledResolver::~StalledResolver()
{
    release();
    // The name is cleared only once held reaches zero or 30 s pass, so a lookup still inside
    // holdLookup finds the state unchanged.
    waitFor ([] { return state().held == 0; }, 30000);

    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    s.host.clear();
}

void StalledResolver::release()
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    s.holding = false;
    s.changed.notify_all();
}

int StalledResolver::getNumEntered() const
{
    const std::lock_guard<std::mutex> guard (state().lock);
    return state().entered;
}

int StalledResolver::getNumHeld() const
{
    const std::lock_guard<std::mutex> guard (state().lock);
    return state().held;
}

bool StalledResolver::waitUntilNoneHeld (int timeoutMilliseconds) const
{
    return waitFor ([] { return state().held == 0; }, timeoutMilliseconds);
}
