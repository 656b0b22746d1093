#pragma once

#include <juce_core/juce_core.h>

// Fixed texts and web addresses of the product, by role. The addresses live under the
// reserved example domain.
struct ProductTexts
{
    // The maker's web site.
    static juce::String getMakerAddress();

    // The product's page, where the info bar's link goes.
    static juce::String getProductAddress();

    // The user manual.
    static juce::String getManualAddress();

    // What the info bar shows when there is nothing else to show; clicking it opens the product page.
    static juce::String getDefaultInfobarMessage();

    // Which link of the plug-in the product page was reached from.
    static juce::String getInfobarLinkSource();

    // The version label: "v" and the plug-in's version.
    static juce::String getVersionText();
};
