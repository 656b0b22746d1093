/*
 * Runs a set of functions cooperatively on one thread, each on its own fiber, and repeats the run
 * until every order of their steps has been tried. A function yields by calling step(), and
 * chooseNext picks who runs next by following the recorded path of choices. After each run,
 * advancePath moves depth-first to the next untried order. Fibers are kept and reused across runs,
 * and switchTo reports each stack change to AddressSanitizer and ThreadSanitizer.
 */
#include "StepScheduler.h"

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <ucontext.h>
#endif

#include <tuple>
#include <utility>

#if defined (__SANITIZE_ADDRESS__) && ! defined (_WIN32)
 #define MQD_STEP_ASAN 1
 #include <sanitizer/common_interface_defs.h>
#endif

#if defined (__SANITIZE_THREAD__)
 #define MQD_STEP_TSAN 1
 #include <sanitizer/tsan_interface.h>
#endif

namespace
{
StepScheduler* active = nullptr;
constexpr std::size_t fiberStackSize = 256 * 1024;
} // namespace

// Where a function (or the caller of exploreAll) continues when it is switched to.
struct StepScheduler::Context
{
#if defined (_WIN32)
    void* fiber = nullptr;
#else
    ucontext_t context {};
    std::vector<char> stack;
#endif
#if MQD_STEP_ASAN
    const void* stackBottom = nullptr;
    std::size_t stackSize = 0;
#endif
#if MQD_STEP_TSAN
    void* tsanFiber = nullptr;
#endif
};

StepScheduler::StepScheduler() : callerContext (std::make_unique<Context>()) {}

StepScheduler::~StepScheduler()
{
    // Each fiber waits at the end of its loop and holds nothing that needs destroying.
#if defined (_WIN32) || MQD_STEP_TSAN
    for (auto& fiber : fibers)
    {
 #if defined (_WIN32)
        DeleteFiber (fiber->fiber);
 #endif
 #if MQD_STEP_TSAN
        __tsan_destroy_fiber (fiber->tsanFiber);
 #endif
    }
#endif
}

std::int64_t StepScheduler::exploreAll (const std::function<std::vector<Body>()>& startRun, const std::function<bool()>& endRun)
{
    active = this;

#if defined (_WIN32)
    // SwitchToFiber needs the calling thread to be a fiber; it is turned back into a thread at the
    // end only if it was converted here.
    const bool convertedThread = ! IsThreadAFiber();

    if (convertedThread)
        ConvertThreadToFiber (nullptr);

    callerContext->fiber = GetCurrentFiber();
#endif
#if MQD_STEP_TSAN
    callerContext->tsanFiber = __tsan_get_current_fiber();
#endif

    std::int64_t runs = 0;
    path.clear();
    diverged = false;

    for (;;)
    {
        // A run may need more functions than an earlier one. Fibers are only ever added, and spare
        // ones are never chosen because started and live are sized to bodies.
        bodies = startRun();

        while (fibers.size() < bodies.size())
            addFiber();

        started.assign (bodies.size(), false);
        live.assign (bodies.size(), true);
        position = 0;
        ++runs;

        // Back here once every function has returned.
        switchTo (chooseNext());
        bodies.clear();

        // endRun can stop exploring early by returning false; otherwise the loop ends once
        // advancePath finds no untried order.
        if (! endRun() || ! advancePath())
            break;
    }

#if defined (_WIN32)
    if (convertedThread)
        ConvertFiberToThread();
#endif

    active = nullptr;
    return runs;
}

void StepScheduler::step()
{
    // A call from the caller itself, or with no exploration active, returns at once without
    // switching.
    if (active != nullptr && active->current != caller)
        active->switchTo (active->chooseNext());
}

int StepScheduler::running()
{
    return active != nullptr ? active->current : caller;
}

int StepScheduler::chooseNext()
{
    // Functions not yet begun run to their first step first, in order.
    for (std::size_t i = 0; i < bodies.size(); ++i)
    {
        if (! started[i])
        {
            started[i] = true;
            return (int) i;
        }
    }

    int options = 0;

    for (std::size_t i = 0; i < bodies.size(); ++i)
        options += live[i] ? 1 : 0;

    if (options == 0)
        return caller;

    int taken = 0;

    // Only a point with more than one live function is a choice and takes a path entry, and a new
    // point starts at option 0. If a recorded point now has a different count, this run has left
    // the recorded tree, so the rest of the path is dropped and diverged is set.
    if (options > 1)
    {
        if (position < path.size() && path[position].options != options)
        {
            diverged = true;
            path.resize (position);
        }

        if (position == path.size())
            path.push_back ({ 0, options });

        taken = path[position++].taken;
    }

    // Picks the taken-th live function: with live = {true, false, true} and taken = 1, index 2
    // runs.
    for (std::size_t i = 0; i < bodies.size(); ++i)
        if (live[i] && taken-- == 0)
            return (int) i;

    return caller;
}

bool StepScheduler::advancePath()
{
    // Drops choice points whose options are used up, then moves the deepest remaining one on. For
    // example, path {0 of 2, 1 of 2} becomes {1 of 2}, and the deeper points are rebuilt from 0 in
    // the next run. An empty path means every order has run.
    while (! path.empty() && path.back().taken + 1 >= path.back().options)
        path.pop_back();

    if (path.empty())
        return false;

    ++path.back().taken;
    return true;
}

StepScheduler::Context& StepScheduler::contextOf (int index)
{
    return index == caller ? *callerContext : *fibers[(std::size_t) index];
}

void StepScheduler::fiberLoop (int index)
{
    for (;;)
    {
        // bodies is refilled each run, so a fiber switched to again after its function returned
        // starts the new function at its index.
        bodies[(std::size_t) index]();
        live[(std::size_t) index] = false;
        switchTo (chooseNext());
    }
}

#if MQD_STEP_ASAN
namespace
{
// Completes a switch for AddressSanitizer and returns the stack that was left.
std::pair<const void*, std::size_t> finishSwitch (void* fakeStack)
{
    const void* bottom = nullptr;
    std::size_t size = 0;
    __sanitizer_finish_switch_fiber (fakeStack, &bottom, &size);
    return { bottom, size };
}
} // namespace
#endif

void StepScheduler::fiberEntry()
{
#if MQD_STEP_ASAN
    // Started from the caller, or from another fiber; the caller's stack is learnt here.
    const auto left = finishSwitch (nullptr);

    // On first entry, the stack just left is the caller's if the switch came from it; its bounds
    // are recorded so a later switch back to the caller can name them.
    if (active->previous == caller)
        std::tie (active->callerContext->stackBottom, active->callerContext->stackSize) = left;
#endif

    active->fiberLoop (active->current);
}

void StepScheduler::addFiber()
{
    auto fiber = std::make_unique<Context>();

#if defined (_WIN32)
    fiber->fiber = CreateFiber (fiberStackSize, [] (void*) { fiberEntry(); }, nullptr);
#else
    fiber->stack.resize (fiberStackSize);
    getcontext (&fiber->context);
    fiber->context.uc_stack.ss_sp = fiber->stack.data();
    fiber->context.uc_stack.ss_size = fiber->stack.size();
    // fiberLoop never returns, so no successor context is needed.
    fiber->context.uc_link = nullptr;
    makecontext (&fiber->context, [] { fiberEntry(); }, 0);
#endif
#if MQD_STEP_ASAN
    fiber->stackBottom = fiber->stack.data();
    fiber->stackSize = fiber->stack.size();
#endif
#if MQD_STEP_TSAN
    fiber->tsanFiber = __tsan_create_fiber (0);
#endif

    fibers.push_back (std::move (fiber));
}

void StepScheduler::switchTo (int next)
{
    // Switching to the running context would save and restore itself, so nothing is done.
    if (next == current)
        return;

    auto& from = contextOf (current);
    auto& to = contextOf (next);
    previous = current;
    current = next;

#if defined (_WIN32)
    (void) from;
    SwitchToFiber (to.fiber);
#else
 #if MQD_STEP_ASAN
    void* fakeStack = nullptr;
    // AddressSanitizer is told the target stack before the switch and, once this context runs
    // again, learns which stack was left. When that was the caller's, its bounds are stored for
    // the next switch back to it.
    __sanitizer_start_switch_fiber (&fakeStack, to.stackBottom, to.stackSize);
 #endif
 #if MQD_STEP_TSAN
    __tsan_switch_to_fiber (to.tsanFiber, 0);
 #endif
    swapcontext (&from.context, &to.context);
 #if MQD_STEP_ASAN
    const auto left = finishSwitch (fakeStack);

    if (previous == caller)
        std::tie (callerContext->stackBottom, callerContext->stackSize) = left;
 #endif
#endif
}
