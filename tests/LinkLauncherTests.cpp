// Folders the launcher may show, and what the real launcher hands to xdg-open.
#include <gtest/gtest.h>

#include "LinkLauncher.h"
#include "TestEnvironment.h"

namespace
{
// Each test gets a fresh scratch folder holding Data/User Presets, with Data as the usual allowed
// root, and a sibling Elsewhere outside that root. TearDown removes the whole scratch folder
// again.
class LinkLauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // getNonexistentSibling (false) picks a name not yet taken, so the test never reuses a
        // folder that already exists.
        scratch = testenv::homeFolder().getChildFile ("launcher-test").getNonexistentSibling (false);
        root = scratch.getChildFile ("Data");
        // JUCE's createDirectory also creates missing parents, so this one call makes both scratch
        // and Data.
        ASSERT_TRUE (root.getChildFile ("User Presets").createDirectory().wasOk());
        ASSERT_TRUE (scratch.getChildFile ("Elsewhere").createDirectory().wasOk());
    }

    void TearDown() override { scratch.deleteRecursively(); }

    juce::File scratch, root;
};
} // namespace

TEST_F (LinkLauncherTest, OnlyExistingFoldersInsideTheAllowedRootsPass)
{
    root.getChildFile ("preset.xml").replaceWithText ("<x/>");
    // The folder really exists, so only the newline in its name can make isSafeFolder refuse it.
    const auto odd = root.getChildFile ("odd\nname");
    odd.createDirectory();

    struct Case { const char* name; juce::File folder; juce::Array<juce::File> roots; bool safe; };
    // Elsewhere exists on disk in every case that names it, so each refusal comes from where the
    // path lies. The dot-dot path starts with the root's text but leads to a sibling of the root.
    const Case cases[] {
        { "the root", root, { root }, true },
        { "a folder inside", root.getChildFile ("User Presets"), { root }, true },
        { "inside the second root", scratch.getChildFile ("Elsewhere"), { root, scratch.getChildFile ("Elsewhere") }, true },
        { "missing folder inside", root.getChildFile ("Missing"), { root }, false },
        { "a file inside", root.getChildFile ("preset.xml"), { root }, false },
        { "a sibling", scratch.getChildFile ("Elsewhere"), { root }, false },
        { "the parent", scratch, { root }, false },
        { "dot-dot out of the root", juce::File (root.getFullPathName() + "/../Elsewhere"), { root }, false },
        { "control character in the name", odd, { root }, false },
        { "no roots", root, {}, false },
        { "empty root", root, { juce::File() }, false },
        { "no folder", juce::File(), { root }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (LinkLauncher::isSafeFolder (c.folder, c.roots), c.safe);
    }
}

#if JUCE_LINUX || JUCE_BSD
// A stand-in xdg-open first on the PATH writes down the arguments it got.
TEST_F (LinkLauncherTest, XdgOpenGetsTheAddressOrFolderAsOneArgumentWithoutAShell)
{
    const auto bin = scratch.getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory().wasOk());
    const auto log = scratch.getChildFile ("arguments.txt");
    const auto fake = bin.getChildFile ("xdg-open");
    // The script writes the argument count and then each argument on its own line into a .part
    // file, then renames it into place. A reader waiting for the log therefore never sees half of
    // it. A count of 1 shows that the shell characters were not split into several arguments.
    ASSERT_TRUE (fake.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + log.getFullPathName() + ".part'\nmv '"
                                       + log.getFullPathName() + ".part' '" + log.getFullPathName() + "'\n",
                                       false, false, "\n"));
    ASSERT_TRUE (fake.setExecutePermission (true));

    // ScopedPath puts bin first on PATH so looking up xdg-open finds the script, and its
    // destructor restores PATH even when an ASSERT leaves the test early. The member old is
    // initialised before the constructor body runs, so it holds the original PATH.
    struct ScopedPath
    {
        explicit ScopedPath (const juce::File& first)
        {
            testenv::setEnvironmentVariable ("PATH", (first.getFullPathName() + ":" + old).toRawUTF8());
        }
        ~ScopedPath() { testenv::setEnvironmentVariable ("PATH", old.toRawUTF8()); }
        const juce::String old = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    } path (bin);

    const auto folder = root.getChildFile ("a;b (c) & d");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    struct Case { const char* name; std::function<bool (LinkLauncher&)> open; juce::String argument; };
    const Case cases[] {
        { "address with shell characters", [] (LinkLauncher& l) { return l.open ("https://example.com/a;touch&b=(1)*x"); },
          "https://example.com/a;touch&b=(1)*x" },
        { "folder with shell characters", [&] (LinkLauncher& l) { return l.openFolder (folder, { root }); },
          folder.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Deleting the log first means the wait below only ends on this case's own output.
        log.deleteFile();
        LinkLauncher launcher;
        ASSERT_TRUE (c.open (launcher));
        // xdg-open runs as a separate process, so its log can appear after open has already
        // returned.
        ASSERT_TRUE (testenv::pumpUntil ([&] { return log.existsAsFile(); }));

        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        // The final newline leaves a trailing empty line; dropping it leaves exactly the count and
        // the argument.
        lines.removeEmptyStrings (false);
        ASSERT_EQ (lines.size(), 2);
        EXPECT_EQ (lines[0], "1");
        EXPECT_EQ (lines[1], c.argument);
    }

    // Refused input never reaches xdg-open: an accepted address opened after it is the only one
    // that arrives.
    log.deleteFile();
    LinkLauncher launcher;
    // A $( ) in the address would run a command if a shell saw it. Elsewhere lies outside the only
    // allowed root.
    EXPECT_FALSE (launcher.open ("https://example.com/$(touch x)"));
    EXPECT_FALSE (launcher.openFolder (scratch.getChildFile ("Elsewhere"), { root }));
    EXPECT_FALSE (log.existsAsFile());
    ASSERT_TRUE (launcher.open ("https://example.com/after"));
    ASSERT_TRUE (testenv::pumpUntil ([&] { return log.existsAsFile(); }));
    EXPECT_EQ (log.loadFileAsString(), "1\nhttps://example.com/after\n");
}
#endif
