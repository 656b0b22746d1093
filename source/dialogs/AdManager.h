#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Source of the advertisement. Not built yet: a fetch finds nothing, so onReady never runs.
class AdManager
{
public:
    AdManager();
    ~AdManager();

    void fetchAdvertisement();

    std::function<void()> onReady;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdManager)
};
