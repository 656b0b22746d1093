#pragma once

#include <juce_core/juce_core.h>

// Fixed texts shared by the advertisement requests and the diagnostics text.
struct AdvertisementTexts
{
    // Settings key of the stored user value that the requests carry.
    static juce::String getUserValueKey();

    // Identifies this plug-in to the advertisement service.
    static juce::String getClientText();
};
