#pragma once

#include "QLDialogFrame.h"

// A dialog that asks for one number. Every valid text typed replaces value; anything else
// keeps the last valid number. Save hands value to onSave without checking its range.
class QLManualValueEditDialog : public QLDialogFrame
{
public:
    struct Texts
    {
        const char* caption;
        const char* idPrefix; // the input is idPrefix + "Input"
        float initialValue;
    };

    QLManualValueEditDialog (const juce::String& title, const juce::String& message, juce::Component* associated,
                             const Texts& texts);
    ~QLManualValueEditDialog() override;

    void createComponents() override;

    // The text a value opens with: at most six significant digits, no trailing zeros.
    static juce::String formatInitialText (float value);

    float value;
    std::function<void (float)> onSave;

protected:
    void save() override;

private:
    const Texts texts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QLManualValueEditDialog)
};
