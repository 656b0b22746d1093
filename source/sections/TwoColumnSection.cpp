/*
 * Base for two-column control sections. A subclass hands two columns to setColumns, which builds
 * their children, lays them out and starts a 16 ms timer. paint and resized forward to the
 * columns, and each timer tick polls both and repaints the whole section only when the spin-down
 * state or the host-tempo flag flips.
 */
#include "TwoColumnSection.h"

#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"

namespace
{
constexpr int timerIntervalMs = 16;
} // namespace

TwoColumnSection::TwoColumnSection (PluginProcessorEditor& e)
    : editor (e)
{
    setOpaque (false);
}

TwoColumnSection::~TwoColumnSection()
{
    stopTimer();
}

void TwoColumnSection::setColumns (std::unique_ptr<ValueColumn> leftColumn, std::unique_ptr<ValueColumn> rightColumn)
{
    left = std::move (leftColumn);
    right = std::move (rightColumn);

    // The add calls are interleaved, so every arrow is added before any value button and every
    // value button before any slider; this order sets their stacking in the section.
    left->addArrows();
    right->addArrows();
    left->addValueButton();
    right->addValueButton();
    left->addSlider();
    right->addSlider();

    setInterceptsMouseClicks (true, true);
    // Called directly because the section may already have its size when the columns arrive, and
    // no further resized() would place them.
    resized();
    repaint();
    // Polling starts only after both columns exist, which is why timerCallback uses left and right
    // without null checks.
    startTimer (timerIntervalMs);
}

void TwoColumnSection::resized()
{
    if (left == nullptr || right == nullptr)
        return;

    const int w = getWidth();
    const int half = w / 2;
    // Example: width 742 gives half 371; the left column spans 0 to 371 with its arrows around x
    // 185, and the right spans 371 to 742 around 185 + 371 = 556.
    left->layout (0.0f, (float) half, w / 4);
    right->layout ((float) half, (float) half, w / 4 + half);
}

void TwoColumnSection::paint (juce::Graphics& g)
{
    if (left == nullptr || right == nullptr)
        return;

    left->paint (g);
    right->paint (g);
}

void TwoColumnSection::timerCallback()
{
    const bool spinning = editor.isSpinningDown();
    bool repaintAll = false;

    if (spinning != shownSpinning)
    {
        shownSpinning = spinning;
        repaintAll = true;
    }

    // Both columns are polled on every tick, even when a full repaint is already due, because poll
    // also moves the slider and records the new text area; its return value is not needed here.
    left->poll();
    right->poll();

    const bool hostTempoDiffers = editor.pluginProcessor.hostTempoDiffers.load();

    if (hostTempoDiffers != shownHostTempoDiffers)
    {
        shownHostTempoDiffers = hostTempoDiffers;
        repaintAll = true;
    }

    if (repaintAll)
        repaint();
}
