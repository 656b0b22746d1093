#pragma once

#include <juce_core/juce_core.h>

class OutputFifo;

// Keeps an OutputFifo's storage ready ahead of its write position and releases what the queue
// gives back, so that the audio thread never allocates or frees it. One background thread serves
// every queue in the process.
class FifoProvisioner
{
public:
    explicit FifoProvisioner (OutputFifo& fifoToServe);
    ~FifoProvisioner();

    // The queue is served from now on.
    void start();

    // Returns once the background thread no longer touches the queue.
    void stop();

private:
    class Worker;

    OutputFifo& fifo;
    juce::SharedResourcePointer<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (FifoProvisioner)
};
