#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a dialog input's text inside its box, below the caption strip, and styles the
// editor that opens in its place: black text, light blue selection, no outline of its own.
class DialogInputBoxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DialogInputBoxLookAndFeel();
    ~DialogInputBoxLookAndFeel() override;

    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
    juce::Font getLabelFont (juce::Label& label) override;

    static constexpr float fontHeight = 14.0f;
    static inline const juce::Colour selectionColour { 0xffadd8e6 };

    int textInset = 5;
    float captionHeight = 0.0f;
    juce::Font font;

private:
    juce::Component::SafePointer<juce::TextEditor> styledEditor;
};
