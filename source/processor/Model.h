#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

// The effect settings that are not host parameters, one record per state group.
namespace Model
{
struct Reverb
{
    std::atomic<bool> useReverb { false };
    std::atomic<int> reverbType { 1 };
};

struct ProcessingEffects
{
    std::atomic<bool> disableGainReduction { false };
    std::atomic<bool> disableLimiter { false };
};

struct Key
{
    std::atomic<int> originalKey { 0 };
};

struct OriginalTempo
{
    std::atomic<float> originalTempo { 120.0f };
};

struct Preset
{
    std::atomic<bool> isPresetDirty { false };
    juce::String presetName { "Unnamed Preset" };
};

struct PlaybackMode
{
    std::atomic<int> playbackMode { 1 };
};

struct Reverse
{
    std::atomic<bool> isReversed { false };
};

struct Chop
{
    std::atomic<int> chopLengthId { 5 };
    std::atomic<float> chopSmoothMs { 6.0f };
};

struct SpindownEngine
{
    std::atomic<int> spindownEngine { 1 };
};
} // namespace Model
