/*
 * Implements the one-number dialog: the input callback keeps the last number that parsed, and save
 * hands that number to onSave.
 */
#include "QLManualValueEditDialog.h"

#include "ParsedNumber.h"

QLManualValueEditDialog::QLManualValueEditDialog (const juce::String& title, const juce::String& message,
                                                  juce::Component* associated, const Texts& dialogTexts)
    : QLDialogFrame (title, message, associated),
      value (dialogTexts.initialValue),
      texts (dialogTexts)
{
}

QLManualValueEditDialog::~QLManualValueEditDialog()
{
    releaseComponents();
}

juce::String QLManualValueEditDialog::formatInitialText (float v)
{
    return juce::String ((double) v);
}

void QLManualValueEditDialog::createComponents()
{
    // The input callback can run after the dialog is deleted; the safe pointer is then null and
    // the callback does nothing.
    juce::Component::SafePointer<QLManualValueEditDialog> self (this);
    const juce::String prefix (texts.idPrefix);

    createInput (formatInitialText (value), texts.caption, prefix + "Input", [self] (const juce::String& typed)
    {
        if (self == nullptr)
            return;

        // A failed parse leaves value at the last valid number, or at the texts' starting value if
        // nothing valid was typed yet.
        if (const auto parsed = parseNumber (typed); parsed.valid)
            self->value = parsed.value;
    });

    // The buttons get the same prefix that the input's ID was built from.
    createButtons (prefix);
}

void QLManualValueEditDialog::save()
{
    // Saving does nothing when no onSave was set.
    if (onSave)
        onSave (value);
}
