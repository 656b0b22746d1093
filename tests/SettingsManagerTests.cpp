#include <gtest/gtest.h>

#include "SettingsManager.h"
#include "TestEnvironment.h"

#include <cstdlib>

namespace
{
// Where each platform keeps the per-user settings and the shared data folder.
#if JUCE_WINDOWS
juce::File expectedSettingsFolder()
{
    // The test main gives each process its own settings folder inside its temporary home.
    return testenv::homeFolder().getChildFile ("Settings").getChildFile ("Quenlarch DSP");
}

juce::File expectedDataFolder()
{
    // The test main gives each process its own shared documents folder inside its temporary home.
    return testenv::homeFolder().getChildFile ("Documents").getChildFile ("Quenlarch DSP").getChildFile ("Marblequay Dunmoore");
}
#else
juce::File expectedSettingsFolder()
{
    return testenv::homeFolder().getChildFile (".config").getChildFile ("Quenlarch DSP");
}

juce::File expectedDataFolder()
{
    return testenv::homeFolder().getChildFile ("Documents").getChildFile ("Quenlarch DSP").getChildFile ("Marblequay Dunmoore");
}
#endif
} // namespace

TEST (SettingsManager, CreatesTheFileInThePerUserConfigFolder)
{
    const auto file = SettingsManager::getSettingsFile();
    EXPECT_EQ (file, expectedSettingsFolder().getChildFile ("Marblequay Dunmoore.settings"));
    file.deleteFile();

    SettingsManager settings;
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (settings.getValue ("neverWritten"), "");
}

TEST (SettingsManager, ValuesAreSharedBetweenInstancesAtOnce)
{
    SettingsManager first;
    SettingsManager second;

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
    testenv::setEnvironmentVariable ("XDG_CONFIG_HOME", custom.getFullPathName().toRawUTF8());

    SettingsManager settings;
    EXPECT_TRUE (settings.setValue ("key", "value"));
    EXPECT_TRUE (SettingsManager::getSettingsFile().isAChildOf (custom));
    EXPECT_TRUE (SettingsManager::getSettingsFile().existsAsFile());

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

TEST (DataFolder, LiesUnderTheSharedDocumentsAndIsNotCreated)
{
    const auto folder = getDataFolder();
    EXPECT_EQ (folder, expectedDataFolder());
    EXPECT_EQ (folder, getDataFolder());

    EXPECT_FALSE (folder.exists());
    EXPECT_FALSE (folder.getParentDirectory().exists());
}

TEST (DataFolder, IsInvalidWithoutAHomeFolder)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "the shared documents folder does not depend on HOME on Windows";
   #endif

    const juce::String home (std::getenv ("HOME"));
    testenv::setEnvironmentVariable ("HOME", "/");
    EXPECT_EQ (getDataFolder(), juce::File());
    testenv::setEnvironmentVariable ("HOME", home.toRawUTF8());
    EXPECT_NE (getDataFolder(), juce::File());
}
