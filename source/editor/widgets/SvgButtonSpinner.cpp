/*
 * Repaints itself every 20 ms, each paint drawing the look-and-feel's wait animation, and lets
 * clicks pass through to the button beneath.
 */
#include "SvgButtonSpinner.h"

SvgButtonSpinner::SvgButtonSpinner()
{
    setInterceptsMouseClicks (false, false);
}

SvgButtonSpinner::~SvgButtonSpinner()
{
    // Stops the timer before the component is destroyed.
    stopTimer();
}

void SvgButtonSpinner::paint (juce::Graphics& g)
{
    getLookAndFeel().drawSpinningWaitAnimation (g, colour, 0, 0, getWidth(), getHeight());
}

void SvgButtonSpinner::visibilityChanged()
{
    updateTimer();
}

void SvgButtonSpinner::timerCallback()
{
    repaint();
}

void SvgButtonSpinner::updateTimer()
{
    if (isVisible())
    {
        if (! isTimerRunning())
            startTimer (frameIntervalMs);
    }
    else
    {
        stopTimer();
    }
}
