#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <memory>
#include <vector>

// Opens web addresses in the user's browser without a shell. Only well-formed https addresses
// pass (plain http to 127.0.0.1 as well when allowed, for tests); anything else is refused.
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

protected:
    // Starts the browser; only called with an address that passed the checks.
    virtual bool startBrowser (const juce::String& address);

private:
    const bool loopbackHttpAllowed;

#if JUCE_LINUX || JUCE_BSD
    std::vector<std::unique_ptr<juce::ChildProcess>> children;
#endif

    JUCE_DECLARE_NON_COPYABLE (LinkLauncher)
};
