// libFuzzer entry: writes each input as a user preset file and as a default preset file,
// lists, loads and reads the version of them, applies what loads to a processor, and checks
// that a loaded preset saves and loads back unchanged.
#include "FuzzChecks.h"
#include "PluginProcessor.h"
#include "PresetManager.h"
#include "StateTree.h"

#include <juce_events/juce_events.h>

#include <cstdint>

namespace
{
struct Fixture
{
    Fixture()
    {
        fuzzchecks::useTemporaryHome();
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

// Writes the input as the whole file; JUCE's replaceWithData deletes the file for no bytes.
bool writeInput (const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    if (size > 0)
        return file.replaceWithData (data, size);

    return file.deleteFile() && file.create().wasOk();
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
    fuzzchecks::require (writeInput (userFile, data, size) && writeInput (defaultFile, data, size), "preset", "writing the input");

    fuzzchecks::require (manager.getPresetNames (userPresetLocation).contains (name), "preset", "listing");
    PresetManager::readPluginVersion (defaultFile);

    juce::ValueTree loaded ("Untouched");
    const auto result = manager.loadPreset (name, loaded);

    if (result.failed())
    {
        fuzzchecks::require (loaded.hasType ("Untouched") && loaded.getNumChildren() == 0, "preset", "output left untouched");
    }
    else
    {
        f.processor->applyPresetState (loaded);
        fuzzchecks::checkConsistent (*f.processor, "preset");

        // What loads also saves, and loads back as the same tree.
        fuzzchecks::require (manager.savePreset ("Copy", loaded, userPresetLocation).wasOk(), "preset", "saving a loaded preset");
        juce::ValueTree again;
        fuzzchecks::require (manager.loadPreset ("Copy", again).wasOk() && again.isEquivalentTo (loaded), "preset", "loading the saved copy");
    }

    // Installing the defaults reads (and may delete) the input in the default folder.
    manager.installDefaultPresets ({}, "fuzz");
    return 0;
}
