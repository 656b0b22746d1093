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
 #include <ctime>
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
        startThread();
    }

    ~Worker() override
    {
        signalThreadShouldExit();
        post();
        stopThread (2000);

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

    void post() noexcept
    {
       #if JUCE_WINDOWS
        ReleaseSemaphore (semaphore, 1, nullptr);
       #else
        sem_post (&semaphore);
       #endif
    }

private:
    // Waits for a post; the timeout only bounds how late a post lost to an error is noticed.
    void waitForPost (int milliseconds) noexcept
    {
       #if JUCE_WINDOWS
        WaitForSingleObject (semaphore, (DWORD) milliseconds);
       #else
        timespec deadline {};
        clock_gettime (CLOCK_REALTIME, &deadline);
        deadline.tv_sec += milliseconds / 1000;
        deadline.tv_nsec += (long) (milliseconds % 1000) * 1000000L;

        if (deadline.tv_nsec >= 1000000000L)
        {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }

        while (sem_timedwait (&semaphore, &deadline) != 0 && errno == EINTR)
        {
        }
       #endif
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            waitForPost (100);

            const juce::ScopedLock sl (lock);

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
