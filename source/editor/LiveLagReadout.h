#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "Fonts.h"

class PluginProcessorEditor;

// Grey one-line text telling how far the output plays behind the live input.
class LiveLagReadout : public juce::Component,
                       private juce::Timer
{
public:
    explicit LiveLagReadout (PluginProcessorEditor& editor);
    ~LiveLagReadout() override;

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    // Text of a lag in hundredths of a second.
    static juce::String formatLag (int hundredths);

    // The processor's lag in hundredths (halves to even); 0 while the host is stopped.
    int readLag() const;

    const juce::String& getText() const noexcept { return text; }

    static inline const juce::Colour textColour { 0xff878787 };
    static constexpr float fontHeight = 11.0f;
    static constexpr float kerning = 0.06f;
    static inline const juce::String helpText { "How far the output is playing behind the live input. Forward catches up." };

    PluginProcessorEditor& editor;
    int shownLag = -1;
    juce::String text;
    juce::SharedResourcePointer<Fonts> fonts;
    juce::Font font;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveLagReadout)
};
