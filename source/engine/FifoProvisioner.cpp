#include "FifoProvisioner.h"
#include "OutputFifo.h"

class FifoProvisioner::Worker : private juce::Thread
{
public:
    Worker() : juce::Thread ("Queue provisioner")
    {
        startThread();
    }

    ~Worker() override
    {
        stopThread (2000);
    }

    void add (OutputFifo& f)
    {
        const juce::ScopedLock sl (lock);
        fifos.addIfNotAlreadyThere (&f);
    }

    void remove (OutputFifo& f)
    {
        const juce::ScopedLock sl (lock);
        fifos.removeFirstMatchingValue (&f);
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            {
                const juce::ScopedLock sl (lock);

                for (auto* f : fifos)
                    while (! threadShouldExit() && f->provisionAhead())
                    {
                    }
            }

            // The leads are seconds of audio, so a short poll keeps them full even when the audio
            // runs many times faster than real time.
            wait (10);
        }
    }

    juce::CriticalSection lock;
    juce::Array<OutputFifo*> fifos;
};

FifoProvisioner::FifoProvisioner (OutputFifo& fifoToServe)
    : fifo (fifoToServe)
{
}

FifoProvisioner::~FifoProvisioner()
{
    stop();
}

void FifoProvisioner::start()
{
    worker->add (fifo);
}

void FifoProvisioner::stop()
{
    worker->remove (fifo);
}
