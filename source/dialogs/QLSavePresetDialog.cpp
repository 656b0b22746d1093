/*
 * Implements the preset name dialog: every text the input reports replaces presetName, and save
 * hands that name to onSave.
 */
#include "QLSavePresetDialog.h"

QLSavePresetDialog::QLSavePresetDialog (const juce::String& title, const juce::String& message,
                                        juce::Component* associated)
    : QLDialogFrame (title, message, associated)
{
}

QLSavePresetDialog::~QLSavePresetDialog()
{
    releaseComponents();
}

void QLSavePresetDialog::createComponents()
{
    juce::Component::SafePointer<QLSavePresetDialog> self (this);

    // The field opens with whatever presetName held when createComponents ran.
    createInput (presetName, "Preset Name", "savePresetNameInput", [self] (const juce::String& typed)
    {
        // A text that arrives after the dialog is gone is dropped.
        if (self != nullptr)
            self->presetName = typed;
    });

    createButtons ("savePreset");
}

void QLSavePresetDialog::save()
{
    if (onSave)
        onSave (presetName);
}
