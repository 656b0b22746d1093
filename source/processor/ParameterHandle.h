#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Non-owning link to one host parameter plus whether a change gesture is open on it.
struct ParameterHandle
{
    juce::RangedAudioParameter* parameter = nullptr;
    bool gestureActive = false;
};
