#include "RoomReverb.h"

RoomReverb::RoomReverb()
{
    // Set before the first prepare, whose rate change then settles the gain smoothers on them.
    applyParameters();
}

void RoomReverb::applyParameters()
{
    juce::dsp::Reverb::Parameters p;
    p.roomSize = roomSize;
    p.damping = damping;
    p.wetLevel = 1.0f;
    p.dryLevel = 1.0f;
    p.width = width;
    p.freezeMode = freezeMode;
    reverb.setParameters (p);
}

void RoomReverb::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    reverb.prepare (processSpec);
    applyParameters();
}

void RoomReverb::reset() noexcept
{
    reverb.reset();
}

void RoomReverb::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    reverb.process (context);
}
