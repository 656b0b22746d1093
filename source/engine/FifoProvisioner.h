#pragma once

#include <juce_core/juce_core.h>

class OutputFifo;

// Background thread that keeps an OutputFifo's storage ready ahead of its write position and
// releases what the queue gives back, so that the audio thread never allocates or frees it.
class FifoProvisioner : private juce::Thread
{
public:
    explicit FifoProvisioner (OutputFifo& fifoToServe);
    ~FifoProvisioner() override;

    void start();
    void stop();

private:
    void run() override;

    OutputFifo& fifo;

    JUCE_DECLARE_NON_COPYABLE (FifoProvisioner)
};
