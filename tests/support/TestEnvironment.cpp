// Test entry point: gives the tests a fresh temporary folder (on Linux also HOME and the XDG
// folders, so that no test touches the real home folder), starts JUCE's message manager, then
// runs GoogleTest.
#include "TestEnvironment.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#if JUCE_WINDOWS && MQD_UNIT_TESTS
 #include "Platform.h"
#endif

#if JUCE_WINDOWS
 #include <process.h>
 #include <stdlib.h>
#else
 #include <X11/Xlib.h>
 #include <unistd.h>
#endif

namespace
{
std::string& homePath()
{
    static std::string path;
    return path;
}

#if JUCE_WINDOWS
// Settings and shared documents come from the shell's known folders here, which no environment
// variable moves: under Wine the test script gives every run its own prefix instead.
void makeTemporaryHome()
{
    // One folder per process: test processes run side by side.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("mqd-test-home-" + juce::String (_getpid()) + "-"
                                           + juce::String::toHexString (juce::Random().nextInt64()));

    if (folder.createDirectory())
        homePath() = folder.getFullPathName().toStdString();
}

void installDisplayErrorHandler() {}
#else
void makeTemporaryHome()
{
    char pattern[] = "/tmp/mqd-test-home-XXXXXX";

    if (const char* dir = mkdtemp (pattern))
        homePath() = dir;

    setenv ("HOME", homePath().c_str(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DATA_HOME");
    unsetenv ("XDG_DOCUMENTS_DIR");
}

int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

void installDisplayErrorHandler()
{
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);
}
#endif
} // namespace

namespace testenv
{
juce::File homeFolder()
{
    return juce::File (juce::String (homePath()));
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds, int stepMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pumpMessages (stepMilliseconds);
    }

    return true;
}

bool waitForTimers (int rounds, int intervalMilliseconds, int timeoutMilliseconds)
{
    // The timer thread fires due timers in the order of their countdowns, and a probe started
    // now is due no earlier than any running timer of the same or a shorter interval: by its
    // second firing each of those has fired once after this call, and so on.
    struct Probe : public juce::Timer
    {
        void timerCallback() override { ++fired; }
        int fired = 0;
    };

    Probe probe;
    probe.startTimer (intervalMilliseconds);
    const bool done = pumpUntil ([&probe, rounds] { return probe.fired > rounds; }, timeoutMilliseconds, 1);
    probe.stopTimer();
    return done;
}

void setEnvironmentVariable (const char* name, const char* value)
{
   #if JUCE_WINDOWS
    _putenv_s (name, value != nullptr ? value : "");
   #else
    if (value != nullptr)
        setenv (name, value, 1);
    else
        unsetenv (name);
   #endif
}

juce::File sourceFile (const juce::String& relativePath)
{
    const char* dir = std::getenv ("MQD_TEST_SOURCE_DIR");
    return dir != nullptr ? juce::File (juce::String (dir)).getChildFile (relativePath) : juce::File();
}
} // namespace testenv

int main (int argc, char** argv)
{
    makeTemporaryHome();

   #if JUCE_WINDOWS && MQD_UNIT_TESTS
    // The known folders belong to the whole Wine prefix: each test process gets its own.
    if (! homePath().empty())
        platform::setUserFoldersForTests (juce::File (juce::String (homePath())));
   #endif

    if (std::getenv ("DISPLAY") != nullptr)
        installDisplayErrorHandler();

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    if (! homePath().empty())
        juce::File (juce::String (homePath())).deleteRecursively();

    return result;
}
