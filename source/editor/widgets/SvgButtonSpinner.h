#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Busy indicator drawn over a button: JUCE's spinning dots. It animates only
// while it is showing, so a hidden spinner costs nothing.
struct SvgButtonSpinner : public juce::Component,
                          private juce::Timer
{
    SvgButtonSpinner();
    ~SvgButtonSpinner() override;

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;

    bool isAnimating() const { return isTimerRunning(); }

    juce::Colour colour { 0xffffffff };

private:
    void timerCallback() override;
    void updateTimer();

    static constexpr int frameIntervalMs = 20;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SvgButtonSpinner)
};
