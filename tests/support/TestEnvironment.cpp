// Test entry point: points HOME and the XDG folders at a fresh temporary folder so that no
// test touches the real home folder, starts JUCE's message manager, then runs GoogleTest.
#include "TestEnvironment.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
std::string& homePath()
{
    static std::string path;
    return path;
}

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
} // namespace testenv

int main (int argc, char** argv)
{
    makeTemporaryHome();

    if (std::getenv ("DISPLAY") != nullptr)
    {
        XInitThreads();
        XSetErrorHandler (ignoreXErrors);
    }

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
