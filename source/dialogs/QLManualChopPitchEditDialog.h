/*
 * Declares the chop pitch dialog: the shared one-number dialog plus its own caption, ID prefix and
 * starting value.
 */
#pragma once

#include "QLManualValueEditDialog.h"

// Asks for the chop pitch.
class QLManualChopPitchEditDialog : public QLManualValueEditDialog
{
public:
    QLManualChopPitchEditDialog (const juce::String& title, const juce::String& message, juce::Component* associated);

    // The input's component ID comes out as manualChopPitchInput, and the field opens at 0.
    static constexpr Texts texts { "New Chop Pitch (Semitones)", "manualChopPitch", 0.0f };
};
