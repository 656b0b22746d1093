/*
 * Keeps presets as XML files in a user folder and a default folder under one root, mapping each
 * preset name to a file stem with forbidden characters removed. Saving writes the state tree to a
 * hidden temporary file, reads it back and only then renames it over the target. Loading tries the
 * user folder first, then the default one, and accepts a file only if it parses and its numbers
 * lie in the allowed ranges. Default presets are rewritten when their stored plugin version
 * differs, and versioned files no longer among the defaults are removed.
 */
#include "PresetManager.h"
#include "FloatParameterDefinition.h"
#include "NumberText.h"
#include "PresetFileAccess.h"
#include "StateTree.h"
#include "StateXmlReader.h"

#include <cmath>
#include <initializer_list>

namespace
{
const juce::String defaultPresetName ("Default Preset");

// The file-system root is refused along with an empty path, so preset folders are never made at
// the top of a drive.
bool isUsableRoot (const juce::File& root)
{
    return root != juce::File() && ! root.isRoot();
}

juce::File childFolder (const juce::File& root, const char* name)
{
    return isUsableRoot (root) ? root.getChildFile (name) : juce::File();
}

juce::String normaliseExtension (juce::String extension)
{
    // Example: "mqdpreset" becomes ".mqdpreset", while ".xml" stays as given.
    return extension.startsWithChar ('.') ? extension : "." + extension;
}

// The file name stem a preset name maps to. Sanitising can leave white space at an end
// ("x /" gives "x "), which a second pass would trim, so trim once more: every name then
// maps to the same file as its own stem does, and listing (which shows stems) agrees.
juce::String fileStem (const juce::String& name)
{
    return PresetManager::sanitisePresetName (name).trim();
}

// The child of folder with exactly this file name, built without juce::File::getChildFile,
// which reads a leading "~" or ".." as a path of its own.
juce::File exactChild (const juce::File& folder, const juce::String& fileName)
{
    // Rejects any name that could leave the folder: empty, the current or parent directory entry,
    // or one containing a separator.
    if (folder == juce::File() || fileName.isEmpty() || fileName == "." || fileName == ".."
        || fileName.containsChar (juce::File::getSeparatorChar()))
        return {};

    const juce::File child (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);

    // Comparing the built path back with the folder and the name catches any form that juce::File
    // would normalise into another location.
    if (child.getParentDirectory() != folder || child.getFileName() != fileName)
        return {};

    return child;
}

//==============================================================================
// Reading preset files defensively: regular files only, within the size limit, and only
// XML text that a state tree's own writer produces.
std::unique_ptr<juce::XmlElement> parsePresetFile (const juce::File& file)
{
    juce::MemoryBlock data;

    // Reading through readRegularFile means links, special files and oversized files give no XML
    // at all.
    if (! PresetFileAccess::readRegularFile (file, (std::size_t) PresetManager::maxPresetFileBytes, data))
        return {};

    return StateXmlReader::parse (static_cast<const char*> (data.getData()), data.getSize());
}

//==============================================================================
// Plausibility of a loaded state tree.

// A property that is exactly a number (white space around it allowed) within a double's range.
bool readNumber (const juce::ValueTree& tree, const juce::Identifier& property, double& value)
{
    const auto number = NumberText::parse (tree.getProperty (property).toString());

    if (! number.has_value())
        return false;

    value = *number;
    return true;
}

// A missing property is fine (the appliers use defaults); a present one must be a number
// within [low, high].
bool numberInRange (const juce::ValueTree& tree, const char* property, double low, double high)
{
    const juce::Identifier id (property);

    if (! tree.hasProperty (id))
        return true;

    double value = 0.0;
    return readNumber (tree, id, value) && value >= low && value <= high;
}

bool integerIn (const juce::ValueTree& tree, const char* property, std::initializer_list<int> allowed)
{
    const juce::Identifier id (property);

    if (! tree.hasProperty (id))
        return true;

    double value = 0.0;

    // Whole values only: 1.5 fails the floor test; 2.0 passes for the set {1, 2}.
    if (! readNumber (tree, id, value) || value != std::floor (value))
        return false;

    for (auto a : allowed)
        if (value == a)
            return true;

    return false;
}

bool integerInRange (const juce::ValueTree& tree, const char* property, int low, int high)
{
    const juce::Identifier id (property);

    if (! tree.hasProperty (id))
        return true;

    double value = 0.0;
    // Example: originalKey 1200 passes, 1200.5 fails the floor test and 1201 fails the range.
    return readNumber (tree, id, value) && value == std::floor (value) && value >= low && value <= high;
}

bool isPlausiblePresetState (const juce::ValueTree& tree)
{
    // The root and both sub-trees must exist; each checked property may be absent, and then only
    // its presence is skipped.
    if (! tree.hasType ("PLUGINSTATE"))
        return false;

    const auto parameters = tree.getChildWithName ("ParameterState");
    const auto internal = tree.getChildWithName ("InternalState");

    if (! parameters.isValid() || ! internal.isValid())
        return false;

    // A missing child gives an invalid tree, which has no properties, so every check on it passes.
    const auto child = [] (const juce::ValueTree& parent, const char* type) { return parent.getChildWithName (type); };

    const auto inRangeOf = [] (const juce::ValueTree& subTree, const char* property, const FloatParameterDefinition& range)
    {
        return numberInRange (subTree, property, range.start, range.end);
    };

    // Parameter values are held to the ranges of the host parameters' own definitions, so a preset
    // cannot carry a value the parameter would not take.
    return inRangeOf (child (parameters, "SpeedTree"), "speedSemitone", speedParameterDefinition)
        && inRangeOf (child (parameters, "PitchTree"), "pitchSemitone", pitchParameterDefinition)
        && inRangeOf (child (parameters, "StretchTree"), "stretchFactor", stretchParameterDefinition)
        && integerIn (child (internal, "ReverbTree"), "ReverbType", { 1, 2 })
        && integerInRange (child (internal, "KeyTree"), "originalKey", -1200, 1200)
        && numberInRange (child (internal, "OriginalTempoTree"), "originalTempo", 1.0e-3, 1000.0)
        && integerIn (child (internal, "PlaybackModeTree"), "playbackMode", { 1, 4, 5 })
        && integerInRange (child (internal, "ChopTree"), "chopLengthId", 0, 8)
        && numberInRange (child (internal, "ChopTree"), "chopSmoothMs", 1.0, 40.0)
        && integerIn (child (internal, "SpindownEngineTree"), "spindownEngine", { 0, 1 });
}

//==============================================================================
// Hidden and without the preset extension, so a left-over never lists as a preset.
const juce::String temporaryPrefix (".preset-");
const juce::String temporarySuffix (".tmp");

} // namespace

//==============================================================================
PresetManager::PresetManager (juce::File root, juce::String extensionToUse, std::unique_ptr<PresetFileAccess> access)
    : rootFolder (root),
      userFolder (childFolder (root, "User Presets")),
      defaultFolder (childFolder (root, "Default Presets")),
      extension (normaliseExtension (extensionToUse)),
      fileAccess (access != nullptr ? std::move (access) : std::make_unique<PresetFileAccess>())
{
    // Without a usable data folder nothing is created; saving then reports the folder error.
    for (auto* folder : { &rootFolder, &userFolder, &defaultFolder })
        if (isUsableRoot (rootFolder) && ! folder->isDirectory())
            folder->createDirectory();
}

juce::String PresetManager::getDefaultExtension()
{
    return ".mqdpreset";
}

// Trims first, then strips the characters that Windows forbids in file names; stripping can leave
// white space at an end, which fileStem trims.
juce::String PresetManager::sanitisePresetName (juce::String name)
{
    name = name.trim();

    if (name.isEmpty())
        return name;

    return name.removeCharacters ("<>:\"/\\|?*");
}

const juce::File& PresetManager::getFolder (PresetLocation location) const
{
    // Any location other than the default one maps to the user folder.
    return location == defaultPresetLocation ? defaultFolder : userFolder;
}

juce::File PresetManager::getPresetFile (juce::String name, PresetLocation location) const
{
    const auto stem = fileStem (name);

    // A name made only of forbidden characters or white space gives an empty stem and so no file.
    if (stem.isEmpty())
        return {};

    return exactChild (getFolder (location), stem + extension);
}

juce::StringArray PresetManager::getPresetNames (PresetLocation location) const
{
    juce::StringArray names;
    const auto& folder = getFolder (location);

    if (folder == juce::File() || ! folder.isDirectory())
        return names;

    // Listing also sweeps temporary files left behind by interrupted saves.
    PresetFileAccess::removeStaleTemporaryFiles (folder, temporaryPrefix, temporarySuffix);

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + extension))
    {
        const auto name = file.getFileNameWithoutExtension();

        // Only regular files that loading this name would open: a hand-made "a:b" file,
        // which would load "ab", " x" with a leading space, a link or a FIFO stay out.
        if (PresetFileAccess::isRegularFile (file) && getPresetFile (name, location) == file)
            names.add (name);
    }

    // Sorted ignoring case.
    names.sort (true);
    return names;
}

juce::StringArray PresetManager::getDefaultPresetNames() const
{
    auto names = getPresetNames (defaultPresetLocation);
    const auto index = names.indexOf (defaultPresetName);

    // Moves the default preset to the top; index 0 needs no move and -1 means it is absent.
    if (index > 0)
    {
        names.remove (index);
        names.insert (0, defaultPresetName);
    }

    return names;
}

juce::String PresetManager::makeUniquePresetName (juce::String name) const
{
    const auto sanitised = sanitisePresetName (name);

    if (sanitised.isEmpty())
        return {};

    const auto existing = getPresetNames (userPresetLocation);

    // Compared by the file each candidate would be written to, so "x " never overwrites "x".
    auto candidate = sanitised;

    // Example: with "Bass" and "Bass 2" stored, "Bass" yields "Bass 3".
    for (int n = 2; existing.contains (fileStem (candidate)); ++n)
        candidate = sanitised + " " + juce::String (n);

    return candidate;
}

juce::Result PresetManager::savePreset (juce::String name, const juce::ValueTree& state, PresetLocation location)
{
    // Checked on the stem, so a name of only white space or forbidden characters fails before any
    // folder is created.
    if (fileStem (name).isEmpty())
        return juce::Result::fail ("Preset name is empty");

    const auto& folder = getFolder (location);

    if (folder == juce::File() || (! folder.isDirectory() && folder.createDirectory().failed()))
        return juce::Result::fail ("Cannot create preset folder: " + folder.getFullPathName());

    const auto xml = state.createXml();

    if (xml == nullptr)
        return juce::Result::fail ("Could not convert ValueTree to XML");

    const auto file = getPresetFile (name, location);

    // getPresetFile gives an empty file when exactChild rejects the built name.
    if (file == juce::File())
        return juce::Result::fail ("Failed to write preset file: " + folder.getFullPathName());

    return writeAtomically (*xml, file);
}

juce::Result PresetManager::writeAtomically (const juce::XmlElement& xml, const juce::File& target) const
{
    const auto failure = juce::Result::fail ("Failed to write preset file: " + target.getFullPathName());
    const auto folder = target.getParentDirectory();

    juce::MemoryOutputStream text;
    xml.writeTo (text, juce::XmlElement::TextFormat());

    juce::File temp;

    // Up to 16 random names are tried; one already taken by a file or a dangling link is skipped,
    // and the exclusive create on POSIX systems still refuses one that appears in between.
    for (int attempt = 0; attempt < 16 && temp == juce::File(); ++attempt)
    {
        const auto candidate = exactChild (folder, temporaryPrefix
                                                       + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                                       + temporarySuffix);
        if (candidate != juce::File() && ! candidate.exists() && ! candidate.isSymbolicLink())
            temp = candidate;
    }

    if (temp == juce::File() || ! fileAccess->writeNewFile (temp, text.getData(), text.getDataSize()))
    {
        // A partly written temporary file is removed, but only a regular one; with an empty temp
        // this test is false.
        if (PresetFileAccess::isRegularFile (temp))
            temp.deleteFile();

        return failure;
    }

    // A write that reported success may still have stopped short (a full disk): the file
    // must hold every byte, read back as a preset that loads, before it replaces anything.
    juce::MemoryBlock readBack;
    const bool complete = temp.getSize() == (juce::int64) text.getDataSize()
                       && PresetFileAccess::readRegularFile (temp, (std::size_t) maxPresetFileBytes, readBack)
                       && readBack.matches (text.getData(), text.getDataSize())
                       && StateXmlReader::parse (static_cast<const char*> (readBack.getData()), readBack.getSize()) != nullptr;

    // On any failure the temporary file goes and the target keeps its old content, since it only
    // ever changes by the rename.
    if (! complete || ! PresetFileAccess::replaceFile (temp, target))
    {
        temp.deleteFile();
        return failure;
    }

    PresetFileAccess::syncFolder (folder);
    return juce::Result::ok();
}

juce::Result PresetManager::loadPreset (juce::String name, juce::ValueTree& out) const
{
    // The user folder is tried first, so a user preset named like a default preset is the one
    // loaded.
    auto file = getPresetFile (name, userPresetLocation);

    if (! PresetFileAccess::isRegularFile (file))
        file = getPresetFile (name, defaultPresetLocation);

    const auto path = file.getFullPathName();

    if (! PresetFileAccess::isRegularFile (file))
        return juce::Result::fail ("Preset file does not exist: " + path);

    const auto xml = parsePresetFile (file);

    if (xml == nullptr)
        return juce::Result::fail ("XML parse error in: " + path);

    auto tree = juce::ValueTree::fromXml (*xml);

    // An invalid tree means fromXml could not read the element; the plausibility check then covers
    // types and ranges.
    if (! tree.isValid() || ! isPlausiblePresetState (tree))
        return juce::Result::fail ("File does not contain a valid ValueTree: " + path);

    out = tree;
    return juce::Result::ok();
}

juce::String PresetManager::readPluginVersion (const juce::File& file)
{
    // Empty when the file is missing, unreadable or has no such attribute; installDefaultPresets
    // treats that as outdated for an entry, and as hand-made when deciding what to delete.
    if (const auto xml = parsePresetFile (file))
        return xml->getStringAttribute ("pluginVersion");

    return {};
}

void PresetManager::installDefaultPresets (const std::vector<PresetEntry>& entries, const juce::String& pluginVersion)
{
    juce::StringArray expected;

    for (const auto& entry : entries)
    {
        // Names of the current entries, by sanitised name, so the sweep below can tell them from
        // left-overs.
        expected.add (sanitisePresetName (entry.name));
        const auto file = getPresetFile (entry.name, defaultPresetLocation);

        // Rewritten only when the stored version differs, so an unchanged install writes nothing;
        // the copy carries the version that the next call compares against.
        if (readPluginVersion (file) != pluginVersion)
        {
            auto copy = entry.state.createCopy();
            copy.setProperty ("pluginVersion", pluginVersion, nullptr);
            savePreset (entry.name, copy, defaultPresetLocation);
        }
    }

    if (defaultFolder == juce::File() || ! defaultFolder.isDirectory())
        return;

    // A file not among the entries is deleted only if it carries a plugin version, meaning an
    // install wrote it; a hand-placed file without one stays.
    for (const auto& file : defaultFolder.findChildFiles (juce::File::findFiles, false, "*" + extension))
        if (! expected.contains (file.getFileNameWithoutExtension()) && PresetFileAccess::isRegularFile (file)
            && readPluginVersion (file).isNotEmpty())
            file.deleteFile();
}

juce::ValueTree PresetManager::makeUserPresetState (const juce::ValueTree& liveState, const juce::String& name)
{
    // Works on a copy, so the live state is never changed.
    auto state = liveState.createCopy();
    auto internal = state.getChildWithName (StateIds::internalState);

    if (internal.isValid())
    {
        // The original tempo and key sub-trees are left out of user presets; removing a child that
        // is not there does nothing.
        internal.removeChild (internal.getChildWithName (StateIds::originalTempoTree), nullptr);
        internal.removeChild (internal.getChildWithName (StateIds::keyTree), nullptr);

        Model::Preset record;
        record.isPresetDirty.store (false);
        record.presetName = name;
        const auto preset = makePresetTree (record);

        const auto old = internal.getChildWithName (StateIds::presetTree);
        // The new preset record takes the old one's place to keep child order; with no old record,
        // indexOf gives -1 and addChild appends.
        const auto index = internal.indexOf (old);
        internal.removeChild (old, nullptr);
        internal.addChild (preset, index, nullptr);
    }

    return state;
}

//==============================================================================
juce::String getPluginVersionText()
{
    // The version string that JUCE's project settings define for the plug-in.
    return JucePlugin_VersionString;
}

std::vector<PresetEntry> makeDefaultPresetEntries()
{
    // Parameters with the host parameters' ranges, never registered with a host.
    const auto speed = speedParameterDefinition.create();
    const auto pitch = pitchParameterDefinition.create();
    const auto stretch = stretchParameterDefinition.create();

    ParameterHandle speedHandle { speed.get(), false };
    ParameterHandle pitchHandle { pitch.get(), false };
    ParameterHandle stretchHandle { stretch.get(), false };

    // Default-constructed records hold the model defaults.
    const Model::Reverb reverb;
    const Model::ProcessingEffects processingEffects;
    const Model::PlaybackMode playbackMode;
    const Model::Reverse reverse;
    const Model::Chop chop;
    const Model::SpindownEngine spindownEngine;

    std::vector<PresetEntry> entries;
    // Only one default preset is built, named defaultPresetName and holding the model defaults.
    entries.push_back ({ defaultPresetName,
                         buildStateTree (defaultPresetName, speedHandle, pitchHandle, stretchHandle,
                                         reverb, processingEffects, playbackMode, reverse, chop, spindownEngine) });
    return entries;
}

juce::ValueTree buildStateTree (const juce::String& presetName,
                                const ParameterHandle& speed,
                                const ParameterHandle& pitch,
                                const ParameterHandle& stretch,
                                const Model::Reverb& reverb,
                                const Model::ProcessingEffects& processingEffects,
                                const Model::PlaybackMode& playbackMode,
                                const Model::Reverse& reverse,
                                const Model::Chop& chop,
                                const Model::SpindownEngine& spindownEngine)
{
    // Layout: a root with an internal-state child holding the model sub-trees and a
    // parameter-state child holding speed, pitch and stretch, each level marked version 1.
    juce::ValueTree root (StateIds::pluginState);
    root.setProperty (StateIds::version, 1, nullptr);

    juce::ValueTree internal (StateIds::internalState);
    internal.setProperty (StateIds::version, 1, nullptr);

    const auto speedTree = makeSpeedTree (speed);
    const auto pitchTree = makePitchTree (pitch);
    const auto stretchTree = makeStretchTree (stretch);

    Model::Preset preset;
    // The record is stored as not dirty, and it carries the given name as the preset's name.
    preset.isPresetDirty.store (false);
    preset.presetName = presetName;

    internal.appendChild (makeReverbTree (reverb), nullptr);
    internal.appendChild (makeProcessingEffectsTree (processingEffects), nullptr);
    internal.appendChild (makePlaybackModeTree (playbackMode), nullptr);
    internal.appendChild (makeReverseTree (reverse), nullptr);
    internal.appendChild (makeChopTree (chop), nullptr);
    internal.appendChild (makeSpindownEngineTree (spindownEngine), nullptr);
    internal.appendChild (makePresetTree (preset), nullptr);

    juce::ValueTree parameters (StateIds::parameterState);
    parameters.setProperty (StateIds::version, 1, nullptr);
    parameters.appendChild (speedTree, nullptr);
    parameters.appendChild (pitchTree, nullptr);
    parameters.appendChild (stretchTree, nullptr);

    root.appendChild (internal, nullptr);
    root.appendChild (parameters, nullptr);
    return root;
}
