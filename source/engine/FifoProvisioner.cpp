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
        // The thread ends by itself after its current step, however long that takes: one killed
        // while it allocates or unmaps could leave an allocator lock taken.
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (-1);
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

    void pause()
    {
        const juce::ScopedLock sl (lock);
        ++pauses;
    }

    void resume()
    {
        {
            const juce::ScopedLock sl (lock);
            --pauses;
        }

        notify();
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            bool moreToRelease = false;

            {
                const juce::ScopedLock sl (lock);

                if (pauses == 0)
                    moreToRelease = servePass (fifos, nextRelease, [] { return juce::Time::getMillisecondCounterHiRes(); },
                                               [this] { return threadShouldExit(); });
            }

            // The leads are seconds of audio, so a short poll keeps them full even when the audio
            // runs many times faster than real time. A release in progress goes on after a short
            // break, which lets add, remove and pause take the lock and spaces out the unmapping
            // that interrupts the render threads.
            wait (moreToRelease ? 1 : 10);
        }
    }

    juce::CriticalSection lock;
    juce::Array<OutputFifo*> fifos;
    int pauses = 0;
    int nextRelease = 0;
};

// Refills are cheap (mostly given-back segments) and keep the audio going; releases take tens of
// microseconds a segment (far more on a loaded machine), so each queue gets a bounded batch per
// pass, and a pass stops releasing once its time is up. The next pass goes on with the queue after
// the last one served.
bool FifoProvisioner::servePass (const juce::Array<OutputFifo*>& fifos, int& nextRelease,
                                 const std::function<double()>& millisecondsNow,
                                 const std::function<bool()>& shouldStop)
{
    for (int round = 0; round < maxRefillRounds && ! shouldStop(); ++round)
    {
        bool added = false;

        for (auto* f : fifos)
            added = f->refillLead() || added;

        if (! added)
            break;
    }

    const int n = fifos.size();
    const double deadline = millisecondsNow() + releaseMillisecondsPerPass;
    bool more = false;

    for (int i = 0; i < n && ! shouldStop(); ++i)
    {
        const int k = (nextRelease + i) % n;

        if (i > 0 && millisecondsNow() > deadline)
        {
            nextRelease = k;
            return true;
        }

        more = fifos.getUnchecked (k)->releaseReturned (releaseBatch) || more;
    }

    nextRelease = n > 0 ? (nextRelease + 1) % n : 0;
    return more && ! shouldStop();
}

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

FifoProvisioner::ScopedPause::ScopedPause()
{
    worker->pause();
}

FifoProvisioner::ScopedPause::~ScopedPause()
{
    worker->resume();
}
