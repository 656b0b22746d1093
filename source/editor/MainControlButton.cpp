/*
 * Paints the label centred in white in the light font. It reports hover changes through onHover
 * and shows a pointing-hand cursor while the mouse is over it.
 */
#include "MainControlButton.h"

MainControlButton::MainControlButton (const juce::String& name)
    : juce::Button (name),
      label (name),
      font (Fonts::make (fonts->light(), fontHeight, kerning))
{
    setSize (defaultWidth, defaultHeight);
}

MainControlButton::~MainControlButton() = default;

void MainControlButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    if (onHover != nullptr)
        onHover (true);
}

void MainControlButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    setMouseCursor (juce::MouseCursor::NormalCursor);

    if (onHover != nullptr)
        onHover (false);
}

// The highlight and down flags are ignored, since the mode bar behind the button paints every
// state.
void MainControlButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (label, getLocalBounds(), juce::Justification::centred, false);
}
