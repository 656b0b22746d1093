#pragma once

#include <functional>
#include <memory>

#include "DialogTextInput.h"
#include "QLDialogWindow.h"
#include "editor/widgets/SvgButton.h"

// A dialog that asks for one value: a captioned input above a centred Cancel / Save pair.
// The dialog never acts on its own: Save and Cancel only run the callbacks its owner set.
class QLDialogFrame : public QLDialogWindow
{
public:
    QLDialogFrame (const juce::String& title, const juce::String& message, juce::Component* associated);
    ~QLDialogFrame() override;

    void resized() override;
    SvgButton* getReturnButton() const override { return saveButton.get(); }

    static constexpr int buttonGap = 10;
    static constexpr int buttonBottomMargin = 15;
    static constexpr int inputX = 35;
    static constexpr int inputBottomOffset = 45 + 70;
    static constexpr float inputBoxWidth = 430.0f;
    static constexpr float inputBoxHeight = 30.0f;

    std::unique_ptr<juce::Drawable> saveButtonImage;
    std::unique_ptr<juce::Drawable> saveButtonHoverImage;
    std::unique_ptr<juce::Drawable> cancelButtonImage;
    std::unique_ptr<juce::Drawable> cancelButtonHoverImage;
    std::unique_ptr<SvgButton> cancelButton;
    std::unique_ptr<SvgButton> saveButton;
    juce::String cancelText { "Cancel" };
    juce::String saveText { "Save" };
    std::function<void()> onCancel;
    std::unique_ptr<DialogTextInput> input;
    std::unique_ptr<juce::Component> spacer;

protected:
    // The spacer and the input, whose Return clicks Save.
    void createInput (const juce::String& initialText, const juce::String& caption, const juce::String& inputId,
                      std::function<void (const juce::String&)> onTextChange);

    // Cancel, then Save; their IDs are the prefix followed by CancelButton and SaveButton.
    void createButtons (const juce::String& idPrefix);

    // Hands the dialog's value to its save callback.
    virtual void save() = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QLDialogFrame)
};
