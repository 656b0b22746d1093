#pragma once

#include "CustomComboBoxLookAndFeel.h"
#include "QLDialogFrame.h"

// Asks for a tempo in BPM and how to reach it: a new speed (tempo and pitch together), or
// the tempo alone with the pitch kept. Unusable text falls back to the tempo at opening.
class QLTempoTargetDialog : public QLDialogFrame
{
public:
    QLTempoTargetDialog (const juce::String& title, const juce::String& message, juce::Component* associated);
    ~QLTempoTargetDialog() override;

    void createComponents() override;
    void installLookAndFeels() override;
    void resized() override;

    // The tempo a typed text asks for, given the tempo at opening.
    static float tempoForText (const juce::String& text, float initialTempo);

    static constexpr float minimumTempo = 20.0f;
    static constexpr float maximumTempo = 2000.0f;
    static constexpr int redoSpeedItemId = 1;
    static constexpr int keepPitchItemId = 2;

    CustomComboBoxLookAndFeel comboLookAndFeel;
    std::function<void (float, const juce::String&)> onSave;
    std::unique_ptr<juce::ComboBox> modeBox;
    float initialTempo = 0.0f;
    float targetTempo = 0.0f;

protected:
    void save() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QLTempoTargetDialog)
};
