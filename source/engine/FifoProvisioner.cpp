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
    // Refills are cheap (mostly given-back segments) and keep the audio going; releases take tens
    // of microseconds a segment (far more on a loaded machine), so each queue gets a bounded batch
    // per pass, and a pass stops releasing after a couple of milliseconds. The next pass goes on
    // with the queue after the last one served.
    static constexpr int maxRefillRounds = 64;
    static constexpr int releaseBatch = 8;
    static constexpr double releaseMillisecondsPerPass = 2.0;

    void run() override
    {
        while (! threadShouldExit())
        {
            bool moreToRelease = false;

            {
                const juce::ScopedLock sl (lock);

                if (pauses == 0)
                    moreToRelease = servePass();
            }

            // The leads are seconds of audio, so a short poll keeps them full even when the audio
            // runs many times faster than real time. A release in progress goes on after a short
            // break, which lets add, remove and pause take the lock and spaces out the unmapping
            // that interrupts the render threads.
            wait (moreToRelease ? 1 : 10);
        }
    }

    // Lock held. Returns true when a queue still has storage to release.
    bool servePass()
    {
        for (int round = 0; round < maxRefillRounds && ! threadShouldExit(); ++round)
        {
            bool added = false;

            for (auto* f : fifos)
                added = f->refillLead() || added;

            if (! added)
                break;
        }

        const int n = fifos.size();
        const double deadline = juce::Time::getMillisecondCounterHiRes() + releaseMillisecondsPerPass;
        bool more = false;

        for (int i = 0; i < n && ! threadShouldExit(); ++i)
        {
            const int k = (nextRelease + i) % n;

            if (i > 0 && juce::Time::getMillisecondCounterHiRes() > deadline)
            {
                nextRelease = k;
                return true;
            }

            more = fifos.getUnchecked (k)->releaseReturned (releaseBatch) || more;
        }

        nextRelease = n > 0 ? (nextRelease + 1) % n : 0;
        return more && ! threadShouldExit();
    }

    juce::CriticalSection lock;
    juce::Array<OutputFifo*> fifos;
    int pauses = 0;
    int nextRelease = 0;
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

FifoProvisioner::ScopedPause::ScopedPause()
{
    worker->pause();
}

FifoProvisioner::ScopedPause::~ScopedPause()
{
    worker->resume();
}
