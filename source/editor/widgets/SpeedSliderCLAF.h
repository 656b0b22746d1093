/*
 * Names a look-and-feel that inherits all its drawing unchanged from GlowSliderLookAndFeel, plus a
 * factory that returns one as an owned pointer.
 */
#pragma once

#include <memory>

#include "editor/widgets/GlowSliderLookAndFeel.h"

// Look of the speed and stretch sliders.
class SpeedSliderCLAF : public GlowSliderLookAndFeel
{
public:
    SpeedSliderCLAF() = default;
    ~SpeedSliderCLAF() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpeedSliderCLAF)
};

std::unique_ptr<SpeedSliderCLAF> createSpeedSliderLookAndFeel();
