/*
 * Sets the five popup-menu colour ids from the class constants on construction, so every popup
 * drawn with this look-and-feel uses them; all other LookAndFeel_V4 colours stay as they are.
 */
#include "SettingsMenuLookAndFeel.h"

SettingsMenuLookAndFeel::SettingsMenuLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, backgroundColour);
    setColour (juce::PopupMenu::textColourId, textColour);
    setColour (juce::PopupMenu::headerTextColourId, headerTextColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, highlightedBackgroundColour);
    setColour (juce::PopupMenu::highlightedTextColourId, highlightedTextColour);
}

SettingsMenuLookAndFeel::~SettingsMenuLookAndFeel() = default;
