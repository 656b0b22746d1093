#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "DialogInputBoxLookAndFeel.h"

// A captioned one-line input: a caption strip above a white box that opens a text editor on
// a click. Hands the whole text to onTextChange on every change, including the initial text.
// Return ends the edit and moves to the next input of the same parent, or runs onReturn.
class DialogTextInput : public juce::Label
{
public:
    DialogTextInput (const juce::String& initialText, float boxWidth, float boxHeight, float x, float y,
                     std::function<void (const juce::String&)> onTextChange, const juce::String& caption);
    ~DialogTextInput() override;

    void setOnReturn (std::function<void()> callback);

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void inputAttemptWhenModal() override;

    static constexpr int defaultMaxLength = 500;

protected:
    juce::TextEditor* createEditorComponent() override;
    void textWasEdited() override;
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;

private:
    void sendIfChanged (const juce::String& text);

    std::function<void (const juce::String&)> onTextChange;
    DialogInputBoxLookAndFeel inputLookAndFeel;
    juce::String lastText;
    int maxLength = defaultMaxLength;
    juce::String caption;
    float captionHeight = 15.0f;
    juce::Font captionFont;
    float boxWidth;
    float boxHeight;
    std::function<void()> onReturn;
    bool committingOnModalInput = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogTextInput)
};
