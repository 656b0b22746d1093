#pragma once

#include <juce_core/juce_core.h>

// Runs reset work that the audio thread hands off: resets of library objects that may allocate.
// One background thread serves every client in the process, at a raised priority (the lowest
// real-time one on Linux, where the system grants it), since audio waits for its work. The audio thread wakes it with a
// semaphore post: no lock, no allocation.
class BackgroundResetter
{
    class Worker;

public:
    class Client
    {
    public:
        virtual ~Client() = default;

        // Background thread: does whatever work is pending (the client keeps track of it).
        virtual void runPendingReset() = 0;
    };

    // The client is served from construction on, until the destructor returns.
    explicit BackgroundResetter (Client& clientToServe);
    ~BackgroundResetter();

    // Any thread, the audio thread included.
    void wake() noexcept;

    // Test hook: while one exists the background thread serves no client. The constructor returns
    // once the thread is between passes; wakes that come meanwhile are served after the last one goes.
    class ScopedPause
    {
    public:
        ScopedPause();
        ~ScopedPause();

    private:
        juce::SharedResourcePointer<Worker> worker;
        JUCE_DECLARE_NON_COPYABLE (ScopedPause)
    };

private:
    Client& client;
    juce::SharedResourcePointer<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (BackgroundResetter)
};
