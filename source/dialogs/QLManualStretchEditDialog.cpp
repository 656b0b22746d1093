/*
 * Builds the stretch dialog by handing its static texts to the shared value dialog.
 */
#include "QLManualStretchEditDialog.h"

QLManualStretchEditDialog::QLManualStretchEditDialog (const juce::String& title, const juce::String& message, juce::Component* associated)
    : QLManualValueEditDialog (title, message, associated, texts)
{
}
