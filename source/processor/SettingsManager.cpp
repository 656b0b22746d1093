#include "SettingsManager.h"
#include "Platform.h"
#include "PluginProcessor.h"

juce::String SettingsManager::getSettingsFolderName()   { return "Quenlarch DSP"; }
juce::String SettingsManager::getSettingsFileSuffix()   { return ".settings"; }
juce::String SettingsManager::getMacLibrarySubFolder()  { return "Application Support/Quenlarch DSP"; }
juce::String getDataFolderCompanyName()                 { return "Quenlarch DSP"; }
juce::String getDataFolderProductName()                 { return "Marblequay Dunmoore"; }

SettingsManager::SettingsManager()
{
    try
    {
        if (auto file = open())
            if (! file->getFile().existsAsFile())
                file->save();
    }
    catch (const std::exception&) {}
}

SettingsManager::~SettingsManager() = default;

juce::PropertiesFile::Options SettingsManager::makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = productName;
    options.folderName = getSettingsFolderName();
    options.filenameSuffix = getSettingsFileSuffix();
    options.osxLibrarySubFolder = getMacLibrarySubFolder();
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File SettingsManager::getSettingsFile()
{
    return platform::getSettingsFile (makeOptions());
}

std::unique_ptr<juce::PropertiesFile> SettingsManager::open()
{
    try
    {
        const auto file = getSettingsFile();

        if (file == juce::File())
            return nullptr;

        return std::make_unique<juce::PropertiesFile> (file, makeOptions());
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

juce::String SettingsManager::getValue (const juce::String& key) const
{
    try
    {
        if (auto file = open())
            return file->getValue (key, {});
    }
    catch (const std::exception&) {}

    return {};
}

bool SettingsManager::setValue (const juce::String& key, const juce::String& value)
{
    try
    {
        auto file = open();

        if (file == nullptr)
            return false;

        file->setValue (key, value);
        const bool saved = file->save();
        file.reset();
        return saved;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

juce::File getDataFolder()
{
    const auto base = platform::getSharedDocumentsFolder();

    if (base == juce::File())
        return {};

    return base.getChildFile (getDataFolderCompanyName()).getChildFile (getDataFolderProductName());
}
