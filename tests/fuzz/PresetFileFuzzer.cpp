// libFuzzer entry: writes each input as a user preset file and as a default preset file,
// lists, loads and reads the version of them, applies what loads to a processor, and checks
// that a loaded preset saves and loads back unchanged.
#include "PluginProcessor.h"
#include "PresetManager.h"
#include "StateTree.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
struct Fixture
{
    Fixture()
    {
        // Keep the settings file and the preset folders out of the real home folder.
        char pattern[] = "/tmp/mqd-fuzz-home-XXXXXX";

        if (const char* dir = mkdtemp (pattern))
            setenv ("HOME", dir, 1);

        processor = std::make_unique<PluginProcessor>();
        manager = std::make_unique<PresetManager> (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("presets"),
                                                   PresetManager::getDefaultExtension());
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<PresetManager> manager;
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
        std::fprintf (stderr, "preset invariant broken: %s\n", what);
        std::abort();
    }
}

// Writes the input as the whole file; JUCE's replaceWithData deletes the file for no bytes.
bool writeInput (const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    if (size > 0)
        return file.replaceWithData (data, size);

    return file.deleteFile() && file.create().wasOk();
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
    if (size > (1u << 20))
        return 0;

    auto& f = fixture();
    auto& manager = *f.manager;
    const juce::String name ("Fuzz");

    const auto userFile = manager.getPresetFile (name, userPresetLocation);
    const auto defaultFile = manager.getPresetFile ("Other", defaultPresetLocation);
    require (writeInput (userFile, data, size) && writeInput (defaultFile, data, size), "writing the input");

    require (manager.getPresetNames (userPresetLocation).contains (name), "listing");
    PresetManager::readPluginVersion (defaultFile);

    juce::ValueTree loaded ("Untouched");
    const auto result = manager.loadPreset (name, loaded);

    if (result.failed())
    {
        require (loaded.hasType ("Untouched") && loaded.getNumChildren() == 0, "output left untouched");
    }
    else
    {
        f.processor->applyPresetState (loaded);
        checkConsistent (*f.processor);

        // What loads also saves, and loads back as the same tree.
        require (manager.savePreset ("Copy", loaded, userPresetLocation).wasOk(), "saving a loaded preset");
        juce::ValueTree again;
        require (manager.loadPreset ("Copy", again).wasOk() && again.isEquivalentTo (loaded), "loading the saved copy");
    }

    // Installing the defaults reads (and may delete) the input in the default folder.
    manager.installDefaultPresets ({}, "fuzz");
    return 0;
}
