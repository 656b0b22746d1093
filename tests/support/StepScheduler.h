#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Runs a few functions as if on threads of their own, one at a time, switching between them only
// where one calls step(), and explores every order of those steps: depth first, each run replays
// the choices of the one before up to its last choice with options left and takes the next option
// there. Each function runs to its first step before any choice is made, and the functions must be
// deterministic apart from the order of steps. They run as fibers on the calling thread, each with
// a stack of its own (ucontext, or Windows fibers), so a switch wakes no thread. One exploration
// at a time in a process.
class StepScheduler
{
public:
    using Body = std::function<void()>;

    StepScheduler();
    ~StepScheduler();

    // Runs until every order of steps has been run once or endRun returns false; returns the
    // number of runs. startRun sets a run up and returns its functions; endRun checks the run once
    // they have all returned. Both are called outside the functions, where step() does nothing.
    std::int64_t exploreAll (const std::function<std::vector<Body>()>& startRun, const std::function<bool()>& endRun);

    // A run found a different number of options at a choice it replayed: the functions are not
    // deterministic, and the exploration may have missed orders.
    bool hasDiverged() const { return diverged; }

    // From a function of a run: the scheduler chooses which function takes the next step, this one
    // or another. Does nothing outside the functions.
    static void step();

    // The index of the function running now, or -1 outside them.
    static int running();

    StepScheduler (const StepScheduler&) = delete;
    StepScheduler& operator= (const StepScheduler&) = delete;

private:
    struct Context;

    struct Choice
    {
        int taken;
        int options;
    };

    static constexpr int caller = -1;

    int chooseNext();
    bool advancePath();
    void switchTo (int next);
    Context& contextOf (int index);
    void addFiber();
    [[noreturn]] void fiberLoop (int index);
    static void fiberEntry();

    std::unique_ptr<Context> callerContext;
    std::vector<std::unique_ptr<Context>> fibers;
    std::vector<Body> bodies;
    std::vector<bool> started, live;
    std::vector<Choice> path;
    std::size_t position = 0;
    int current = caller;
    int previous = caller;
    bool diverged = false;
};
