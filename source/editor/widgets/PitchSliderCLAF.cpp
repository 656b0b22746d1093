/*
 * Factory for the pitch sliders' look; the caller owns the returned instance.
 */
#include "editor/widgets/PitchSliderCLAF.h"

std::unique_ptr<PitchSliderCLAF> createPitchSliderLookAndFeel()
{
    return std::make_unique<PitchSliderCLAF>();
}
