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

        // Half of the queue's capacity is minutes of audio, so polling is ample.
        wait (20);
    }
}
