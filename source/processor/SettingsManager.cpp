/*
 * Keeps a small key-value settings file in juce::PropertiesFile's XML layout without holding it
 * open: each get reads the whole file, and each set reads it, changes one key and writes it all
 * again. A read sorts the file into missing, read or refused, and only a refused file blocks a
 * write, so a foreign or unreadable file is not replaced. A write goes to a randomly named
 * temporary file beside the target, checks its size, and then replaces the target with it. The
 * file also names the shared data folder that holds the presets.
 */
#include "SettingsManager.h"
#include "Platform.h"
#include "PluginProcessor.h"
#include "PresetFileAccess.h"

namespace
{
// The tags of juce::PropertiesFile's XML format.
const juce::String propertiesTag ("PROPERTIES");
const juce::String valueTag ("VALUE");
const juce::String nameAttribute ("name");
const juce::String valueAttribute ("val");

// A write goes through a hidden temporary file beside the settings file.
juce::String temporaryPrefix (const juce::File& file)   { return "." + file.getFileName() + "-"; }
const juce::String temporarySuffix (".tmp");

// What a write that was killed before its rename left behind.
void removeStaleTemporaryFiles (const juce::File& file)
{
    // The folder, prefix and suffix passed here are the same ones write uses to name its temporary
    // file, so the cleanup looks for exactly that kind of name.
    PresetFileAccess::removeStaleTemporaryFiles (file.getParentDirectory(), temporaryPrefix (file), temporarySuffix);
}
} // namespace

juce::String SettingsManager::getSettingsFolderName()   { return "Quenlarch DSP"; }
juce::String SettingsManager::getSettingsFileSuffix()   { return ".settings"; }
juce::String SettingsManager::getMacLibrarySubFolder()  { return "Application Support/Quenlarch DSP"; }
juce::String getDataFolderCompanyName()                 { return "Quenlarch DSP"; }
juce::String getDataFolderProductName()                 { return "Marblequay Dunmoore"; }

// Creates an empty settings file when none exists, so later reads find a file; a refused file is
// left as it is. Any std::exception is swallowed here.
SettingsManager::SettingsManager()
{
    try
    {
        const auto file = getSettingsFile();
        juce::StringPairArray values (false);

        // No settings location could be found, so nothing is read or written.
        if (file == juce::File())
            return;

        removeStaleTemporaryFiles (file);

        // With no values this writes a PROPERTIES root with no children.
        if (read (file, values) == Content::missing)
            write (file, values);
    }
    catch (const std::exception&) {}
}

SettingsManager::~SettingsManager() = default;

// Case-sensitive key names match the case-sensitive StringPairArray that each read fills.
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

// Missing means nothing is at the path, refused means something is there but is not a readable
// regular file or not a PROPERTIES document, and read means values now holds each named entry.
SettingsManager::Content SettingsManager::read (const juce::File& file, juce::StringPairArray& values)
{
    if (file == juce::File())
        return Content::refused;

    juce::MemoryBlock data;

    // A symbolic link counts as present even when its target is gone, so a dangling link is
    // refused rather than written over.
    if (! PresetFileAccess::readRegularFile (file, maxFileBytes, data))
        return file.exists() || file.isSymbolicLink() ? Content::refused : Content::missing;

    // An empty file holds nothing that a write could lose.
    if (data.isEmpty())
        return Content::read;

    const auto xml = StateXmlReader::parse (static_cast<const char*> (data.getData()), data.getSize());

    if (xml == nullptr || ! xml->hasTagName (propertiesTag))
        return Content::refused;

    // As juce::PropertiesFile reads it: a value held as an element is its XML text.
    for (auto* e : xml->getChildWithTagNameIterator (valueTag))
    {
        const auto name = e->getStringAttribute (nameAttribute);

        // Entries without a name are skipped, and a repeated name keeps the last value seen.
        if (name.isNotEmpty())
            values.set (name, e->getFirstChildElement() != nullptr
                                  ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                  : e->getStringAttribute (valueAttribute));
    }

    return Content::read;
}

// Every value is written as a val attribute, including one that read took from an element's XML
// text, so such a value comes back as plain text on the next read.
bool SettingsManager::write (const juce::File& file, const juce::StringPairArray& values)
{
    const auto folder = file.getParentDirectory();

    // Creates the parent folder when it is missing; an invalid file or a folder that cannot be
    // made fails before anything is touched.
    if (file == juce::File() || (! folder.isDirectory() && folder.createDirectory().failed()))
        return false;

    juce::XmlElement xml (propertiesTag);

    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = xml.createNewChildElement (valueTag);
        e->setAttribute (nameAttribute, values.getAllKeys()[i]);
        e->setAttribute (valueAttribute, values.getAllValues()[i]);
    }

    juce::MemoryOutputStream text;
    xml.writeTo (text, juce::XmlElement::TextFormat());

    // Nothing is written that the next read would refuse.
    if (! StateXmlReader::isAdmissible (static_cast<const char*> (text.getData()), text.getDataSize()))
        return false;

    removeStaleTemporaryFiles (file);

    // The random 64-bit hex part makes it unlikely that two instances writing at once pick the
    // same temporary name.
    const auto temp = folder.getChildFile (temporaryPrefix (file)
                                           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + temporarySuffix);
    PresetFileAccess access;

    // The size check catches a short write, and the target is only handed to replaceFile after the
    // temporary file was written and its size matched.
    if (access.writeNewFile (temp, text.getData(), text.getDataSize())
        && temp.getSize() == (juce::int64) text.getDataSize()
        && PresetFileAccess::replaceFile (temp, file))
        return true;

    // The leftover temporary is deleted only when it is a regular file, so a link or folder that
    // took its name is not deleted.
    if (PresetFileAccess::isRegularFile (temp))
        temp.deleteFile();

    return false;
}

juce::String SettingsManager::getValue (const juce::String& key) const
{
    try
    {
        juce::StringPairArray values (false);

        // A missing or refused file and an absent key all give an empty string.
        if (read (getSettingsFile(), values) == Content::read)
            return values.getValue (key, {});
    }
    catch (const std::exception&) {}

    return {};
}

bool SettingsManager::setValue (const juce::String& key, const juce::String& value)
{
    try
    {
        const auto file = getSettingsFile();
        juce::StringPairArray values (false);

        // A file that cannot be read is left as it is rather than replaced by one key.
        if (read (file, values) == Content::refused)
            return false;

        // set replaces the key's value or adds the key; a missing file ends up holding just this
        // key.
        values.set (key, value);
        return write (file, values);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

juce::File getDataFolder()
{
    // An invalid base is passed on as an invalid juce::File rather than built upon.
    const auto base = platform::getSharedDocumentsFolder();

    if (base == juce::File())
        return {};

    return base.getChildFile (getDataFolderCompanyName()).getChildFile (getDataFolderProductName());
}
