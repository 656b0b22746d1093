#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class OutputFifo;

// Keeps an OutputFifo's storage ready ahead of its write position and releases what the queue
// gives back, so that in real time the audio thread never allocates or frees it. One background
// thread serves every queue in the process: each pass tops every lead up first, then releases a
// bounded batch per queue, so a large release never holds up another queue's lead.
class FifoProvisioner
{
    class Worker;

public:
    explicit FifoProvisioner (OutputFifo& fifoToServe);
    ~FifoProvisioner();

    // The queue is served from now on.
    void start();

    // Returns once the background thread no longer touches the queue.
    void stop();

    // Test hook: while one exists the background thread serves no queue. The constructor returns
    // once the thread is between passes.
    class ScopedPause
    {
    public:
        ScopedPause();
        ~ScopedPause();

    private:
        juce::SharedResourcePointer<Worker> worker;
        JUCE_DECLARE_NON_COPYABLE (ScopedPause)
    };

    // One pass of the background thread over these queues: tops every lead up, then releases a
    // batch per queue, starting at nextRelease, until the pass's time is up. Returns true when a
    // queue may still have storage to release. Lock held by the caller.
    static bool servePass (const juce::Array<OutputFifo*>& fifos, int& nextRelease,
                           const std::function<double()>& millisecondsNow,
                           const std::function<bool()>& shouldStop);

    static constexpr int maxRefillRounds = 64;
    static constexpr int releaseBatch = 8;
    static constexpr double releaseMillisecondsPerPass = 2.0;

private:
    OutputFifo& fifo;
    juce::SharedResourcePointer<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (FifoProvisioner)
};
