#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

#include "JuceDialogCodeEditorLookAndFeel.h"
#include "QLDialogWindow.h"
#include "editor/widgets/SvgButton.h"

// Shows the licence agreement in a read-only, scrollable view with a single OK button.
class QLCopyrightDialog : public QLDialogWindow
{
public:
    QLCopyrightDialog (const juce::String& title, const juce::String& message, juce::Component* associated);
    ~QLCopyrightDialog() override;

    void createComponents() override;
    void installLookAndFeels() override;
    void resized() override;
    SvgButton* getReturnButton() const override { return okButton.get(); }

    // The embedded agreement, decoded as UTF-8.
    static juce::String getAgreementText();

    // The text with every line broken at spaces into lines of at most maxChars characters that
    // are at most maxWidth wide in the font (a longer word stays whole). The continuation lines
    // of a "- " item are indented by two spaces. The text view does not wrap by itself.
    static juce::String wrapText (const juce::String& text, const juce::Font& font, int maxChars, float maxWidth);

    static constexpr float textFontHeight = 14.0f;
    static constexpr int scrollBarThickness = 10;

    JuceDialogCodeEditorLookAndFeel codeEditorLookAndFeel;
    juce::Font textFont;
    std::unique_ptr<juce::Drawable> okButtonImage;
    std::unique_ptr<juce::Drawable> okButtonHoverImage;
    std::unique_ptr<SvgButton> okButton;
    juce::String okText { "Ok" };
    std::function<void()> onOk;
    juce::CodeDocument document;
    juce::CodeEditorComponent textView { document, nullptr };
    std::unique_ptr<juce::Component> topSpacer;
    std::unique_ptr<juce::Component> bottomSpacer;

private:
    void createButtons();
    void wrapAgreement();

    int wrappedColumns = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QLCopyrightDialog)
};
