/*
 * Declares the settings menu look-and-feel: a LookAndFeel_V4 whose only change is five popup-menu
 * colours, kept as public static constants so other code can read the same values.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The settings menu's colours: dark grey with white text.
class SettingsMenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SettingsMenuLookAndFeel();
    ~SettingsMenuLookAndFeel() override;

    static inline const juce::Colour backgroundColour { 0xff292a2d };
    static inline const juce::Colour textColour { 0xffffffff };
    static inline const juce::Colour headerTextColour { 0xff555555 };
    static inline const juce::Colour highlightedBackgroundColour { 0xff4b4c4f };
    static inline const juce::Colour highlightedTextColour { 0xffffffff };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsMenuLookAndFeel)
};
