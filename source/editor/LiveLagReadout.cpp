/*
 * Polls the processor's lag every 16 ms, turns it into hundredths of a second and repaints only
 * when that count changes. Hovering posts the help text to the info bar.
 */
#include "LiveLagReadout.h"

#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"

#include <cmath>

LiveLagReadout::LiveLagReadout (PluginProcessorEditor& owner)
    : editor (owner), font (Fonts::make (fonts->light(), fontHeight, kerning))
{
    setInterceptsMouseClicks (true, false);
    // Runs once before the timer so the text is set for the first paint. shownLag starts at -1,
    // which readLag never returns, so this call always fills it.
    timerCallback();
    startTimer (16);
}

LiveLagReadout::~LiveLagReadout()
{
    stopTimer();
}

void LiveLagReadout::mouseEnter (const juce::MouseEvent&)
{
    editor.setInfobarMessage (helpText);
}

void LiveLagReadout::mouseExit (const juce::MouseEvent&)
{
    editor.clearInfobarMessage();
}

int LiveLagReadout::readLag() const
{
    const auto& processor = editor.pluginProcessor;
    const double scaled = (double) processor.secondsBehindLive.load() * 100.0;

    if (! processor.hostIsPlaying.load() || ! std::isfinite (scaled) || scaled <= 0.0)
        return 0;

    // Far beyond any lag the engine can hold; keeps the conversion in range.
    return (int) std::nearbyint (juce::jmin (scaled, 1.0e8));
}

juce::String LiveLagReadout::formatLag (int hundredths)
{
    if (hundredths <= 0)
        return "Live";

    // Example: 7512 gives 1 minute, 15 seconds and fraction 12, so the text is "1 minute 15.12
    // seconds behind"; 250 gives "2.50 seconds behind".
    const int minutes = hundredths / 6000;
    const int rest = hundredths - minutes * 6000;
    const int seconds = rest / 100;
    const int fraction = rest - seconds * 100;

    const auto secondsPart = juce::String (seconds) + "." + juce::String (fraction).paddedLeft ('0', 2) + " seconds";

    if (minutes == 0)
        return secondsPart + " behind";

    if (minutes == 1)
        return "1 minute " + secondsPart + " behind";

    return juce::String (minutes) + " minutes " + secondsPart + " behind";
}

void LiveLagReadout::timerCallback()
{
    const int lag = readLag();

    if (lag == shownLag)
        return;

    shownLag = lag;
    text = formatLag (lag);
    repaint();
}

void LiveLagReadout::paint (juce::Graphics& g)
{
    g.setColour (textColour);
    g.setFont (font);
    g.drawText (text, getLocalBounds(), juce::Justification::centredRight, false);
}
