/*
 * Sets the colours of the code editor and its scroll bars once, at construction, on top of
 * LookAndFeel_V4.
 */
#include "JuceDialogCodeEditorLookAndFeel.h"

JuceDialogCodeEditorLookAndFeel::JuceDialogCodeEditorLookAndFeel()
{
    setColour (juce::CodeEditorComponent::highlightColourId, juce::Colour::fromString ("FFCEC9FF"));
    setColour (juce::CodeEditorComponent::defaultTextColourId, juce::Colours::black);
    setColour (juce::ScrollBar::thumbColourId, juce::Colours::black);
    setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
}

JuceDialogCodeEditorLookAndFeel::~JuceDialogCodeEditorLookAndFeel() = default;
