/*
 * Declares the pitch dialog: the shared one-number dialog with its own caption, ID prefix and
 * starting value.
 */
#pragma once

#include "QLManualValueEditDialog.h"

// Asks for the pitch.
class QLManualPitchEditDialog : public QLManualValueEditDialog
{
public:
    QLManualPitchEditDialog (const juce::String& title, const juce::String& message, juce::Component* associated);

    // The input's component ID comes out as manualPitchInput, and the field opens at 0.
    static constexpr Texts texts { "New Pitch (Semitones)", "manualPitch", 0.0f };
};
