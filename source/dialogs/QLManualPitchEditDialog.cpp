/*
 * Builds the pitch dialog by handing its static texts to the shared value dialog.
 */
#include "QLManualPitchEditDialog.h"

QLManualPitchEditDialog::QLManualPitchEditDialog (const juce::String& title, const juce::String& message, juce::Component* associated)
    : QLManualValueEditDialog (title, message, associated, texts)
{
}
