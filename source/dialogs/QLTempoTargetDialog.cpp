/*
 * Implements the tempo target dialog. Typed text turns into targetTempo through tempoForText, and
 * a combo box picks the mode. Save then sends the tempo together with the editor key for the
 * chosen mode.
 */
#include "QLTempoTargetDialog.h"

#include "ParsedNumber.h"
#include "PluginProcessorEditor.h"

QLTempoTargetDialog::QLTempoTargetDialog (const juce::String& title, const juce::String& message,
                                          juce::Component* associated)
    : QLDialogFrame (title, message, associated)
{
}

QLTempoTargetDialog::~QLTempoTargetDialog()
{
    // Any open dropdown is closed before the box it belongs to is released.
    if (modeBox != nullptr)
        modeBox->hidePopup();

    // modeBox is named here because it carries comboLookAndFeel, which has to be cleared from it
    // as well as from the dialog.
    releaseComponents ({ modeBox.get() });
}

float QLTempoTargetDialog::tempoForText (const juce::String& text, float tempoAtOpening)
{
    const auto parsed = parseNumber (text);

    // With parsed values, 0.5 falls back to the opening tempo, 10 is clamped up to 20, 3000 is
    // clamped down to 2000, and 120 stays 120.
    if (! parsed.valid || parsed.value < 1.0f)
        return tempoAtOpening;

    return juce::jlimit (minimumTempo, maximumTempo, parsed.value);
}

void QLTempoTargetDialog::createComponents()
{
    juce::Component::SafePointer<QLTempoTargetDialog> self (this);

    // The field shows the opening tempo with two decimals, for example 120.00.
    createInput (juce::String (initialTempo, 2), "Target Tempo (BPM)", "tempoTargetInput", [self] (const juce::String& typed)
    {
        if (self != nullptr)
            self->targetTempo = tempoForText (typed, self->initialTempo);
    });

    modeBox = std::make_unique<juce::ComboBox> ("Adjustment Mode");
    modeBox->setComponentID ("tempoTargetModeDropdown");
    modeBox->addItem ("Redo Speed (Tempo and Pitch)", redoSpeedItemId);
    modeBox->addItem ("Adjust Tempo Only (Keep Pitch the Same)", keepPitchItemId);
    // Redo speed is the mode selected when the dialog opens.
    modeBox->setSelectedId (redoSpeedItemId, juce::sendNotificationAsync);
    // The alert window lays the box out but does not own it, so modeBox keeps ownership.
    addCustomComponent (modeBox.get());

    createButtons ("tempoTarget");
}

void QLTempoTargetDialog::installLookAndFeels()
{
    QLDialogFrame::installLookAndFeels();

    // The base look-and-feels are installed first, then the combo box's own style replaces
    // whatever it inherited.
    if (modeBox != nullptr)
        modeBox->setLookAndFeel (&comboLookAndFeel);
}

void QLTempoTargetDialog::resized()
{
    QLDialogFrame::resized();

    // The box is placed only at the full dialog width: 30 px tall, with its bottom 140 px above
    // the window's bottom. At a height of 400 it sits at y = 230.
    if (modeBox != nullptr && getWidth() == dialogWidth)
        modeBox->setBounds (inputX, getHeight() - 30 - 140, (int) inputBoxWidth, 30);
}

void QLTempoTargetDialog::save()
{
    if (! onSave)
        return;

    // Any selection other than redo speed, including no selection, counts as keep pitch; without a
    // box the redo speed key is sent.
    const bool keepPitch = modeBox != nullptr && modeBox->getSelectedId() != redoSpeedItemId;
    onSave (targetTempo, keepPitch ? PluginProcessorEditor::targetTempoKeepPitchKey
                                   : PluginProcessorEditor::targetTempoRedoSpeedKey);
}
