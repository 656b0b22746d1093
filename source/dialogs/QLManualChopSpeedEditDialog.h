/*
 * Declares the chop speed dialog: the shared one-number dialog plus its own caption, ID prefix and
 * starting value.
 */
#pragma once

#include "QLManualValueEditDialog.h"

// Asks for the chop speed.
class QLManualChopSpeedEditDialog : public QLManualValueEditDialog
{
public:
    QLManualChopSpeedEditDialog (const juce::String& title, const juce::String& message, juce::Component* associated);

    // The input's component ID comes out as manualChopSpeedInput, and the field opens at 0.
    static constexpr Texts texts { "New Chop Speed (Semitones)", "manualChopSpeed", 0.0f };
};
