#pragma once

// What both fuzz targets check after each input: an abort with the broken invariant named, and
// a processor whose values are in range and that still saves a chunk it can read back.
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
}
} // namespace fuzzchecks
