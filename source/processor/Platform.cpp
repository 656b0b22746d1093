/*
 * Answers the operating-system questions the plug-in asks: where the shared documents, desktop and
 * settings file live, the CPU vendor, and the amount of physical memory. A redirection root is
 * held in one function-local static and stays empty until setUserFoldersForTests sets it. Once
 * set, it overrides the system for the documents folder and the settings file, but not for the
 * desktop. Windows reads shell special folders and GlobalMemoryStatusEx; other systems use JUCE's
 * special locations, refused without a usable home folder, and sysconf.
 */
#include "Platform.h"

#include <cstdlib>
#include <cstring>

#if defined (__x86_64__) || defined (__i386__)
 #include <cpuid.h>
#endif

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shlobj.h>
#else
 #include <unistd.h>
#endif

namespace platform
{
namespace
{
juce::File& testRoot()
{
    static juce::File folder;
    return folder;
}

// The layout under the root is Settings/folderName/applicationName plus suffix, so folder "A",
// name "B" and suffix ".settings" give root/Settings/A/B.settings.
juce::File testSettingsFile (const juce::PropertiesFile::Options& options)
{
    return testRoot().getChildFile ("Settings").getChildFile (options.folderName)
                     .getChildFile (options.applicationName + options.filenameSuffix);
}
} // namespace

void setUserFoldersForTests (const juce::File& root)
{
    testRoot() = root;
}

juce::String getCpuVendor()
{
   #if defined (__x86_64__) || defined (__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;

    // Leaf 0 places the vendor string in EBX, EDX and ECX, in that order; a zero return means
    // CPUID is not available, and the result is then empty.
    if (__get_cpuid (0, &eax, &ebx, &ecx, &edx) != 0)
    {
        char vendor[13] {};
        std::memcpy (vendor, &ebx, 4);
        std::memcpy (vendor + 4, &edx, 4);
        std::memcpy (vendor + 8, &ecx, 4);
        return juce::String (vendor, 12);
    }

    return {};
   #else
    return juce::SystemStats::getCpuVendor();
   #endif
}

#if JUCE_WINDOWS
namespace
{
juce::File specialFolder (int csidl)
{
    WCHAR path[MAX_PATH + 256] {};

    if (SHGetSpecialFolderPathW (nullptr, path, csidl, FALSE))
        return juce::File (juce::String (path));

    return {};
}
} // namespace

juce::File getSharedDocumentsFolder()
{
    if (testRoot() != juce::File())
        return testRoot().getChildFile ("Documents");

    return specialFolder (CSIDL_COMMON_DOCUMENTS);
}
juce::File getDesktopFolder()          { return specialFolder (CSIDL_DESKTOP); }

juce::File getSettingsFile (const juce::PropertiesFile::Options& options)
{
    if (testRoot() != juce::File())
        return testSettingsFile (options);

    return options.getDefaultFile();
}

juce::int64 getTotalPhysicalMemory()
{
    MEMORYSTATUSEX status {};
    status.dwLength = sizeof (status);
    // dwLength must be set before the call; a failed call reports 0.
    return GlobalMemoryStatusEx (&status) ? (juce::int64) status.ullTotalPhys : 0;
}

#else
namespace
{
bool hasHomeFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return home != juce::File() && ! home.isRoot();
}

juce::File validFolder (const juce::File& folder)
{
    // An empty File comes back unless the home folder exists as a non-root path and the folder
    // itself is neither empty nor the root.
    return hasHomeFolder() && folder != juce::File() && ! folder.isRoot() ? folder : juce::File();
}
} // namespace

// The machine-wide documents folder is not writable by users here: use the user's own.
juce::File getSharedDocumentsFolder()
{
    if (testRoot() != juce::File())
        return testRoot().getChildFile ("Documents");

    return validFolder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
}

juce::File getDesktopFolder()
{
    return validFolder (juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
}

juce::File getSettingsFile (const juce::PropertiesFile::Options& options)
{
    if (testRoot() != juce::File())
        return testSettingsFile (options);

   #if JUCE_LINUX || JUCE_BSD
    // Per-user configuration folder, never loose in the home folder.
    juce::File configDir;
    const juce::String xdg (std::getenv ("XDG_CONFIG_HOME"));

    // An empty or relative value is not used; the fallback is .config in the home folder.
    if (juce::File::isAbsolutePath (xdg))
        configDir = juce::File (xdg);
    else
        configDir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");

    return configDir.getChildFile (options.folderName)
                    .getChildFile (options.applicationName + options.filenameSuffix);
   #else
    return options.getDefaultFile();
   #endif
}

juce::int64 getTotalPhysicalMemory()
{
    const long pages = sysconf (_SC_PHYS_PAGES);
    const long pageSize = sysconf (_SC_PAGESIZE);

    // sysconf reports -1 when it cannot answer. The product is taken in int64 so a large page
    // count does not overflow long, and the fallback counts megabytes as 1048576 bytes.
    if (pages > 0 && pageSize > 0)
        return (juce::int64) pages * (juce::int64) pageSize;

    return (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() * 1048576;
}
#endif
} // namespace platform
