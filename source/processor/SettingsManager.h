#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "StateXmlReader.h"

// Reads and writes the per-user settings file. Every call opens the file afresh and
// closes it again, so values written by one instance are seen at once by all others.
//
// The file is read only when it is a regular file (opened without blocking) of at most
// maxFileBytes that the state reader (StateXmlReader) admits, in the XML format of
// juce::PropertiesFile: a PROPERTIES root with one VALUE element per key. Any other file
// reads as empty and is never written over; a write replaces the whole file at once through
// a temporary file. Temporary files that a killed write left behind are removed once they are
// over a minute old, on construction and before each write.
class SettingsManager : public juce::Component
{
public:
    SettingsManager();
    ~SettingsManager() override;

    juce::String getValue (const juce::String& key) const;
    bool setValue (const juce::String& key, const juce::String& value);

    static constexpr std::size_t maxFileBytes = StateXmlReader::maxTextBytes;

    static juce::PropertiesFile::Options makeOptions();
    static juce::File getSettingsFile();

    // Fixed texts of the settings file and folder.
    static juce::String getSettingsFolderName();
    static juce::String getSettingsFileSuffix();
    static juce::String getMacLibrarySubFolder();

private:
    enum class Content { missing, read, refused };

    static Content read (const juce::File& file, juce::StringPairArray& values);
    static bool write (const juce::File& file, const juce::StringPairArray& values);

    JUCE_DECLARE_NON_COPYABLE (SettingsManager)
};

// Folder shared by every instance that holds the preset folders. Nothing is created here;
// an invalid juce::File comes back when no documents folder can be found.
juce::File getDataFolder();

juce::String getDataFolderCompanyName();
juce::String getDataFolderProductName();
