/*
 * Declares the stretch dialog: the shared one-number dialog with its own caption, ID prefix and
 * starting value.
 */
#pragma once

#include "QLManualValueEditDialog.h"

// Asks for the stretch factor.
class QLManualStretchEditDialog : public QLManualValueEditDialog
{
public:
    QLManualStretchEditDialog (const juce::String& title, const juce::String& message, juce::Component* associated);

    // The input's component ID comes out as manualStretchInput, and the field opens at a factor of
    // 1.
    static constexpr Texts texts { "New Stretch (Factor)", "manualStretch", 1.0f };
};
