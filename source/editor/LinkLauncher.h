#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <memory>
#include <vector>

// Opens web addresses in the user's browser, and folders in the file browser, without a shell.
// Only well-formed https addresses pass (plain http to 127.0.0.1 as well when allowed, for
// tests), and only existing folders inside one of the allowed roots; anything else is refused.
class LinkLauncher
{
public:
    explicit LinkLauncher (bool allowLoopbackHttp = false);
    virtual ~LinkLauncher();

    // True when the address passes the checks and the browser was started.
    bool open (const juce::String& address);

    bool accepts (const juce::String& address) const;

    static bool isSafeAddress (const juce::String& address, bool allowLoopbackHttp);

    static constexpr int maxAddressLength = 2048;

    // True when the folder passes the checks and the file browser was started.
    bool openFolder (const juce::File& folder, const juce::Array<juce::File>& allowedRoots);

    // An existing folder that is one of the roots or lies inside one, named by an absolute
    // path without "." or ".." parts or control characters.
    static bool isSafeFolder (const juce::File& folder, const juce::Array<juce::File>& allowedRoots);

protected:
    // Starts the browser; only called with an address that passed the checks.
    virtual bool startBrowser (const juce::String& address);

    // Starts the file browser; only called with a folder that passed the checks.
    virtual bool startFileBrowser (const juce::File& folder);

private:
    const bool loopbackHttpAllowed;

#if JUCE_LINUX || JUCE_BSD
    bool startDetached (const juce::String& argument);
#endif

#if JUCE_LINUX || JUCE_BSD
    std::vector<std::unique_ptr<juce::ChildProcess>> children;
#endif

    JUCE_DECLARE_NON_COPYABLE (LinkLauncher)
};
