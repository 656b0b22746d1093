#pragma once

#include <juce_core/juce_core.h>

#include <memory>

#include "LinkLauncher.h"

// Where the advertisement requests go, how long a connection may take and what opens links.
// The defaults are the production https addresses; tests install their own for a scope.
class AdEndpoint
{
public:
    juce::String serviceAddress { "https://ads.example.com/v1/advertisement" };
    juce::String viewAddress { "https://ads.example.com/v1/view" };
    int timeoutMilliseconds = 10000;

    // Plain http to 127.0.0.1 is accepted for addresses (tests only).
    bool allowLoopbackHttp = false;

    std::shared_ptr<LinkLauncher> launcher;

    // The endpoint in use (with a launcher).
    static AdEndpoint current();

    // Replaces the endpoint in use while it lives.
    class ScopedOverride
    {
    public:
        explicit ScopedOverride (AdEndpoint replacement);
        ~ScopedOverride();

    private:
        std::unique_ptr<AdEndpoint> previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedOverride)
    };
};
