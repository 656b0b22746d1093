/*
 * Builds the mode bar's five buttons, lays them out and paints their backgrounds from state polled
 * from the processor. Each button gets a click action that calls the editor, and a hover handler
 * that posts a help-text function to the info bar and records the hovered button for paint. A 16
 * ms timer copies the playback mode and the two effect switches into shownMode, gainStageOn and
 * limiterOn, and repaints only when one of them has changed.
 */
#include "MainControlSection.h"

#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"

namespace
{
// These values are passed to setPlaybackMode and compared with the processor's playbackMode; any
// other mode value highlights the simple button.
constexpr int modeSimple = 1, modeChop = 4, modeStretch = 5;
constexpr int buttonHeight = 18;
constexpr int modeButtonWidth = 67;
constexpr int effectButtonWidth = 80;
constexpr int barLeft = 12;
constexpr int barWidth = 3 * modeButtonWidth;
// With a width of 742, the limiter spans x 650 to 730 and the gain stage 564 to 644, which leaves
// a 6 pixel gap.
constexpr int limiterRightInset = 92;
constexpr int gainStageOffset = 86;
constexpr int timerIntervalMs = 16;
} // namespace

MainControlSection::MainControlSection (PluginProcessorEditor& e)
    : editor (e)
{
    setUpButton (simple, "simpleModeButton", [this] { editor.setPlaybackMode (modeSimple); },
                 [] { return juce::String ("Simple mode"); });
    setUpButton (chop, "chopModeButton", [this] { editor.setPlaybackMode (modeChop); },
                 [] { return juce::String ("Chop mode"); });
    setUpButton (stretch, "stretchModeButton", [this] { editor.setPlaybackMode (modeStretch); },
                 [] { return juce::String ("Stretch mode"); });
    // After the toggle, the text is read again from the processor and posted as the info bar
    // message.
    setUpButton (gainStage, "gainStageButton",
                 [this] { editor.toggleGainStage(); editor.setInfobarMessage (getGainStageText()); },
                 [this] { return getGainStageText(); });
    setUpButton (limiter, "limiterButton",
                 [this] { editor.toggleLimiter(); editor.setInfobarMessage (getLimiterText()); },
                 [this] { return getLimiterText(); });

    // The first paint already shows the processor's mode and toggles.
    timerCallback();
    startTimer (timerIntervalMs);
}

MainControlSection::~MainControlSection()
{
    stopTimer();
}

void MainControlSection::setUpButton (MainControlButton& button, const juce::String& id,
                                      std::function<void()> click, std::function<juce::String()> hoverText)
{
    button.setComponentID (id);
    button.onClick = std::move (click);

    // The hover handler and the help function it posts both check this pointer, so either one that
    // outlives the section does nothing or yields an empty string.
    juce::Component::SafePointer<MainControlSection> self (this);
    button.onHover = [self, &button, hoverText = std::move (hoverText)] (bool entered)
    {
        if (self == nullptr)
            return;

        if (entered)
        {
            // The help is posted as a function rather than a string, so its text can be read again
            // from the processor whenever it is asked for.
            self->editor.setInfobarHelp ([self, hoverText]
            {
                return self != nullptr ? hoverText() : juce::String();
            });
            self->hovered = &button;
        }
        else
        {
            self->editor.clearInfobarMessage();
            self->hovered = nullptr;
        }

        self->repaint();
    };

    addAndMakeVisible (button);
}

juce::String MainControlSection::getGainStageText() const
{
    const bool disabled = editor.pluginProcessor.processingEffectsModel.disableGainReduction.load();
    return "Click to turn " + juce::String (disabled ? "on" : "off") + " the " + juce::String (1.5, 1)
           + " dB gain stage (headroom before processing).";
}

juce::String MainControlSection::getLimiterText() const
{
    const bool disabled = editor.pluginProcessor.processingEffectsModel.disableLimiter.load();
    return "Click to turn " + juce::String (disabled ? "on" : "off") + " the hard limiter (clip prevention).";
}

void MainControlSection::resized()
{
    const int y = (getHeight() - buttonHeight) / 2;
    simple.setBounds (barLeft, y, modeButtonWidth, buttonHeight);
    chop.setBounds (barLeft + modeButtonWidth, y, modeButtonWidth, buttonHeight);
    stretch.setBounds (barLeft + 2 * modeButtonWidth, y, modeButtonWidth, buttonHeight);
    limiter.setBounds (getWidth() - limiterRightInset, y, effectButtonWidth, buttonHeight);
    gainStage.setBounds (limiter.getX() - gainStageOffset, y, effectButtonWidth, buttonHeight);
}

MainControlButton* MainControlSection::activeModeButton()
{
    if (shownMode == modeChop)
        return &chop;

    if (shownMode == modeStretch)
        return &stretch;

    return &simple;
}

void MainControlSection::paint (juce::Graphics& g)
{
    const int y = (getHeight() - buttonHeight) / 2;
    auto fill = [&g] (juce::Colour c, juce::Rectangle<int> r)
    {
        g.setColour (c);
        g.fillRoundedRectangle (r.toFloat(), cornerSize);
    };

    fill (barColour, { barLeft, y, barWidth, buttonHeight });

    fill (activeColour, activeModeButton()->getBounds());

    // A hover colour is drawn only over a mode button that is not the active one; the active fill
    // stays as it is.
    if ((hovered == &simple && shownMode != modeSimple) || (hovered == &chop && shownMode != modeChop)
        || (hovered == &stretch && shownMode != modeStretch))
        fill (hoverColour, hovered->getBounds());

    auto effect = [&] (MainControlButton& button, bool on)
    {
        // A switch that is on keeps the active colour even while it is hovered.
        fill (on ? activeColour : (hovered == &button ? hoverColour : barColour), button.getBounds());
    };

    effect (gainStage, gainStageOn);
    effect (limiter, limiterOn);
}

void MainControlSection::timerCallback()
{
    auto& p = editor.pluginProcessor;
    const int mode = p.playbackModeModel.playbackMode.load();
    const bool gainOn = ! p.processingEffectsModel.disableGainReduction.load();
    const bool limitOn = ! p.processingEffectsModel.disableLimiter.load();

    // shownMode starts at -1, so the first call from the constructor always stores the state and
    // repaints.
    if (mode == shownMode && gainOn == gainStageOn && limitOn == limiterOn)
        return;

    shownMode = mode;
    gainStageOn = gainOn;
    limiterOn = limitOn;
    repaint();
}
