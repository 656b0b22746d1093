#pragma once

#include "LinkLauncher.h"

// A launcher that keeps what it was asked to open instead of starting anything. The checks of
// the real launcher still decide what gets through.
struct RecordingLauncher : public LinkLauncher
{
    explicit RecordingLauncher (bool allowLoopbackHttp = false) : LinkLauncher (allowLoopbackHttp) {}

    bool startBrowser (const juce::String& address) override
    {
        addresses.add (address);
        return true;
    }

    bool startFileBrowser (const juce::File& folder) override
    {
        folders.add (folder.getFullPathName());
        return true;
    }

    juce::StringArray addresses;
    juce::StringArray folders;
};
