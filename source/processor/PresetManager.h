#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <vector>

#include "Model.h"
#include "ParameterHandle.h"
#include "PresetFileAccess.h"
#include "StateXmlReader.h"

// Which preset folder: 1 is the default presets folder, every other value the user folder.
using PresetLocation = int;
constexpr PresetLocation userPresetLocation = 0;
constexpr PresetLocation defaultPresetLocation = 1;

// One preset that the plug-in installs itself.
struct PresetEntry
{
    juce::String name;
    juce::ValueTree state;
};

// Preset files: two folders of XML state trees under the data folder.
//
// A name maps to exactly one file inside its folder, and only regular files that map back
// to their own name are listed, so the list and loading always agree. Files are written to
// a temporary file first, read back, and renamed over the target, so an interrupted or
// short save never leaves a truncated preset. Loading refuses files that are too large, are
// not a state tree's own XML or hold values out of range, and leaves its output untouched
// then.
class PresetManager
{
public:
    // access replaces the file operations (tests); null uses the real ones.
    PresetManager (juce::File root, juce::String extension, std::unique_ptr<PresetFileAccess> access = nullptr);

    static juce::String sanitisePresetName (juce::String name);

    juce::File getPresetFile (juce::String name, PresetLocation location) const;
    juce::StringArray getPresetNames (PresetLocation location) const;
    juce::StringArray getDefaultPresetNames() const;
    juce::String makeUniquePresetName (juce::String name) const;

    // Nothing on disk changes unless the whole file was written.
    juce::Result savePreset (juce::String name, const juce::ValueTree& state, PresetLocation location);

    // out is assigned only on success.
    juce::Result loadPreset (juce::String name, juce::ValueTree& out) const;

    static juce::String readPluginVersion (const juce::File& file);
    void installDefaultPresets (const std::vector<PresetEntry>& entries, const juce::String& pluginVersion);

    // The tree a user preset of this name holds, made from a copy of the live state tree:
    // without the key and original tempo, marked clean under the given name. The live state
    // is not touched, so the caller can commit the new name only once the save succeeded.
    static juce::ValueTree makeUserPresetState (const juce::ValueTree& liveState, const juce::String& name);

    // The preset file extension the editor uses.
    static juce::String getDefaultExtension();

    // Preset files larger than this are refused unread (a real preset is about 1.5 KB).
    static constexpr juce::int64 maxPresetFileBytes = (juce::int64) StateXmlReader::maxTextBytes;

    const juce::File rootFolder;
    const juce::File userFolder;
    const juce::File defaultFolder;
    const juce::String extension;

private:
    const juce::File& getFolder (PresetLocation location) const;
    juce::Result writeAtomically (const juce::XmlElement& xml, const juce::File& target) const;

    std::unique_ptr<PresetFileAccess> fileAccess;
};

// The version text of the running plug-in.
juce::String getPluginVersionText();

std::vector<PresetEntry> makeDefaultPresetEntries();

juce::ValueTree buildStateTree (const juce::String& presetName,
                                const ParameterHandle& speed,
                                const ParameterHandle& pitch,
                                const ParameterHandle& stretch,
                                const Model::Reverb& reverb,
                                const Model::ProcessingEffects& processingEffects,
                                const Model::PlaybackMode& playbackMode,
                                const Model::Reverse& reverse,
                                const Model::Chop& chop,
                                const Model::SpindownEngine& spindownEngine);
