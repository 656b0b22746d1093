#pragma once

#include "QLDialogFrame.h"

// Asks for the name of a new user preset. The name is passed on exactly as typed.
class QLSavePresetDialog : public QLDialogFrame
{
public:
    QLSavePresetDialog (const juce::String& title, const juce::String& message, juce::Component* associated);
    ~QLSavePresetDialog() override;

    void createComponents() override;

    juce::String presetName;
    std::function<void (const juce::String&)> onSave;

protected:
    void save() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QLSavePresetDialog)
};
