/*
 * Stacks the screen, splash, advertisement and info bar at fixed bounds and switches between them
 * on a 16 ms timer. The timer compares the editor's applied scale and the processor's
 * pending-tempo and ad-visible flags with its own copies. On any change it repaints and calls
 * resized, which sets the scale transform and the visibility of each child.
 */
#include "PluginInterface.h"

#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"

#include <cmath>

PluginInterface::PluginInterface (PluginProcessorEditor& owner)
    : editor (owner), screen (owner), infobar (owner)
{
    auto& processor = editor.pluginProcessor;

    // An advertisement left open by a closed editor must not hold this one on the splash.
    processor.adPanelVisible.store (false);

    infobar.setBounds (infobarBounds);
    addChildComponent (infobar);

    juce::Component::SafePointer<PluginInterface> safeThis (this);
    // The advertisement's callbacks set the shared flag and relayout at once instead of waiting
    // for the timer; the safe pointer drops calls once this component is gone.
    adComponent.onReady = [safeThis]
    {
        if (auto* self = safeThis.getComponent())
        {
            self->editor.pluginProcessor.adPanelVisible.store (true);
            self->resized();
        }
    };
    adComponent.onClose = [safeThis]
    {
        if (auto* self = safeThis.getComponent())
        {
            self->editor.pluginProcessor.adPanelVisible.store (false);
            self->resized();
        }
    };
    adComponent.setBounds (fullBounds);
    addChildComponent (adComponent);
    // The fetch starts only after both callbacks are set.
    adComponent.manager->fetchAdvertisement();

    splash.setBounds (fullBounds);
    addChildComponent (splash);

    screen.setBounds (screenBounds);
    addChildComponent (screen);

    // Until this point resized returns at once, so no layout runs on half-built children.
    constructed = true;
    repaint();
    resized();
    startTimer (16);
}

PluginInterface::~PluginInterface()
{
    stopTimer();
}

void PluginInterface::timerCallback()
{
    auto& processor = editor.pluginProcessor;
    bool changed = false;

    const float applied = editor.getAppliedScale();

    if (applied != scale || std::isnan (applied) || std::isnan (scale))
    {
        scale = applied;
        changed = true;
    }

    if (processor.initialTempoPending.load() != startupPending)
    {
        startupPending = processor.initialTempoPending.load();
        changed = true;
    }

    if (processor.adPanelVisible.load() != adShown)
    {
        adShown = processor.adPanelVisible.load();
        changed = true;
    }

    if (changed && constructed)
    {
        repaint();
        resized();
    }
}

void PluginInterface::resized()
{
    if (! constructed)
        return;

    // A scale that is NaN, infinite, zero or negative falls back to the identity transform.
    setTransform (std::isfinite (scale) && scale > 0.0f ? juce::AffineTransform::scale (scale) : juce::AffineTransform());

    const bool screenVisible = ! (adShown || startupPending);
    screen.setVisible (screenVisible);

    splash.setVisible (! screenVisible);
    splash.toFront (false);

    adComponent.setVisible (adShown);

    if (adShown)
        splash.toBehind (&adComponent);

    infobar.setVisible (screenVisible);
}
