#pragma once

#include <juce_core/juce_core.h>

class OutputFifo;

// Background thread that prepares an OutputFifo's storage ahead of need, so that the queue can
// double on the audio thread without allocating there.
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
