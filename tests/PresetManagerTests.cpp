/*
 * Exercises PresetManager with GoogleTest. Most tests use the PresetFolders fixture, which points
 * a fresh manager at a folder that does not exist yet under the test home and deletes that folder
 * afterwards; the plain TESTs build their own manager or none. Tests write files straight into the
 * user and default folders through the fixture helpers. They then check what the manager lists,
 * loads, saves, installs or rejects, and that a failed call leaves both the disk and the output
 * tree as they were. Loading is expected to look in the user folder before the default folder.
 * Saving through an injected PresetFileAccess is expected to keep the old file when a write goes
 * wrong.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "PresetManager.h"
#include "TestEnvironment.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
// Carries the leading dot, while the fixture builds its manager from the bare "mqdpreset", so
// comparing the two shows that the manager adds the dot.
const juce::String ext (".mqdpreset");

// Gives each test its own preset root, so files written by one test are never seen by another.
class PresetFolders : public ::testing::Test
{
protected:
    // getNonexistentSibling picks a name that is not on disk yet, so leftovers from an earlier run
    // cannot leak in. The constructor then creates both preset folders beneath it.
    void SetUp() override
    {
        root = testenv::homeFolder().getChildFile ("presets").getNonexistentSibling();
        manager = std::make_unique<PresetManager> (root, "mqdpreset");
    }

    // Removes the whole root, including any files, directories, FIFOs or links that a test made
    // inside it.
    void TearDown() override { root.deleteRecursively(); }

    // Writes 8-bit text with no byte order mark and CRLF line endings. Tests use it to put
    // arbitrary content, valid or not, where the manager will look.
    static void writeText (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\r\n"));
    }

    // Resolves a raw file name inside the user folder without sanitising it, so tests can create
    // names that the manager itself would never produce.
    juce::File userFile (const juce::String& fileName) const { return manager->userFolder.getChildFile (fileName); }
    // The same as userFile, but for the default folder.
    juce::File defaultFile (const juce::String& fileName) const { return manager->defaultFolder.getChildFile (fileName); }

    // The smallest tree that loading accepts.
    static juce::String minimalState (const juce::String& marker)
    {
        // The marker attribute lets a test tell which file was loaded. Both state children are
        // present because a tree that lacks either one is rejected as invalid.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PLUGINSTATE version=\"1\" marker=\"" + marker
             + "\"><ParameterState version=\"1\"/><InternalState version=\"1\"/></PLUGINSTATE>\n";
    }

    // The fresh folder chosen in SetUp. Its children are "User Presets" and "Default Presets".
    juce::File root;
    // Rebuilt for every test. Some tests build a second manager on the same root.
    std::unique_ptr<PresetManager> manager;
};

// A state with one parameter child and four internal children, in the order KeyTree,
// OriginalTempoTree, PresetTree, ChopTree. makeUserPresetState drops the first two, which leaves
// PresetTree first.
juce::ValueTree sampleState()
{
    juce::ValueTree root ("PLUGINSTATE");
    root.setProperty ("version", 1, nullptr);

    juce::ValueTree parameters ("ParameterState");
    parameters.setProperty ("version", 1, nullptr);
    juce::ValueTree speed ("SpeedTree");
    speed.setProperty ("version", 1, nullptr);
    speed.setProperty ("speedSemitone", -7.5, nullptr);
    parameters.appendChild (speed, nullptr);

    juce::ValueTree internal ("InternalState");
    internal.setProperty ("version", 1, nullptr);

    // Pairs each child type with its single property. The var lets one table hold an int, a double
    // and a string.
    struct Child { const char* type; const char* property; juce::var value; };
    const Child children[] = { { "KeyTree", "originalKey", 3 },
                               { "OriginalTempoTree", "originalTempo", 96.5 },
                               { "PresetTree", "presetName", "Old" },
                               { "ChopTree", "chopLengthId", 7 } };

    // Every child gets version 1 and its own property, and is appended in table order. The order
    // matters to the test that expects PresetTree at index 0 after the removals.
    for (const auto& c : children)
    {
        juce::ValueTree child (c.type);
        child.setProperty ("version", 1, nullptr);
        child.setProperty (c.property, c.value, nullptr);
        internal.appendChild (child, nullptr);
    }

    // ParameterState goes in before InternalState. This is the opposite of the default preset
    // tree, so the round trips check content rather than a fixed order.
    root.appendChild (parameters, nullptr);
    root.appendChild (internal, nullptr);
    return root;
}

// Lists files and directories one level deep, hidden ones included, so a leftover ".preset-….tmp"
// would show. The case-sensitive sort makes "Default Presets" come before "User Presets".
juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST (PresetManager, SanitisesNames)
{
    const std::pair<const char*, const char*> cases[] = {
        { " a/b ", "ab" },
        { "   ", "" },
        { "x /", "x " },            // trimming comes first, so the space stays
        { "<>:\"/\\|?*", "" },
        { "Lead: \"Warm\" ?", "Lead Warm " },
        { "  Plain name  ", "Plain name" },
        { "..", ".." },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (PresetManager::sanitisePresetName (input), juce::String (expected)) << input;
}

// With "mqdpreset" and with ".mqdpreset" the extension comes out the same, so the dot is added
// only when it is missing. The second manager reuses folders that already exist.
TEST_F (PresetFolders, ConstructorCreatesBothFoldersAndAddsTheDot)
{
    EXPECT_TRUE (manager->userFolder.isDirectory());
    EXPECT_TRUE (manager->defaultFolder.isDirectory());
    EXPECT_EQ (manager->userFolder, root.getChildFile ("User Presets"));
    EXPECT_EQ (manager->defaultFolder, root.getChildFile ("Default Presets"));
    EXPECT_EQ (manager->extension, ext);
    EXPECT_EQ (PresetManager (root, ext).extension, ext);
    EXPECT_TRUE (PresetManager::getDefaultExtension().startsWithChar ('.'));
}

// For an empty File and for the file system root, the manager keeps both folders as empty Files.
// Every call then fails or returns nothing, and nothing is created at the real root.
TEST (PresetManager, WithoutADataFolderCreatesNothingAndFailsCleanly)
{
    for (const auto& badRoot : { juce::File(), juce::File ("/") })
    {
        PresetManager manager (badRoot, ext);

        EXPECT_EQ (manager.userFolder, juce::File());
        EXPECT_EQ (manager.defaultFolder, juce::File());
        EXPECT_FALSE (juce::File ("/User Presets").exists());
        EXPECT_FALSE (juce::File ("/Default Presets").exists());

        EXPECT_EQ (manager.getPresetFile ("Bass", userPresetLocation), juce::File());
        EXPECT_TRUE (manager.getPresetNames (userPresetLocation).isEmpty());

        // The message ends in an empty path because the folder is an empty File.
        const auto saved = manager.savePreset ("Bass", sampleState(), userPresetLocation);
        EXPECT_EQ (saved.getErrorMessage(), "Cannot create preset folder: ");

        juce::ValueTree out ("Untouched");
        // The output keeps its type, so loadPreset does not assign it when the load fails.
        EXPECT_TRUE (manager.loadPreset ("Bass", out).failed());
        EXPECT_TRUE (out.hasType ("Untouched"));

        // installDefaultPresets returns nothing, so the only check is that no folder appears.
        manager.installDefaultPresets ({ { "Default Preset", sampleState() } }, "3.0.2");
        EXPECT_FALSE (juce::File ("/Default Presets").exists());
    }
}

// Each name must resolve to a file directly inside the chosen folder with the preset extension,
// even names built from "~", "..", separators or leading spaces.
TEST_F (PresetFolders, PresetFilesNeverLeaveTheirFolder)
{
    const char* names[] = { "~x", "~", "~/evil", "..", ".", "../../etc/passwd", "a/../../b", "\\..\\x", " ~root " };

    for (const auto* name : names)
    {
        // Location 7 is neither user nor default. The expected folder below treats it like the
        // user location.
        for (auto location : { userPresetLocation, defaultPresetLocation, 7 })
        {
            const auto file = manager->getPresetFile (name, location);
            const auto& folder = location == defaultPresetLocation ? manager->defaultFolder : manager->userFolder;
            EXPECT_EQ (file.getParentDirectory(), folder) << name;
            EXPECT_TRUE (file.getFileName().endsWith (ext)) << name;
        }

        // Each of these names must also save successfully into the user folder.
        ASSERT_TRUE (manager->savePreset (name, sampleState(), userPresetLocation).wasOk()) << name;
    }

    // Every file landed in the user folder, and nothing appeared next to it.
    EXPECT_EQ (fileNamesIn (root), juce::StringArray ({ "Default Presets", "User Presets" }));
    // A name starting with "~" must not be resolved against the working directory or the home
    // folder.
    EXPECT_FALSE (juce::File (juce::File::getCurrentWorkingDirectory().getFullPathName() + "/~x" + ext).exists());
}

// A file with another extension and a directory that carries the preset extension are both
// skipped. The names are sorted ignoring case (Alpha, Ambient, beta), and getDefaultPresetNames
// moves "Default Preset" to the front.
TEST_F (PresetFolders, ListsSortedIgnoringCaseWithDefaultPresetFirst)
{
    for (auto name : { "beta", "Alpha", "gamma", "Default Preset", "Ambient" })
        writeText (defaultFile (name + ext), minimalState (name));

    writeText (defaultFile ("notes.txt"), "not a preset");
    defaultFile ("Folder" + ext).createDirectory();

    EXPECT_EQ (manager->getPresetNames (defaultPresetLocation),
               juce::StringArray ({ "Alpha", "Ambient", "beta", "Default Preset", "gamma" }));
    EXPECT_EQ (manager->getDefaultPresetNames(),
               juce::StringArray ({ "Default Preset", "Alpha", "Ambient", "beta", "gamma" }));
    EXPECT_TRUE (manager->getPresetNames (userPresetLocation).isEmpty());
}

TEST_F (PresetFolders, ListsOnlyNamesThatLoadTheirOwnFile)
{
    // Legal file names on Linux that a preset name can never map to: listing them would
    // load a different file (or none) under the shown name. Windows cannot hold some of them.
    struct Written { const char* baseName; const char* marker; bool windowsCanHoldIt; };

    // Each base name except "Good" and "ab" sanitises to a different name: "a:b" to "ab", " lead"
    // to "lead", "x " to "x", and "" is empty. Only those two names may be listed.
    for (const auto& w : { Written { "Good", "good", true }, Written { "a:b", "colon", false },
                           Written { "ab", "ab", true }, Written { " lead", "space", true },
                           Written { "x ", "trailing", false }, Written { "", "empty", true } })
    {
       #if JUCE_WINDOWS
        // Skips the base names that Windows cannot hold.
        if (! w.windowsCanHoldIt)
            continue;
       #endif

        writeText (userFile (w.baseName + ext), minimalState (w.marker));
    }

    const auto names = manager->getPresetNames (userPresetLocation);
    // Sorted ignoring case, "ab" comes before "Good".
    EXPECT_EQ (names, juce::StringArray ({ "ab", "Good" }));

    for (const auto& name : names)
    {
        juce::ValueTree out;
        ASSERT_TRUE (manager->loadPreset (name, out).wasOk()) << name;
        // The markers are the lowercase names, so "ab" must load the "ab" file and not the "a:b"
        // file marked "colon".
        EXPECT_EQ (out["marker"].toString(), name.toLowerCase()) << name;
    }
}

// Only user presets count as taken, and matching is case-sensitive. A taken name gets " 2"
// appended to the whole sanitised name rather than a bumped number, so " Bass 2 " trims to "Bass
// 2", which is taken, and becomes "Bass 2 2".
TEST_F (PresetFolders, MakesUniqueNamesAgainstUserPresets)
{
    for (auto name : { "Bass", "Bass 2", "x" })
        ASSERT_TRUE (manager->savePreset (name, sampleState(), userPresetLocation).wasOk());

    writeText (defaultFile ("Lead" + ext), minimalState ("lead"));

    const std::pair<const char*, const char*> cases[] = {
        { "Bass", "Bass 3" },
        { "bass", "bass" },      // case-sensitive, as the file system is
        { " Bass 2 ", "Bass 2 2" },
        { "Lead", "Lead" },      // default presets do not count
        { " ?* ", "" },
        { "x /", "x  2" },       // "x " would be written to the file of "x"
        { "New", "New" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (manager->makeUniquePresetName (input), juce::String (expected)) << input;
}

// "My: Preset" loses its colon and keeps the following space, giving the file "My Preset" plus the
// extension.
TEST_F (PresetFolders, SaveAndLoadRoundTrip)
{
    const auto state = sampleState();
    ASSERT_TRUE (manager->savePreset ("My: Preset", state, userPresetLocation).wasOk());

    const auto file = userFile ("My Preset" + ext);
    ASSERT_TRUE (file.existsAsFile());
    // The XML header is followed by a blank CRLF line before the root element.
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PLUGINSTATE"));

    // Only the preset itself: no temporary file is left behind.
    EXPECT_EQ (fileNamesIn (manager->userFolder), juce::StringArray ({ "My Preset" + ext }));
    EXPECT_EQ (manager->getPresetNames (userPresetLocation), juce::StringArray ({ "My Preset" }));

    juce::ValueTree out;
    ASSERT_TRUE (manager->loadPreset ("My Preset", out).wasOk());
    // isEquivalentTo is called with attribute order not ignored, so attributes must come back in
    // the order they were saved.
    EXPECT_TRUE (out.createXml()->isEquivalentTo (state.createXml().get(), false));

    // Saving again replaces the file.
    auto changed = state.createCopy();
    changed.setProperty ("version", 2, nullptr);
    // Saving under an existing name overwrites that file, leaving one file rather than adding a
    // second.
    ASSERT_TRUE (manager->savePreset ("My Preset", changed, userPresetLocation).wasOk());
    ASSERT_TRUE (manager->loadPreset ("My Preset", out).wasOk());
    EXPECT_EQ ((int) out["version"], 2);
    EXPECT_EQ (fileNamesIn (manager->userFolder).size(), 1);
}

TEST_F (PresetFolders, SaveFailuresReportTheirMessageAndWriteNothing)
{
    // An empty name and a name that sanitises to empty give the same message, and neither writes a
    // file.
    EXPECT_EQ (manager->savePreset ("", sampleState(), userPresetLocation).getErrorMessage(), "Preset name is empty");
    EXPECT_EQ (manager->savePreset (" ?* ", sampleState(), userPresetLocation).getErrorMessage(), "Preset name is empty");
    // A default-constructed ValueTree cannot become XML, so saving stops before any file is
    // written.
    EXPECT_EQ (manager->savePreset ("Bass", juce::ValueTree(), userPresetLocation).getErrorMessage(),
               "Could not convert ValueTree to XML");

    // A folder where the file should go cannot be replaced.
    const auto blocked = userFile ("Blocked" + ext);
    ASSERT_TRUE (blocked.createDirectory());
    // The message carries the full path of the blocked file, and the directory in the way
    // survives.
    EXPECT_EQ (manager->savePreset ("Blocked", sampleState(), userPresetLocation).getErrorMessage(),
               "Failed to write preset file: " + blocked.getFullPathName());
    EXPECT_TRUE (blocked.isDirectory());

    // A file where the folder should be.
    manager->defaultFolder.deleteRecursively();
    // A plain file now sits at the default folder's path, so creating the folder fails. The
    // message names that folder.
    writeText (manager->defaultFolder, "in the way");
    EXPECT_EQ (manager->savePreset ("Bass", sampleState(), defaultPresetLocation).getErrorMessage(),
               "Cannot create preset folder: " + manager->defaultFolder.getFullPathName());

    // No temporary file and no preset file appeared.
    EXPECT_EQ (fileNamesIn (manager->userFolder), juce::StringArray ({ "Blocked" + ext }));
}

// Deleting the root after construction shows that savePreset recreates missing folders, the root
// included, on demand.
TEST_F (PresetFolders, SaveRecreatesAMissingFolder)
{
    root.deleteRecursively();
    ASSERT_TRUE (manager->savePreset ("Bass", sampleState(), userPresetLocation).wasOk());
    EXPECT_TRUE (userFile ("Bass" + ext).existsAsFile());
}

// Loading takes no location. It finds the default file while it is the only one, and the user file
// once one exists under the same name.
TEST_F (PresetFolders, UserPresetHidesDefaultOfTheSameName)
{
    writeText (defaultFile ("Default Preset" + ext), minimalState ("default"));

    juce::ValueTree out;
    ASSERT_TRUE (manager->loadPreset ("Default Preset", out).wasOk());
    EXPECT_EQ (out["marker"].toString(), "default");

    writeText (userFile ("Default Preset" + ext), minimalState ("user"));
    ASSERT_TRUE (manager->loadPreset ("Default Preset", out).wasOk());
    EXPECT_EQ (out["marker"].toString(), "user");
}

// When the name exists in neither folder, the message names the default-folder path, the second
// place searched.
TEST_F (PresetFolders, LoadingMissingFileNamesTheDefaultFolderPath)
{
    juce::ValueTree out ("Untouched");
    EXPECT_EQ (manager->loadPreset ("Nothing", out).getErrorMessage(),
               "Preset file does not exist: " + defaultFile ("Nothing" + ext).getFullPathName());
    EXPECT_TRUE (out.hasType ("Untouched"));
}

// Each bad file is rejected with one of two messages, one for content that does not parse and one
// for a tree that parses but fails validation. In both cases the output tree is left untouched.
TEST_F (PresetFolders, BadPresetFilesFailAndLeaveTheOutputUntouched)
{
    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    const auto withInternal = [&] (const juce::String& children)
    {
        return header + "<PLUGINSTATE version=\"1\"><ParameterState version=\"1\"/><InternalState version=\"1\">"
             + children + "</InternalState></PLUGINSTATE>";
    };
    const auto withParameters = [&] (const juce::String& children)
    {
        return header + "<PLUGINSTATE version=\"1\"><ParameterState version=\"1\">" + children
             + "</ParameterState><InternalState version=\"1\"/></PLUGINSTATE>";
    };

    // Well formed, so only the nesting depth can make it fail.
    const juce::String deep = header + juce::String::repeatedString ("<a>", 30000) + juce::String::repeatedString ("</a>", 30000);

    // The attribute alone is maxPresetFileBytes long, so with the wrapper the file exceeds the
    // limit.
    const juce::String huge = withInternal ("<PresetTree version=\"1\" presetName=\""
                                            + juce::String::repeatedString ("x", (int) PresetManager::maxPresetFileBytes) + "\"/>");

    const juce::String entities = header + "<!DOCTYPE PLUGINSTATE [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
                                + "<PLUGINSTATE version=\"1\" x=\"&b;\"><ParameterState/><InternalState/></PLUGINSTATE>";

    // Each of these must give the parse-error message. This includes a complete hexadecimal
    // character reference and text inside InternalState, both of which are well-formed XML.
    const std::pair<juce::String, const char*> parseErrors[] = {
        { "", "empty" },
        { header + "<PLUGINSTATE version=\"1\"><ParameterState", "truncated" },
        { "just some text", "not XML" },
        { deep, "nested too deep" },
        { huge, "too large" },
        { entities, "entity declarations" },
        { header + "<PLUGINSTATE version=\"1\"><?x?>y", "instruction then text" },
        { withInternal ("<?x?>y"), "instruction then text inside" },
        { header + "<PLUGINSTATE version=\"1\" x=\"&#x", "hexadecimal reference cut off" },
        { header + "<PLUGINSTATE version=\"1\" x=\"&#x4", "hexadecimal digit cut off" },
        { withInternal ("<KeyTree version=\"1\" originalKey=\"&#x34;\"/>"), "hexadecimal reference" },
        { withInternal ("text"), "text content" },
    };

    // These parse but must fail validation. The causes are the wrong root, a missing state child,
    // non-finite or out-of-range numbers, unknown enumerated values, a fractional integer, and
    // values beyond double range whatever the exponent length.
    const std::pair<juce::String, const char*> invalidTrees[] = {
        { header + "<Something/>", "other root" },
        { header + "<PLUGINSTATE version=\"1\"><ParameterState version=\"1\"/></PLUGINSTATE>", "no internal state" },
        { header + "<PLUGINSTATE version=\"1\"><InternalState version=\"1\"/></PLUGINSTATE>", "no parameter state" },
        { withParameters ("<SpeedTree version=\"1\" speedSemitone=\"1e300\"/>"), "huge speed" },
        { withParameters ("<PitchTree version=\"1\" pitchSemitone=\"nan\"/>"), "NaN pitch" },
        { withParameters ("<StretchTree version=\"1\" stretchFactor=\"fast\"/>"), "text stretch" },
        { withParameters ("<StretchTree version=\"1\" stretchFactor=\"0.25\"/>"), "stretch below range" },
        { withInternal ("<PlaybackModeTree version=\"1\" playbackMode=\"99\"/>"), "unknown mode" },
        { withInternal ("<ReverbTree version=\"1\" ReverbType=\"-4\"/>"), "unknown reverb" },
        { withInternal ("<ChopTree version=\"1\" chopLengthId=\"9\"/>"), "unknown chop length" },
        { withInternal ("<ChopTree version=\"1\" chopSmoothMs=\"inf\"/>"), "infinite smoothing" },
        { withInternal ("<SpindownEngineTree version=\"1\" spindownEngine=\"2.5\"/>"), "fractional engine" },
        { withInternal ("<OriginalTempoTree version=\"1\" originalTempo=\"-120\"/>"), "negative tempo" },
        { withInternal ("<KeyTree version=\"1\" originalKey=\"2147483647\"/>"), "key near overflow" },
        { withParameters ("<SpeedTree version=\"1\" speedSemitone=\"-1e4294967297\"/>"), "speed beyond a double by a long exponent" },
        { withParameters ("<PitchTree version=\"1\" pitchSemitone=\"1e400\"/>"), "pitch beyond a double" },
        { withInternal ("<OriginalTempoTree version=\"1\" originalTempo=\"2.5e-4294967295\"/>"), "tempo below a double by a long exponent" },
        { withInternal ("<OriginalTempoTree version=\"1\" originalTempo=\"1e-400\"/>"), "tempo below a double" },
        { withInternal ("<ChopTree version=\"1\" chopLengthId=\"1e-310\"/>"), "subnormal chop length" },
    };

    // Every case rewrites the same "Bad" file, so earlier contents never mix in. Both the type and
    // the child count are checked, so a partial fill would also fail.
    const auto check = [&] (const juce::String& content, const char* label, const juce::String& message)
    {
        const auto file = userFile ("Bad" + ext);
        writeText (file, content);

        juce::ValueTree out ("Untouched");
        EXPECT_EQ (manager->loadPreset ("Bad", out).getErrorMessage(), message + file.getFullPathName()) << label;
        EXPECT_TRUE (out.hasType ("Untouched")) << label;
        EXPECT_EQ (out.getNumChildren(), 0) << label;
    };

    for (const auto& [content, label] : parseErrors)
        check (content, label, "XML parse error in: ");

    {
        // Bytes that are no text at all (they begin like a UTF-16 byte order mark).
        const unsigned char bytes[] = { 0xff, 0xfe, 0x00, 0xd8, 0x3c, 0x00, 0x01, 0x02, 0x80 };
        const auto file = userFile ("Bad" + ext);
        // Written as raw data so that no text conversion alters the bytes.
        ASSERT_TRUE (file.replaceWithData (bytes, sizeof (bytes)));

        juce::ValueTree out ("Untouched");
        EXPECT_EQ (manager->loadPreset ("Bad", out).getErrorMessage(), "XML parse error in: " + file.getFullPathName());
        EXPECT_TRUE (out.hasType ("Untouched"));
    }

    for (const auto& [content, label] : invalidTrees)
        check (content, label, "File does not contain a valid ValueTree: ");

    // Values that are plausible pass: the appliers take care of the rest. Exponents of any
    // length read exactly.
    writeText (userFile ("Fine" + ext),
               withInternal ("<ChopTree version=\"1\" chopLengthId=\"8\" chopSmoothMs=\"40.0\"/>"
                             "<PlaybackModeTree version=\"1\" playbackMode=\"5\"/><KeyTree version=\"1\" originalKey=\"-13\"/>"
                             "<OriginalTempoTree version=\"1\" originalTempo=\"0." + juce::String::repeatedString ("0", 400) + "96e402\"/>"
                             "<SpindownEngineTree version=\"1\" spindownEngine=\"-1e-4294967297\"/>"));
    // Limits that fail above are accepted here: chopLengthId 8, playbackMode 5 and originalKey
    // -13. The tempo is 96 × 10^-402 written with 400 zeros after the point, and times 10^402 it
    // reads exactly as 96.
    juce::ValueTree out;
    EXPECT_TRUE (manager->loadPreset ("Fine", out).wasOk());
}

// The version is read from the root attribute even without an XML header. A missing attribute, a
// truncated file, a missing file and a directory all give an empty string.
TEST_F (PresetFolders, ReadsThePluginVersion)
{
    writeText (defaultFile ("A" + ext), "<PLUGINSTATE version=\"1\" pluginVersion=\"2.9.0\"/>");
    writeText (defaultFile ("B" + ext), "<PLUGINSTATE version=\"1\"/>");
    writeText (defaultFile ("C" + ext), "<PLUGINSTATE pluginVersion=");

    EXPECT_EQ (PresetManager::readPluginVersion (defaultFile ("A" + ext)), "2.9.0");
    EXPECT_EQ (PresetManager::readPluginVersion (defaultFile ("B" + ext)), "");
    EXPECT_EQ (PresetManager::readPluginVersion (defaultFile ("C" + ext)), "");
    EXPECT_EQ (PresetManager::readPluginVersion (defaultFile ("Missing" + ext)), "");
    EXPECT_EQ (PresetManager::readPluginVersion (manager->defaultFolder), "");
}

TEST_F (PresetFolders, InstallingDefaultsRefreshesStaleFilesAndRemovesRetiredOnes)
{
    // Both entries share sampleState, so only the file version decides whether a file is
    // rewritten.
    const std::vector<PresetEntry> entries { { "Default Preset", sampleState() }, { "Second", sampleState() } };

    // Stale version, current version (must stay as it is), retired, and a user's own file.
    writeText (defaultFile ("Default Preset" + ext), "<PLUGINSTATE version=\"1\" pluginVersion=\"2.0.0\"/>");
    writeText (defaultFile ("Second" + ext), "<PLUGINSTATE version=\"1\" pluginVersion=\"3.0.2\" marker=\"kept\"/>");
    writeText (defaultFile ("Retired" + ext), "<PLUGINSTATE version=\"1\" pluginVersion=\"2.0.0\"/>");
    writeText (defaultFile ("Mine" + ext), "<PLUGINSTATE version=\"1\"/>");

    // Expected outcome: a file with a different pluginVersion is rewritten; one with the current
    // version is left as it is; one whose name is not among the entries is deleted; and one with
    // no pluginVersion is kept.
    manager->installDefaultPresets (entries, "3.0.2");

    const auto rewritten = juce::parseXML (defaultFile ("Default Preset" + ext));
    ASSERT_NE (rewritten, nullptr);
    // The rewritten file carries the current version on its root and the entry's full tree.
    EXPECT_EQ (rewritten->getStringAttribute ("pluginVersion"), "3.0.2");
    EXPECT_NE (rewritten->getChildByName ("InternalState"), nullptr);
    // The version is stamped on a copy, so the caller's entry stays free of pluginVersion.
    EXPECT_FALSE (entries[0].state.hasProperty ("pluginVersion"));   // the entry itself is not changed

    EXPECT_EQ (juce::parseXML (defaultFile ("Second" + ext))->getStringAttribute ("marker"), "kept");
    EXPECT_FALSE (defaultFile ("Retired" + ext).exists());
    EXPECT_TRUE (defaultFile ("Mine" + ext).existsAsFile());
    // "Default Preset" comes first, then the rest sorted ignoring case.
    EXPECT_EQ (manager->getDefaultPresetNames(), juce::StringArray ({ "Default Preset", "Mine", "Second" }));
}

TEST (PresetManager, UserPresetStateDropsKeyAndTempoAndIsCleanUnderTheNewName)
{
    const auto live = sampleState();
    const auto liveXml = live.toXmlString();

    // Works on a copy. It removes KeyTree and OriginalTempoTree, names the preset "Warm", clears
    // the dirty flag and leaves ParameterState as it was.
    const auto preset = PresetManager::makeUserPresetState (live, "Warm");
    const auto internal = preset.getChildWithName ("InternalState");

    EXPECT_FALSE (internal.getChildWithName ("KeyTree").isValid());
    EXPECT_FALSE (internal.getChildWithName ("OriginalTempoTree").isValid());
    EXPECT_EQ (internal.getNumChildren(), 2);
    // PresetTree was third in sampleState, and with the two trees before it gone it is now first.
    EXPECT_EQ (internal.getChild (0).getType().toString(), "PresetTree");   // keeps its place

    const auto presetTree = internal.getChildWithName ("PresetTree");
    EXPECT_EQ (presetTree["presetName"].toString(), "Warm");
    EXPECT_FALSE ((bool) presetTree["isPresetDirty"]);
    EXPECT_EQ ((int) presetTree["version"], 1);
    EXPECT_EQ (preset.getChildWithName ("ParameterState").getChild (0)["speedSemitone"], juce::var (-7.5));

    EXPECT_EQ (live.toXmlString(), liveXml);   // the live state is not touched
}

TEST (DefaultPresets, HoldExactlyTheDefaultTree)
{
    // Exactly one entry is expected, and its state is compared in full below.
    const auto entries = makeDefaultPresetEntries();
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].name, "Default Preset");

    const auto& state = entries[0].state;
    // One line with no header, so the whole tree can be compared as one string.
    const auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();

    EXPECT_EQ (state.createXml()->toString (format),
               "<PLUGINSTATE version=\"1\">"
               "<InternalState version=\"1\">"
               "<ReverbTree version=\"1\" UseReverb=\"0\" ReverbType=\"1\"/>"
               "<ProcessingEffectsTree version=\"1\" disableGainReduction=\"0\" disableLimiter=\"0\"/>"
               "<PlaybackModeTree version=\"1\" playbackMode=\"1\"/>"
               "<ReverseTree version=\"1\" isReversed=\"0\"/>"
               "<ChopTree version=\"1\" chopLengthId=\"5\" chopSmoothMs=\"6.0\"/>"
               "<SpindownEngineTree version=\"1\" spindownEngine=\"1\"/>"
               "<PresetTree version=\"1\" isPresetDirty=\"0\" presetName=\"Default Preset\"/>"
               "</InternalState>"
               "<ParameterState version=\"1\">"
               "<SpeedTree version=\"1\" speedSemitone=\"0.0\"/>"
               "<PitchTree version=\"1\" pitchSemitone=\"0.0\"/>"
               "<StretchTree version=\"1\" stretchFactor=\"1.0\"/>"
               "</ParameterState>"
               "</PLUGINSTATE>");

    // Property types as the state tree defines them.
    const auto internal = state.getChildWithName ("InternalState");
    // The XML text writes a bool as "0" and a double as "6.0", so the string check cannot show the
    // var types. These checks do.
    EXPECT_TRUE (state["version"].isInt());
    EXPECT_TRUE (internal.getChildWithName ("ReverbTree")["UseReverb"].isBool());
    EXPECT_TRUE (internal.getChildWithName ("ReverbTree")["ReverbType"].isInt());
    EXPECT_TRUE (internal.getChildWithName ("ChopTree")["chopSmoothMs"].isDouble());
    EXPECT_TRUE (internal.getChildWithName ("PresetTree")["presetName"].isString());
    // Child 2 of ParameterState is StretchTree.
    EXPECT_TRUE (state.getChildWithName ("ParameterState").getChild (2)["stretchFactor"].isDouble());

    EXPECT_EQ (getPluginVersionText(), "3.0.2");
}

TEST_F (PresetFolders, InstalledDefaultPresetIsWrittenOnceAndLoads)
{
    manager->installDefaultPresets (makeDefaultPresetEntries(), getPluginVersionText());

    const auto file = defaultFile ("Default Preset" + ext);
    const auto text = file.loadFileAsString();
    // Installing stamps pluginVersion right after version on the root.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PLUGINSTATE version=\"1\" pluginVersion=\"3.0.2\">\r\n"));
    EXPECT_EQ (PresetManager::readPluginVersion (file), "3.0.2");

    // Same version: left alone.
    writeText (file, text.replace ("isPresetDirty=\"0\"", "isPresetDirty=\"0\" marker=\"same\""));
    manager->installDefaultPresets (makeDefaultPresetEntries(), getPluginVersionText());
    EXPECT_TRUE (file.loadFileAsString().contains ("marker"));

    juce::ValueTree out;
    ASSERT_TRUE (manager->loadPreset ("Default Preset", out).wasOk());
    // The loaded tree keeps the stored child order, with InternalState first as in the default
    // tree.
    EXPECT_EQ (out.getChild (0).getType().toString(), "InternalState");
}

TEST_F (PresetFolders, UserPresetRoundTripThroughTheProcessor)
{
    PluginProcessor processor;
    // Converts a plain value to the parameter's 0–1 range before setting it, so the test can use
    // real units.
    auto setPlain = [] (const ParameterHandle& h, float v) { h.parameter->setValueNotifyingHost (h.parameter->convertTo0to1 (v)); };

    setPlain (processor.speedHandle, -5.0f);
    setPlain (processor.pitchHandle, 3.0f);
    setPlain (processor.stretchHandle, 0.75f);
    processor.reverbModel.useReverb = true;
    processor.reverbModel.reverbType = 2;
    processor.chopModel.chopLengthId = 7;
    processor.chopModel.chopSmoothMs = 40.0f;
    processor.playbackModeModel.playbackMode = 4;
    processor.keyModel.originalKey = 3;
    processor.originalTempoModel.originalTempo = 96.0f;
    processor.presetModel.isPresetDirty = true;

    // The state is built from the processor's live tree, but only the saved copy gets the new name
    // and the cleared dirty flag.
    const auto state = PresetManager::makeUserPresetState (processor.createStateTree(), "Warm");
    ASSERT_TRUE (manager->savePreset ("Warm", state, userPresetLocation).wasOk());

    // The live record is untouched until the caller commits the new name.
    EXPECT_TRUE (processor.presetModel.isPresetDirty.load());
    EXPECT_EQ (processor.presetModel.presetName, "Default Preset");

    // Gives this processor its own key and tempo, so the checks below can show that applying the
    // preset leaves them alone.
    PluginProcessor other;
    other.keyModel.originalKey = 9;
    other.originalTempoModel.originalTempo = 140.0f;

    juce::ValueTree loaded;
    ASSERT_TRUE (manager->loadPreset ("Warm", loaded).wasOk());
    other.applyPresetState (loaded);

    // The cast gives access to the plain value. The tolerance absorbs rounding through the 0–1
    // range.
    EXPECT_NEAR (dynamic_cast<juce::AudioParameterFloat*> (other.speedHandle.parameter)->get(), -5.0f, 1.0e-4f);
    EXPECT_NEAR (dynamic_cast<juce::AudioParameterFloat*> (other.pitchHandle.parameter)->get(), 3.0f, 1.0e-4f);
    EXPECT_NEAR (dynamic_cast<juce::AudioParameterFloat*> (other.stretchHandle.parameter)->get(), 0.75f, 1.0e-4f);
    EXPECT_TRUE (other.reverbModel.useReverb.load());
    EXPECT_EQ (other.reverbModel.reverbType.load(), 2);
    EXPECT_EQ (other.chopModel.chopLengthId.load(), 7);
    EXPECT_EQ (other.chopModel.chopSmoothMs.load(), 40.0f);
    EXPECT_EQ (other.playbackModeModel.playbackMode.load(), 4);
    // The name and the clean flag come from the PresetTree stored by makeUserPresetState.
    EXPECT_EQ (other.presetModel.presetName, "Warm");
    EXPECT_FALSE (other.presetModel.isPresetDirty.load());

    // Key and tempo belong to the track, not the preset.
    EXPECT_EQ (other.keyModel.originalKey.load(), 9);
    EXPECT_EQ (other.originalTempoModel.originalTempo.load(), 140.0f);
}

TEST_F (PresetFolders, NonRegularFilesAreNeitherListedNorLoaded)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "FIFOs are POSIX only";
   #else
    // A sibling of root lies outside both preset folders, so the links below point out of them.
    const auto outside = root.getSiblingFile ("outside" + ext);
    writeText (outside, minimalState ("outside"));
    writeText (userFile ("Plain" + ext), minimalState ("plain"));

    for (const auto& fifo : { userFile ("Pipe" + ext), defaultFile ("Pipe" + ext) })
        ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    for (const auto& link : { userFile ("Linked" + ext), defaultFile ("Linked" + ext) })
        ASSERT_TRUE (outside.createSymbolicLink (link, false));

    // Only the regular file is listed. The default folder holds only a FIFO and a link, so its
    // list is empty.
    EXPECT_EQ (manager->getPresetNames (userPresetLocation), juce::StringArray ({ "Plain" }));
    EXPECT_TRUE (manager->getDefaultPresetNames().isEmpty());

    // Neither blocks nor reads through the link: both count as missing.
    for (const auto* name : { "Pipe", "Linked" })
    {
        juce::ValueTree out ("Untouched");
        // Both are treated as missing in both folders, so the message names the default path just
        // as for a file that does not exist.
        EXPECT_EQ (manager->loadPreset (name, out).getErrorMessage(),
                   "Preset file does not exist: " + defaultFile (name + ext).getFullPathName()) << name;
        EXPECT_TRUE (out.hasType ("Untouched")) << name;
        EXPECT_EQ (PresetManager::readPluginVersion (defaultFile (name + ext)), "") << name;
    }

    // With no entries, a FIFO or link in the default folder is still neither removed nor replaced.
    manager->installDefaultPresets ({}, "3.0.2");
    EXPECT_TRUE (defaultFile ("Pipe" + ext).exists());
    EXPECT_TRUE (defaultFile ("Linked" + ext).isSymbolicLink());
    // The outside file is not under root, so TearDown would not delete it.
    outside.deleteFile();
   #endif
}

TEST_F (PresetFolders, SavingOverALinkReplacesTheLinkNotItsTarget)
{
   #if JUCE_WINDOWS
    // GTEST_SKIP returns from the test, so the code below runs only where links can be made.
    GTEST_SKIP() << "Wine cannot create symbolic links";
   #endif

    const auto outside = root.getSiblingFile ("outside" + ext);
    writeText (outside, minimalState ("outside"));
    const auto outsideText = outside.loadFileAsString();
    // Makes the user-folder preset a link to a file outside the folder.
    ASSERT_TRUE (outside.createSymbolicLink (userFile ("Linked" + ext), false));

    ASSERT_TRUE (manager->savePreset ("Linked", sampleState(), userPresetLocation).wasOk());

    // The target keeps its text, and the link itself has become a regular preset file.
    EXPECT_EQ (outside.loadFileAsString(), outsideText);
    EXPECT_FALSE (userFile ("Linked" + ext).isSymbolicLink());
    juce::ValueTree out;
    ASSERT_TRUE (manager->loadPreset ("Linked", out).wasOk());
    EXPECT_TRUE (out.createXml()->isEquivalentTo (sampleState().createXml().get(), false));
    // Outside root, so it is removed here.
    outside.deleteFile();
}

namespace
{
// A disk that reports success for writes that did not all arrive, or fails outright.
struct FaultyDisk : PresetFileAccess
{
    // shortWrite writes half the bytes and returns the base result. zeroedBytes writes the full
    // length of zeros. failedWrite writes half and reports false.
    enum class Fault { shortWrite, zeroedBytes, failedWrite };

    explicit FaultyDisk (Fault f) : fault (f) {}

    bool writeNewFile (const juce::File& file, const void* data, std::size_t numBytes) override
    {
        // A copy, because the caller's buffer is const and zeroedBytes must overwrite the bytes.
        juce::MemoryBlock bytes (data, numBytes);

        switch (fault)
        {
            case Fault::shortWrite:
                return PresetFileAccess::writeNewFile (file, data, numBytes / 2);

            case Fault::zeroedBytes:
                bytes.fillWith (0);
                return PresetFileAccess::writeNewFile (file, bytes.getData(), bytes.getSize());

            case Fault::failedWrite:
                PresetFileAccess::writeNewFile (file, data, numBytes / 2);
                return false;
        }

        // Reached only by a value outside the three enumerators.
        return false;
    }

    // Fixed at construction, so one instance always fails the same way.
    const Fault fault;
};
} // namespace

// Each fault must make the save fail with the write message while the earlier good file stays byte
// for byte and no temporary file remains. This holds even when the faulty write returns the base
// call's result.
TEST_F (PresetFolders, WritesThatDoNotAllArriveFailAndKeepTheOldPreset)
{
    const std::pair<FaultyDisk::Fault, const char*> faults[] = {
        { FaultyDisk::Fault::shortWrite, "short write reported as success" },
        { FaultyDisk::Fault::zeroedBytes, "every byte counted but lost" },
        { FaultyDisk::Fault::failedWrite, "write reported as failed" },
    };

    ASSERT_TRUE (manager->savePreset ("Bass", sampleState(), userPresetLocation).wasOk());
    const auto file = userFile ("Bass" + ext);
    const auto before = file.loadFileAsString();

    auto changed = sampleState();
    changed.setProperty ("version", 2, nullptr);

    for (const auto& [fault, label] : faults)
    {
        // Shares root with the fixture's manager, so the same files are seen. The injected access
        // replaces only the file writes.
        PresetManager faulty (root, ext, std::make_unique<FaultyDisk> (fault));

        EXPECT_EQ (faulty.savePreset ("Bass", changed, userPresetLocation).getErrorMessage(),
                   "Failed to write preset file: " + file.getFullPathName()) << label;
        EXPECT_EQ (file.loadFileAsString(), before) << label;
        // The fixture's manager checks the folder, so a leftover temporary file from the faulty
        // save would show up here.
        EXPECT_EQ (fileNamesIn (manager->userFolder), juce::StringArray ({ "Bass" + ext })) << label;
    }
}

// Listing clears a temporary file only when its name has the ".preset-" prefix, eight hex digits
// and ".tmp", and it is old. A recent match and any other name survive.
TEST_F (PresetFolders, ListingRemovesTemporaryFilesThatCrashedSavesLeft)
{
    const struct
    {
        const char* name;
        bool old, kept;
    } files[] = {
        { ".preset-0123abcd.tmp", true, false },
        { ".preset-89abcdef.tmp", false, true },   // may belong to a save running elsewhere
        { ".preset-notours.tmp", true, true },
        { ".other.tmp", true, true },
    };

    for (const auto& f : files)
    {
        writeText (userFile (f.name), "partial");

        if (f.old)
        {
            // Backdates the file by one hour so that it counts as old.
            ASSERT_TRUE (userFile (f.name).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1.0)));
        }
    }

    // None of the temporary files are listed as presets. This call is also what triggers the
    // removal checked below.
    EXPECT_TRUE (manager->getPresetNames (userPresetLocation).isEmpty());

    for (const auto& f : files)
        EXPECT_EQ (userFile (f.name).exists(), f.kept) << f.name;
}
