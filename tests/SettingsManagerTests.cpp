#include <gtest/gtest.h>

#include "SettingsManager.h"
#include "TestEnvironment.h"

#include <cstdlib>

TEST (SettingsManager, CreatesTheFileInThePerUserConfigFolder)
{
    const auto file = SettingsManager::getSettingsFile();
    EXPECT_TRUE (file.isAChildOf (testenv::homeFolder().getChildFile (".config")));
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
    const auto custom = testenv::homeFolder().getChildFile ("xdg-config");
    setenv ("XDG_CONFIG_HOME", custom.getFullPathName().toRawUTF8(), 1);

    SettingsManager settings;
    EXPECT_TRUE (settings.setValue ("key", "value"));
    EXPECT_TRUE (SettingsManager::getSettingsFile().isAChildOf (custom));
    EXPECT_TRUE (SettingsManager::getSettingsFile().existsAsFile());

    unsetenv ("XDG_CONFIG_HOME");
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

TEST (DataFolder, LiesUnderTheUserDocumentsAndIsNotCreated)
{
    const auto folder = getDataFolder();
    EXPECT_TRUE (folder.isAChildOf (testenv::homeFolder()));
    EXPECT_EQ (folder, getDataFolder());
    EXPECT_FALSE (folder.exists());
    EXPECT_FALSE (folder.getParentDirectory().exists());
}

TEST (DataFolder, IsInvalidWithoutAHomeFolder)
{
    const juce::String home (std::getenv ("HOME"));
    setenv ("HOME", "/", 1);
    EXPECT_EQ (getDataFolder(), juce::File());
    setenv ("HOME", home.toRawUTF8(), 1);
    EXPECT_NE (getDataFolder(), juce::File());
}
