#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// Everything that differs between the operating systems the plug-in is built for.
namespace platform
{
// The machine's shared documents folder (on Windows the common documents folder; elsewhere the
// user's documents folder). Invalid when it cannot be found; nothing is created.
juce::File getSharedDocumentsFolder();

// Moves the shared documents folder and the settings files under one folder for the rest of the
// process. Only the test programs call it, before anything else runs, so that parallel test
// processes never share a data folder or a settings file.
void setUserFoldersForTests (const juce::File& root);

// The user's desktop folder, where screenshots go. Invalid when it cannot be found.
juce::File getDesktopFolder();

// The per-user settings file for the given options.
juce::File getSettingsFile (const juce::PropertiesFile::Options& options);

// The 12-character vendor identification of the CPU (CPUID leaf 0); empty when unknown.
juce::String getCpuVendor();

// Total physical memory in bytes; 0 when unknown.
juce::int64 getTotalPhysicalMemory();
} // namespace platform
