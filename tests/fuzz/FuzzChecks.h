#pragma once

// What both fuzz targets check after each input: an abort with the broken invariant named, and
// a processor whose values are in range and that still saves a chunk that it, and another
// processor, restore as the same state.
#include "PluginProcessor.h"
#include "StateTree.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzzchecks
{
// Names the invariant ("<subject> invariant broken: <what>") and aborts when it does not hold.
inline void require (bool condition, const char* subject, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "%s invariant broken: %s\n", subject, what);
        std::abort();
    }
}

// Points HOME at a new temporary folder, so settings and presets stay out of the real one.
inline void useTemporaryHome()
{
    char pattern[] = "/tmp/mqd-fuzz-home-XXXXXX";

    if (const char* dir = mkdtemp (pattern))
        setenv ("HOME", dir, 1);
}

// Receives only the chunks that the checked processors save.
inline PluginProcessor& restoringProcessor()
{
    static PluginProcessor instance;
    return instance;
}

inline float plainValue (const ParameterHandle& handle)
{
    return static_cast<juce::AudioParameterFloat*> (handle.parameter)->get();
}

// Whether a processor holds the same state as another: the model exactly, the host
// parameters up to their normalised round trip.
inline bool sameState (PluginProcessor& a, PluginProcessor& b)
{
    const auto internalOf = [] (PluginProcessor& p) { return p.createStateTree().getChildWithName (StateIds::internalState); };
    const auto close = [] (float x, float y) { return std::abs (x - y) <= 1.0e-4f; };

    return internalOf (a).isEquivalentTo (internalOf (b))
        && close (plainValue (a.speedHandle), plainValue (b.speedHandle))
        && close (plainValue (a.pitchHandle), plainValue (b.pitchHandle))
        && close (plainValue (a.stretchHandle), plainValue (b.stretchHandle))
        && (a.spindownHandle.parameter->getValue() >= 0.5f) == (b.spindownHandle.parameter->getValue() >= 0.5f);
}

inline bool inRange (const ParameterHandle& handle, float low, float high)
{
    const float v = static_cast<juce::AudioParameterFloat*> (handle.parameter)->get();
    return std::isfinite (v) && v >= low && v <= high;
}

inline void checkConsistent (PluginProcessor& p, const char* subject)
{
    require (inRange (p.speedHandle, -12.0f, 0.0f), subject, "speed");
    require (inRange (p.pitchHandle, -12.0f, 12.0f), subject, "pitch");
    require (inRange (p.stretchHandle, 0.5f, 1.0f), subject, "stretch");

    const float smooth = p.chopModel.chopSmoothMs.load();
    require (std::isfinite (smooth) && smooth >= minChopSmoothMs && smooth <= maxChopSmoothMs, subject, "chop smoothing");
    require (std::isfinite (p.originalTempoModel.originalTempo.load()), subject, "tempo");

    // Whatever was applied, the processor still saves a chunk that it can read back.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto xml = readStateChunkXml (saved.getData(), (int) saved.getSize());
    require (xml != nullptr && xml->hasTagName ("PLUGINSTATE"), subject, "saved chunk");

    auto& other = restoringProcessor();
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    require (sameState (p, other), subject, "saved chunk restored by another processor");
}
} // namespace fuzzchecks
