#pragma once

// Shared start-up of the screenshot programs: the output folder from the command line and a
// throw-away home folder for the settings and presets they write.
#include <juce_core/juce_core.h>

#include <cstdlib>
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
