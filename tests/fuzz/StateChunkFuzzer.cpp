// libFuzzer entry: feeds each input to setStateInformation on the message thread and from a
// worker thread, runs the deferred restore, and checks that the processor stays consistent.
#include "PluginProcessor.h"
#include "StateTree.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace
{
struct Fixture
{
    Fixture()
    {
        // Keep the settings file out of the real home folder.
        char pattern[] = "/tmp/mqd-fuzz-home-XXXXXX";

        if (const char* dir = mkdtemp (pattern))
            setenv ("HOME", dir, 1);

        processor = std::make_unique<PluginProcessor>();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<PluginProcessor> processor;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state invariant broken: %s\n", what);
        std::abort();
    }
}

bool inRange (const ParameterHandle& handle, float low, float high)
{
    const float v = static_cast<juce::AudioParameterFloat*> (handle.parameter)->get();
    return std::isfinite (v) && v >= low && v <= high;
}

void checkConsistent (PluginProcessor& p)
{
    require (inRange (p.speedHandle, -12.0f, 0.0f), "speed");
    require (inRange (p.pitchHandle, -12.0f, 12.0f), "pitch");
    require (inRange (p.stretchHandle, 0.5f, 1.0f), "stretch");

    const float smooth = p.chopModel.chopSmoothMs.load();
    require (std::isfinite (smooth) && smooth >= minChopSmoothMs && smooth <= maxChopSmoothMs, "chop smoothing");
    require (std::isfinite (p.originalTempoModel.originalTempo.load()), "tempo");

    // Whatever was applied, the processor still saves a chunk that it can read back.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto xml = readStateChunkXml (saved.getData(), (int) saved.getSize());
    require (xml != nullptr && xml->hasTagName ("PLUGINSTATE"), "saved chunk");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 22))
        return 0;

    auto& p = *fixture().processor;
    const int sizeInBytes = (int) size;

    p.setStateInformation (data, sizeInBytes);
    checkConsistent (p);

    std::thread worker ([&p, data, sizeInBytes] { p.setStateInformation (data, sizeInBytes); });
    worker.join();

    const auto hasPending = [&p]
    {
        const juce::ScopedLock sl (p.stateLock);
        return ! p.pendingState.isEmpty();
    };

    for (int i = 0; i < 1000 && hasPending(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    require (! hasPending(), "pending state after the restore ran");
    checkConsistent (p);

    return 0;
}
