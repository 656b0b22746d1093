#pragma once

// Shared start-up of the screenshot programs: the output folder from the command line and a
// throw-away home folder for the settings and presets they write.
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <functional>
#include <iostream>

namespace screenshots
{
// The output folder named by the first argument, created; invalid (after printing the usage)
// when none was given.
inline juce::File outputFolder (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: " << argv[0] << " <output folder>" << std::endl;
        return {};
    }

    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));
    output.createDirectory();
    return output;
}

// Runs the message loop until the condition holds (true) or the time is up (false): a loaded
// machine may need far longer than usual for a window to open or a timer to fire.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

// Points HOME at a new temporary folder, so nothing is written to the real one; returns it.
inline juce::File useThrowAwayHome (const char* name)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, "", false);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    return home;
}
} // namespace screenshots
