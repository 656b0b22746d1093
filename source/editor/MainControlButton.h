/*
 * Declares the mode bar's text button. Its size defaults to 67 by 18, and its font is the light
 * face at height 12.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

#include "Fonts.h"

// Text button of the mode bar: draws only its label; the bar paints the background.
class MainControlButton : public juce::Button,
                          public juce::SettableTooltipClient
{
public:
    explicit MainControlButton (const juce::String& name);
    ~MainControlButton() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;

    // Called with true on mouse entry and false on exit, after the base Button has handled the
    // event; it may be left empty.
    std::function<void (bool)> onHover;

    static constexpr int defaultWidth = 67;
    static constexpr int defaultHeight = 18;
    static constexpr float fontHeight = 12.0f;
    static constexpr float kerning = 0.1f;

private:
    juce::SharedResourcePointer<Fonts> fonts;
    juce::String label;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainControlButton)
};
