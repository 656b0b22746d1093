#include "BackgroundResetter.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#else
 #include <cerrno>
 #include <semaphore.h>
#endif

class BackgroundResetter::Worker : private juce::Thread
{
public:
    Worker() : juce::Thread ("Stretcher reset")
    {
       #if JUCE_WINDOWS
        semaphore = CreateSemaphoreW (nullptr, 0, 0x7fffffff, nullptr);
       #else
        sem_init (&semaphore, 0, 0);
       #endif

        // Above every ordinary thread, below any real-time audio thread: a reset that comes late
        // makes the stretcher hand out silence. On Linux the lowest real-time priority (SCHED_RR 1)
        // where the system grants it; without that right an ordinary thread, as Linux has no
        // raised ordinary priority to give. On Windows the highest ordinary thread priority.
       #if JUCE_LINUX
        juce::Thread::RealtimeOptions options;
        options.priority = 0;   // JUCE maps 0..10 onto SCHED_RR's range: 0 is its minimum, 1

        if (! startRealtimeThread (options))
            startThread (juce::Thread::Priority::normal);
       #else
        startThread (juce::Thread::Priority::highest);
       #endif
    }

    ~Worker() override
    {
        // The thread ends by itself after its current pass, however long that takes: one killed
        // inside a library call could leave an allocator lock taken.
        signalThreadShouldExit();
        post();
        waitForThreadToExit (-1);

       #if JUCE_WINDOWS
        CloseHandle (semaphore);
       #else
        sem_destroy (&semaphore);
       #endif
    }

    void add (Client& c)
    {
        const juce::ScopedLock sl (lock);
        clients.addIfNotAlreadyThere (&c);
    }

    void remove (Client& c)
    {
        const juce::ScopedLock sl (lock);
        clients.removeFirstMatchingValue (&c);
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

        post();
    }

    void post() noexcept
    {
       #if JUCE_WINDOWS
        ReleaseSemaphore (semaphore, 1, nullptr);
       #else
        sem_post (&semaphore);
       #endif
    }

private:
    // Every piece of work comes with a post, so the thread sleeps until one comes.
    void waitForPost() noexcept
    {
       #if JUCE_WINDOWS
        WaitForSingleObject (semaphore, INFINITE);
       #else
        while (sem_wait (&semaphore) != 0 && errno == EINTR)
        {
        }
       #endif
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            waitForPost();

            const juce::ScopedLock sl (lock);

            if (pauses > 0)
                continue;

            for (auto* c : clients)
                c->runPendingReset();
        }
    }

   #if JUCE_WINDOWS
    HANDLE semaphore = nullptr;
   #else
    sem_t semaphore {};
   #endif

    juce::CriticalSection lock;
    juce::Array<Client*> clients;
    int pauses = 0;
};

BackgroundResetter::BackgroundResetter (Client& clientToServe)
    : client (clientToServe)
{
    worker->add (client);
}

BackgroundResetter::~BackgroundResetter()
{
    worker->remove (client);
}

void BackgroundResetter::wake() noexcept
{
    worker->post();
}

BackgroundResetter::ScopedPause::ScopedPause()
{
    worker->pause();
}

BackgroundResetter::ScopedPause::~ScopedPause()
{
    worker->resume();
}
