/*
 * Declares the pitch sliders' look, a GlowSliderLookAndFeel with no changes of its own, and its
 * factory.
 */
#pragma once

#include <memory>

#include "editor/widgets/GlowSliderLookAndFeel.h"

// Look of the pitch sliders.
class PitchSliderCLAF : public GlowSliderLookAndFeel
{
public:
    PitchSliderCLAF() = default;
    ~PitchSliderCLAF() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchSliderCLAF)
};

std::unique_ptr<PitchSliderCLAF> createPitchSliderLookAndFeel();
