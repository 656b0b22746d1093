#pragma once

#include <juce_core/juce_core.h>

// Runs reset work that the audio thread hands off: resets of library objects that may allocate.
// One background thread serves every client in the process. The audio thread wakes it with a
// semaphore post: no lock, no allocation.
class BackgroundResetter
{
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

private:
    class Worker;

    Client& client;
    juce::SharedResourcePointer<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (BackgroundResetter)
};
