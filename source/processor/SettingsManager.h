#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Reads and writes the per-user settings file. Every call opens the file afresh and
// closes it again, so values written by one instance are seen at once by all others.
class SettingsManager : public juce::Component
{
public:
    SettingsManager();
    ~SettingsManager() override;

    juce::String getValue (const juce::String& key) const;
    bool setValue (const juce::String& key, const juce::String& value);

    static juce::PropertiesFile::Options makeOptions();
    static juce::File getSettingsFile();

    // Fixed texts of the settings file and folder.
    static juce::String getSettingsFolderName();
    static juce::String getSettingsFileSuffix();
    static juce::String getMacLibrarySubFolder();

private:
    static std::unique_ptr<juce::PropertiesFile> open();

    JUCE_DECLARE_NON_COPYABLE (SettingsManager)
};

// Folder shared by every instance that holds the preset folders. Nothing is created here;
// an invalid juce::File comes back when no documents folder can be found.
juce::File getDataFolder();

juce::String getDataFolderCompanyName();
juce::String getDataFolderProductName();
