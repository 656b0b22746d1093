/*
 * Declares the alert look-and-feel. Its title and message fonts are public so an owner can set
 * their typeface, while the getters apply the fixed heights below.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A white alert box with a thin rounded border; black title and message.
class JuceDialogCustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    JuceDialogCustomLookAndFeel();
    ~JuceDialogCustomLookAndFeel() override;

    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;

    static constexpr float titleHeight = 20.0f;
    static constexpr float messageHeight = 16.0f;
    // The radius of both the fill and the outline of the box.
    static constexpr float cornerSize = 3.0f;

    juce::Font titleFont;
    juce::Font messageFont;
};
