#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Small allocation-free checks on audio blocks and engine settings, shared by the engine's stages.
namespace BlockChecks
{
// True when any of the first numSamples samples of any channel is a NaN or an infinity.
bool containsNonFinite (const juce::AudioBuffer<float>& block, int numSamples) noexcept;

// Makes sure the block's memory holds real zeros when it is flagged as cleared.
void zeroIfCleared (juce::AudioBuffer<float>& block) noexcept;

// True when the rate is finite and positive.
bool isUsableSampleRate (double sampleRate) noexcept;

// The rate itself when it is usable, else 44100.
double usableSampleRate (double sampleRate) noexcept;

// The tempo itself when it is finite and positive, else 120 BPM.
float usableTempo (float tempo) noexcept;
} // namespace BlockChecks
