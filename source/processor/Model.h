/*
 * Plain records of the effect's non-parameter settings, each field a std::atomic so the audio and
 * message threads can read or write one field without a lock. Because std::atomic cannot be
 * copied, every record defines its own copy assignment, which loads each field from the source and
 * stores it into the target one at a time. Each record also has a copy constructor that builds the
 * fields with their defaults and then assigns. A copy is therefore atomic per field, not across
 * the record: a writer running during the copy can leave a mix of old and new fields.
 */
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

// The effect settings that are not host parameters, one record per state group.
// Copying a record copies each field with an atomic load and store.
namespace Model
{
// The stored values of the playback mode.
enum PlaybackModeId : int
{
    // The values are stored as given, not as a contiguous range; PlaybackMode::playbackMode holds
    // one of them as a plain int.
    simplePlayback = 1,
    chopPlayback = 4,
    stretchPlayback = 5
};

struct Reverb
{
    Reverb() = default;
    // The fields are first built with their defaults, then overwritten from other through
    // operator=; every record's copy constructor works the same way.
    Reverb (const Reverb& other) { *this = other; }
    Reverb& operator= (const Reverb& other)
    {
        useReverb.store (other.useReverb.load());
        reverbType.store (other.reverbType.load());
        return *this;
    }

    std::atomic<bool> useReverb { false };
    std::atomic<int> reverbType { 1 };
};

struct ProcessingEffects
{
    ProcessingEffects() = default;
    ProcessingEffects (const ProcessingEffects& other) { *this = other; }
    ProcessingEffects& operator= (const ProcessingEffects& other)
    {
        disableGainReduction.store (other.disableGainReduction.load());
        disableLimiter.store (other.disableLimiter.load());
        return *this;
    }

    std::atomic<bool> disableGainReduction { false };
    std::atomic<bool> disableLimiter { false };
};

struct Key
{
    Key() = default;
    Key (const Key& other) { *this = other; }
    Key& operator= (const Key& other)
    {
        originalKey.store (other.originalKey.load());
        return *this;
    }

    std::atomic<int> originalKey { 0 };
};

struct OriginalTempo
{
    OriginalTempo() = default;
    OriginalTempo (const OriginalTempo& other) { *this = other; }
    OriginalTempo& operator= (const OriginalTempo& other)
    {
        originalTempo.store (other.originalTempo.load());
        return *this;
    }

    std::atomic<float> originalTempo { 120.0f };
};

struct Preset
{
    Preset() = default;
    Preset (const Preset& other) { *this = other; }
    Preset& operator= (const Preset& other)
    {
        isPresetDirty.store (other.isPresetDirty.load());
        // presetName is a juce::String and is copied by ordinary assignment, unlike the atomic
        // fields around it.
        presetName = other.presetName;
        return *this;
    }

    std::atomic<bool> isPresetDirty { false };
    juce::String presetName { "Unnamed Preset" };
};

struct PlaybackMode
{
    PlaybackMode() = default;
    PlaybackMode (const PlaybackMode& other) { *this = other; }
    PlaybackMode& operator= (const PlaybackMode& other)
    {
        playbackMode.store (other.playbackMode.load());
        return *this;
    }

    std::atomic<int> playbackMode { simplePlayback };
};

struct Reverse
{
    Reverse() = default;
    Reverse (const Reverse& other) { *this = other; }
    Reverse& operator= (const Reverse& other)
    {
        isReversed.store (other.isReversed.load());
        return *this;
    }

    std::atomic<bool> isReversed { false };
};

struct Chop
{
    Chop() = default;
    Chop (const Chop& other) { *this = other; }
    Chop& operator= (const Chop& other)
    {
        chopLengthId.store (other.chopLengthId.load());
        chopSmoothMs.store (other.chopSmoothMs.load());
        return *this;
    }

    std::atomic<int> chopLengthId { 5 };
    std::atomic<float> chopSmoothMs { 6.0f };
};

struct SpindownEngine
{
    SpindownEngine() = default;
    SpindownEngine (const SpindownEngine& other) { *this = other; }
    SpindownEngine& operator= (const SpindownEngine& other)
    {
        spindownEngine.store (other.spindownEngine.load());
        return *this;
    }

    std::atomic<int> spindownEngine { 1 };
};
} // namespace Model
