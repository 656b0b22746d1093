#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "Fonts.h"

class PluginProcessorEditor;

// Bar along the bottom of the editor. Not built in full yet: shows the help text, else the
// playback description, on the bar's background.
class Infobar : public juce::Component,
                private juce::Timer
{
public:
    explicit Infobar (PluginProcessorEditor& editor);
    ~Infobar() override;

    void paint (juce::Graphics& g) override;

    juce::String getShownText() const;

    static inline const juce::Rectangle<int> designBounds { 0, 417, 742, 28 };
    static inline const juce::Colour backgroundColour { 0xff1f1f1f };
    static inline const juce::Colour textColour { 0xffe6e6e8 };

    PluginProcessorEditor& editor;
    juce::String shownText;
    juce::SharedResourcePointer<Fonts> fonts;
    juce::Font font { Fonts::make (fonts->fredokaLight(), 14.0f) };

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Infobar)
};
