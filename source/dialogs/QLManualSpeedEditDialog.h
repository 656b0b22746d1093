/*
 * Declares the speed dialog: the shared one-number dialog with its own caption, ID prefix and
 * starting value.
 */
#pragma once

#include "QLManualValueEditDialog.h"

// Asks for the speed.
class QLManualSpeedEditDialog : public QLManualValueEditDialog
{
public:
    QLManualSpeedEditDialog (const juce::String& title, const juce::String& message, juce::Component* associated);

    // The input's component ID comes out as manualSpeedInput, and the field opens at 0.
    static constexpr Texts texts { "New Speed (Semitones)", "manualSpeed", 0.0f };
};
