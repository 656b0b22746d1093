#pragma once

#include <juce_dsp/juce_dsp.h>

// The room both reverb variants use: JUCE's reverb with fixed settings, full wet and dry.
class RoomReverb
{
public:
    RoomReverb();

    void prepare (const juce::dsp::ProcessSpec& processSpec);
    void reset() noexcept;
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    static constexpr float roomSize = 0.8f;
    static constexpr float damping = 0.4f;
    static constexpr float width = 1.0f;
    static constexpr float freezeMode = 0.3f;

private:
    void applyParameters();

    juce::dsp::Reverb reverb;

    JUCE_DECLARE_NON_COPYABLE (RoomReverb)
};
