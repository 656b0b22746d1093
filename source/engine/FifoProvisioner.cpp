#include "FifoProvisioner.h"
#include "OutputFifo.h"

FifoProvisioner::FifoProvisioner (OutputFifo& fifoToServe)
    : juce::Thread ("Output queue provisioner"), fifo (fifoToServe)
{
}

FifoProvisioner::~FifoProvisioner()
{
    stop();
}

void FifoProvisioner::start()
{
    startThread();
}

void FifoProvisioner::stop()
{
    stopThread (2000);
}

void FifoProvisioner::run()
{
    while (! threadShouldExit())
    {
        while (! threadShouldExit() && fifo.provisionAhead())
        {
        }

        // The queues' leads are seconds of audio, so a short poll keeps them full even when the
        // audio runs many times faster than real time.
        wait (10);
    }
}
