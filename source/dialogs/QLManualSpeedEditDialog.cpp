/*
 * Builds the speed dialog by handing its static texts to the shared value dialog.
 */
#include "QLManualSpeedEditDialog.h"

QLManualSpeedEditDialog::QLManualSpeedEditDialog (const juce::String& title, const juce::String& message, juce::Component* associated)
    : QLManualValueEditDialog (title, message, associated, texts)
{
}
