/*
 * Styles alert windows. The constructor sets the colours of the alert and its text buttons.
 * drawAlertBox paints the rounded panel, its outline and the message layout in those colours, and
 * the font getters return the stored fonts at fixed heights.
 */
#include "JuceDialogCustomLookAndFeel.h"

JuceDialogCustomLookAndFeel::JuceDialogCustomLookAndFeel()
{
    setColour (juce::AlertWindow::backgroundColourId, juce::Colours::white);
    setColour (juce::AlertWindow::textColourId, juce::Colours::black);
    setColour (juce::AlertWindow::outlineColourId, juce::Colours::white);
    setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}

JuceDialogCustomLookAndFeel::~JuceDialogCustomLookAndFeel() = default;

void JuceDialogCustomLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                                juce::TextLayout& textLayout)
{
    const int width = alert.getWidth();
    const int height = alert.getHeight();
    // Inset by one pixel on each side so the 2-pixel outline stays inside the window; jmax keeps a
    // window narrower than 2 pixels from getting a negative size.
    const juce::Rectangle<float> r (1.0f, 1.0f, (float) juce::jmax (0, width - 2), (float) juce::jmax (0, height - 2));

    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (r, cornerSize);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (r, cornerSize, 2.0f);

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The message area starts 30 pixels down and ends 20 pixels above the buttons: a height of 300
    // with 30-pixel buttons gives 300 - 2 - 30 - 20 = 248 pixels.
    textLayout.draw (g, juce::Rectangle<int> (1, 30, (int) ((float) width - 2.0f),
                                              (int) ((float) (height - 2) - (float) getAlertWindowButtonHeight() - 20.0f))
                            .toFloat());
}

juce::Font JuceDialogCustomLookAndFeel::getAlertWindowTitleFont()
{
    // withHeight returns a resized copy, so the stored font keeps its own height.
    return titleFont.withHeight (titleHeight);
}

juce::Font JuceDialogCustomLookAndFeel::getAlertWindowMessageFont()
{
    return messageFont.withHeight (messageHeight);
}
