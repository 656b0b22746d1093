/*
 * Builds a fixed-size spacer that lets mouse clicks through and paints fully transparent white, so
 * only its size counts.
 */
#include "JuceDialogCustomLookAndFeelWhiteSpacerComponent.h"

JuceDialogCustomLookAndFeelWhiteSpacerComponent::JuceDialogCustomLookAndFeelWhiteSpacerComponent()
{
    setSize (size, size);
    setInterceptsMouseClicks (false, false);
}

void JuceDialogCustomLookAndFeelWhiteSpacerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x00ffffff));
}
