#include "Infobar.h"

#include "PluginProcessorEditor.h"

Infobar::Infobar (PluginProcessorEditor& owner) : editor (owner)
{
    setOpaque (true);
    shownText = getShownText();
    startTimer (16);
}

Infobar::~Infobar()
{
    stopTimer();
}

juce::String Infobar::getShownText() const
{
    if (editor.getInfobarMessage().isNotEmpty())
        return editor.getInfobarMessage();

    return editor.getPlaybackDescription();
}

void Infobar::timerCallback()
{
    auto text = getShownText();

    if (text == shownText)
        return;

    shownText = text;
    repaint();
}

void Infobar::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (textColour);
    g.setFont (font);
    g.drawText (shownText, getLocalBounds().reduced (96, 0), juce::Justification::centred, true);
}
