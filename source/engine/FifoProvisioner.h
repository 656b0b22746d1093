#pragma once

#include <juce_core/juce_core.h>

class OutputFifo;

// Keeps an OutputFifo's storage ready ahead of its write position and releases what the queue
// gives back, so that the audio thread never allocates or frees it. One background thread serves
// every queue in the process: each pass tops every lead up first, then releases a bounded batch
// per queue, so a large release never holds up another queue's lead.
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

private:
    OutputFifo& fifo;
    juce::SharedResourcePointer<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (FifoProvisioner)
};
