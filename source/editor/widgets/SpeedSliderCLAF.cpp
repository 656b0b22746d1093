/*
 * Factory that hands the caller a newly owned speed slider look-and-feel.
 */
#include "editor/widgets/SpeedSliderCLAF.h"

std::unique_ptr<SpeedSliderCLAF> createSpeedSliderLookAndFeel()
{
    return std::make_unique<SpeedSliderCLAF>();
}
