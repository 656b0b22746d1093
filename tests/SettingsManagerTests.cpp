/*
 * Tests where the settings file and data folder are placed on each platform, and how
 * SettingsManager reads, writes and guards its file. Every test works under the per-process
 * temporary home from testenv. Tests that move HOME, XDG_CONFIG_HOME or the user folders set them
 * back before ending. The cases cover sharing between instances, compatibility with
 * juce::PropertiesFile, refusal of malformed or oversized files without overwriting them, removal
 * of stale temporary files, a FIFO at the path, and a data folder that is located but not created.
 */
#include <gtest/gtest.h>

#include "Platform.h"
#include "SettingsManager.h"
#include "TestEnvironment.h"

#include <chrono>
#include <cstdlib>
#include <future>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
// Where each platform keeps the per-user settings and the shared data folder.
#if JUCE_WINDOWS
juce::File expectedSettingsFolder()
{
    // The test main gives each process its own settings folder inside its temporary home.
    return testenv::homeFolder().getChildFile ("Settings").getChildFile ("Quenlarch DSP");
}

// Moves the user's folders under another home folder.
void useHomeFolder (const juce::File& home)
{
    // On Windows the user folders do not follow HOME, so the platform layer's test hook redirects
    // them.
    platform::setUserFoldersForTests (home);
}
#else
juce::File expectedSettingsFolder()
{
    // With XDG_CONFIG_HOME unset, the settings folder sits under the .config folder of HOME.
    return testenv::homeFolder().getChildFile (".config").getChildFile ("Quenlarch DSP");
}

void useHomeFolder (const juce::File& home)
{
    // Elsewhere the user folders follow HOME, so changing the variable is enough to move them.
    testenv::setEnvironmentVariable ("HOME", home.getFullPathName().toRawUTF8());
}
#endif

// The data folder under a home folder's Documents folder (on Windows the stand-in that the
// test main gives each process for the common documents folder).
juce::File expectedDataFolder (const juce::File& home)
{
    return home.getChildFile ("Documents").getChildFile ("Quenlarch DSP").getChildFile ("Marblequay Dunmoore");
}
} // namespace

TEST (SettingsManager, CreatesTheFileInThePerUserConfigFolder)
{
    // Deletes any file left by earlier tests, so constructing SettingsManager must create it.
    const auto file = SettingsManager::getSettingsFile();
    EXPECT_EQ (file, expectedSettingsFolder().getChildFile ("Marblequay Dunmoore.settings"));
    file.deleteFile();

    SettingsManager settings;
    EXPECT_TRUE (file.existsAsFile());
    // A key that was never set reads as an empty string.
    EXPECT_EQ (settings.getValue ("neverWritten"), "");
}

TEST (SettingsManager, ValuesAreSharedBetweenInstancesAtOnce)
{
    SettingsManager first;
    SettingsManager second;

    // setValue reports success. The other instance sees the new value on its next read without
    // reloading, and so does an instance made afterwards.
    EXPECT_TRUE (first.setValue ("uiScale", "1.5"));
    EXPECT_EQ (second.getValue ("uiScale"), "1.5");

    EXPECT_TRUE (second.setValue ("uiScale", "1.0"));
    EXPECT_EQ (first.getValue ("uiScale"), "1.0");
    EXPECT_EQ (SettingsManager().getValue ("uiScale"), "1.0");
}

TEST (SettingsManager, FollowsXdgConfigHome)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "the XDG folders are a Linux convention";
   #endif

    const auto custom = testenv::homeFolder().getChildFile ("xdg-config");
    // Set after earlier tests have already asked for the settings file, so getSettingsFile must
    // consult the variable when it is called.
    testenv::setEnvironmentVariable ("XDG_CONFIG_HOME", custom.getFullPathName().toRawUTF8());

    SettingsManager settings;
    EXPECT_TRUE (settings.setValue ("key", "value"));
    EXPECT_TRUE (SettingsManager::getSettingsFile().isAChildOf (custom));
    EXPECT_TRUE (SettingsManager::getSettingsFile().existsAsFile());

    // Restored so that later tests in this process use the default folder.
    testenv::setEnvironmentVariable ("XDG_CONFIG_HOME", nullptr);
}

TEST (SettingsManager, UnwritableFileFailsQuietly)
{
    const auto file = SettingsManager::getSettingsFile();
    SettingsManager settings;
    ASSERT_TRUE (settings.setValue ("kept", "yes"));

    // Replace the file by a folder of the same name: nothing can be read or written.
    file.deleteFile();
    ASSERT_TRUE (file.createDirectory());
    EXPECT_FALSE (settings.setValue ("kept", "no"));
    EXPECT_EQ (settings.getValue ("kept"), "");
    file.deleteRecursively();
}

TEST (SettingsManager, ReadsAFileThatJucePropertiesFileWrote)
{
    const auto file = SettingsManager::getSettingsFile();
    file.deleteFile();

    {
        // Opened with the options SettingsManager provides, so both sides use the same file
        // settings.
        juce::PropertiesFile properties (file, SettingsManager::makeOptions());
        properties.setValue ("uiScale", "1.5");
        // Quotes, an angle bracket, an ampersand and a newline all need escaping in XML, so this
        // checks that both sides escape and unescape alike.
        properties.setValue ("text", "a \"quoted\" <b> & line\nbreak");
        ASSERT_TRUE (properties.save());
    }

    SettingsManager settings;
    EXPECT_EQ (settings.getValue ("uiScale"), "1.5");
    EXPECT_EQ (settings.getValue ("text"), juce::String (juce::CharPointer_UTF8 ("a \"quoted\" <b> & line\nbreak")));

    // What it writes, JUCE's class reads too.
    ASSERT_TRUE (settings.setValue ("uiScale", "1.0"));
    juce::PropertiesFile properties (file, SettingsManager::makeOptions());
    EXPECT_EQ (properties.getValue ("uiScale"), "1.0");
    EXPECT_EQ (properties.getValue ("text"), settings.getValue ("text"));
}

// Files that the strict reader refuses read as empty and are never written over.
TEST (SettingsManager, RefusedFilesReadAsEmptyAndAreLeftAlone)
{
    const auto file = SettingsManager::getSettingsFile();
    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    const juce::String entry ("<VALUE name=\"uiScale\" val=\"1.5\"/>");

    juce::MemoryOutputStream values;
    values << header << "<PROPERTIES>";
    const auto filler = juce::String::repeatedString ("v", 1000);

    // Adds entries of about 1000 characters until the stream holds 8 MB. The root element is left
    // open so the case can append the entry and the closing tag.
    for (int i = 0; values.getDataSize() < 8 * 1024 * 1024; ++i)
        values << "<VALUE name=\"k" << i << "\" val=\"" << filler << "\"/>";

    const auto manyValues = values.toUTF8();

    // Every case still contains a valid uiScale entry, so reading an empty value proves the whole
    // file was refused rather than the entry missed.
    const struct
    {
        const char* name;
        juce::String text;
    } cases[] = {
        { "processing instruction", header + "<?pi x?><PROPERTIES>" + entry + "</PROPERTIES>" },
        { "300,000 nested elements", header + "<PROPERTIES>" + juce::String::repeatedString ("<a>", 300000)
                                         + juce::String::repeatedString ("</a>", 300000) + entry + "</PROPERTIES>" },
        { "8 MB of values", manyValues + entry + "</PROPERTIES>" },
        { "another root", header + "<OTHER>" + entry + "</OTHER>" },
        { "text content", header + "<PROPERTIES>" + entry + "text</PROPERTIES>" },
    };

    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Written without a byte-order mark or line-ending changes, so the bytes compared later
        // are exactly the bytes put here.
        ASSERT_TRUE (file.replaceWithText (c.text, false, false, nullptr));

        SettingsManager settings;
        EXPECT_EQ (settings.getValue ("uiScale"), "");
        EXPECT_FALSE (settings.setValue ("uiScale", "1.0"));
        // The failed setValue must leave the refused file byte for byte as written.
        EXPECT_EQ (file.loadFileAsString(), c.text);
    }

    file.deleteFile();
}

// Temporary files of writes killed before their rename go, on construction and on the next
// write; a young one, which a write in another process may still be filling, the settings
// file and every file of another name stay.
TEST (SettingsManager, RemovesOnlyStaleTemporaryFilesOfItsOwnWrites)
{
    const auto file = SettingsManager::getSettingsFile();
    const auto folder = file.getParentDirectory();
    // Makes sure the settings file and its folder exist before the test files are placed beside
    // it.
    ASSERT_TRUE (SettingsManager().setValue ("user", "token"));

    // Temporary files of the manager's own writes are named with a dot, the settings file name and
    // a dash, followed by a middle part and .tmp.
    const auto prefix = "." + file.getFileName() + "-";
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10.0);
    const auto outside = testenv::homeFolder().getChildFile ("outside.tmp");

    // stale files are backdated ten minutes, and removed is what the manager must delete. Only an
    // old file with lower-case hex between the prefix and .tmp is removed. The young 1a2b, upper
    // case, a g, an empty middle, a trailing .old, a missing leading dot and other base names all
    // stay.
    const struct
    {
        juce::String name;
        bool stale, removed;
    } cases[] = {
        { prefix + "0123456789abcdef.tmp", true, true },
        { prefix + "9.tmp", true, true },
        { prefix + "1a2b.tmp", false, false },
        { prefix + "1A2B.tmp", true, false },
        { prefix + "12g4.tmp", true, false },
        { prefix + ".tmp", true, false },
        { prefix + "12.tmp.old", true, false },
        { file.getFileName() + "-12.tmp", true, false },
        { ".Other.settings-12.tmp", true, false },
        { ".preset-12.tmp", true, false },
        { "notes.txt", true, false },
    };

    const auto makeFiles = [&]
    {
        for (const auto& c : cases)
        {
            const auto f = folder.getChildFile (c.name);
            ASSERT_TRUE (f.replaceWithText ("copy"));

            if (c.stale)
            {
                ASSERT_TRUE (f.setLastModificationTime (old));
            }
        }

        // A folder of the pattern's name, and a link to a file outside.
        ASSERT_TRUE (folder.getChildFile (prefix + "beef.tmp").createDirectory());
        // The folder matches the name pattern and is old, yet it must stay a folder after
        // clean-up.
        folder.getChildFile (prefix + "beef.tmp").setLastModificationTime (old);
        ASSERT_TRUE (outside.replaceWithText ("outside"));
        ASSERT_TRUE (outside.setLastModificationTime (old));
       #if ! JUCE_WINDOWS
        // A symbolic link with a matching name that points at the old outside file. It must stay a
        // link, and its target must keep its text.
        ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile (prefix + "dead.tmp"), true));
       #endif
    };

    const auto expectOnlyStaleOnesRemoved = [&]
    {
        for (const auto& c : cases)
            EXPECT_EQ (folder.getChildFile (c.name).existsAsFile(), ! c.removed) << c.name;

        EXPECT_TRUE (folder.getChildFile (prefix + "beef.tmp").isDirectory());
        EXPECT_EQ (outside.loadFileAsString(), "outside");
       #if ! JUCE_WINDOWS
        EXPECT_TRUE (folder.getChildFile (prefix + "dead.tmp").isSymbolicLink());
       #endif
    };

    // First pass: clean-up happens when a manager is constructed, and it must not change the
    // settings file.
    makeFiles();
    const auto settingsText = file.loadFileAsString();
    SettingsManager settings;
    expectOnlyStaleOnesRemoved();
    EXPECT_EQ (file.loadFileAsString(), settingsText);

    // Second pass: the same files are made again, and a write must clear them while keeping the
    // values already stored.
    makeFiles();
    ASSERT_TRUE (settings.setValue ("other", "value"));
    expectOnlyStaleOnesRemoved();
    EXPECT_EQ (settings.getValue ("user"), "token");

    // Removes whatever stayed, so these files cannot affect later tests.
    for (const auto& c : cases)
        folder.getChildFile (c.name).deleteFile();

    folder.getChildFile (prefix + "beef.tmp").deleteRecursively();
    folder.getChildFile (prefix + "dead.tmp").deleteFile();
    outside.deleteFile();
}

TEST (SettingsManager, AFifoAtThePathReadsAsEmptyWithoutBlocking)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "FIFOs are a POSIX feature";
   #else
    const auto file = SettingsManager::getSettingsFile();
    file.deleteFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto path = file.getFullPathName();
    // A named pipe at the settings path, so a plain open for reading would wait for a writer.
    ASSERT_EQ (::mkfifo (path.toRawUTF8(), 0600), 0);

    // Construction, read and write run on another thread, so the test can detect a hang instead of
    // hanging.
    auto calls = std::async (std::launch::async, []
    {
        SettingsManager settings;
        return settings.getValue ("uiScale").isEmpty() && ! settings.setValue ("uiScale", "1.0");
    });

    // A reader that blocked in open() is released by opening the other end, so this test
    // itself ends either way.
    const auto start = std::chrono::steady_clock::now();
    bool blocked = false;

    // Polls every 50 ms. After 10 s it records the hang and opens the write end without blocking.
    while (calls.wait_for (std::chrono::milliseconds (50)) != std::future_status::ready)
    {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds (10))
        {
            blocked = true;
            const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK);

            if (fd >= 0)
                ::close (fd);
        }
    }

    EXPECT_FALSE (blocked);
    EXPECT_TRUE (calls.get());

    struct stat info;
    // lstat examines the path itself, so the check confirms that the pipe was not replaced by a
    // regular file.
    ASSERT_EQ (::lstat (path.toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    file.deleteFile();
   #endif
}

TEST (DataFolder, LiesUnderTheSharedDocumentsAndIsNotCreated)
{
    // A home folder of its own: tests before this one in the process create the data folder
    // in the shared one (every editor's preset manager does).
    const auto home = testenv::homeFolder().getNonexistentChildFile ("data-folder-home", {}, false);
    ASSERT_TRUE (home.createDirectory());
    useHomeFolder (home);

    // The path is derived from the home folder and is the same on repeated calls.
    const auto folder = getDataFolder();
    EXPECT_EQ (folder, expectedDataFolder (home));
    EXPECT_EQ (folder, getDataFolder());

    // Asking for the data folder creates neither it nor its parent.
    EXPECT_FALSE (folder.exists());
    EXPECT_FALSE (folder.getParentDirectory().exists());

    // Points the user folders back at the test home before the temporary one is deleted.
    useHomeFolder (testenv::homeFolder());
    home.deleteRecursively();
}

TEST (DataFolder, IsInvalidWithoutAHomeFolder)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "the shared documents folder does not depend on HOME on Windows";
   #endif

    const juce::String home (std::getenv ("HOME"));
    // With HOME set to the root directory, getDataFolder must return a default-constructed
    // juce::File.
    testenv::setEnvironmentVariable ("HOME", "/");
    EXPECT_EQ (getDataFolder(), juce::File());
    // Once HOME is restored, the folder is valid again.
    testenv::setEnvironmentVariable ("HOME", home.toRawUTF8());
    EXPECT_NE (getDataFolder(), juce::File());
}
