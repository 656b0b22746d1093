/*
 * Implements the preset folders' file operations in two ways: on Windows through JUCE streams and
 * checks, elsewhere through POSIX calls that refuse links (O_NOFOLLOW, lstat) and check the opened
 * descriptor itself. Writing creates the file exclusively, writes every byte, then syncs and
 * closes it. Reading opens without blocking, confirms a regular file within the size limit and
 * reads one byte past that limit. Replacement is a rename, followed by a separate folder sync, and
 * stale temporary files are swept by name pattern and age.
 */
#include "PresetFileAccess.h"

#include <cstdio>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#if ! JUCE_WINDOWS
namespace
{
// Loops because write may store fewer bytes than asked. A call interrupted by a signal (EINTR) is
// retried; any other error or a zero-byte write returns false, so the loop cannot spin.
bool writeAll (int fd, const char* data, std::size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto written = ::write (fd, data, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        data += written;
        numBytes -= (std::size_t) written;
    }

    return true;
}
} // namespace
#endif

bool PresetFileAccess::writeNewFile (const juce::File& file, const void* data, std::size_t numBytes)
{
   #if JUCE_WINDOWS
    if (file.exists())
        return false;

    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    out.write (data, numBytes);
    out.flush();
    return out.getStatus().wasOk();
   #else
    // O_CREAT with O_EXCL fails when anything, a link included, already has this name, so an
    // existing file is never overwritten.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    bool ok = writeAll (fd, static_cast<const char*> (data), numBytes);
    // fsync runs even after a failed write, and ok keeps the earlier failure: the result is true
    // only if writing, syncing and closing all succeeded.
    ok = ::fsync (fd) == 0 && ok;
    ok = ::close (fd) == 0 && ok;
    return ok;
   #endif
}

bool PresetFileAccess::isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

   #if JUCE_WINDOWS
    return file.existsAsFile() && ! file.isSymbolicLink();
   #else
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

bool PresetFileAccess::readRegularFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& out)
{
   #if JUCE_WINDOWS
    // The size is checked again after reading, since the file can change between this check and
    // the read.
    if (! isRegularFile (file) || file.getSize() > (juce::int64) maxBytes)
        return false;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    juce::MemoryBlock data;
    // Asks for maxBytes + 1 so that content beyond the limit shows up as an oversized block
    // instead of being cut off unnoticed.
    in.readIntoMemoryBlock (data, (ssize_t) maxBytes + 1);

    if (data.getSize() > maxBytes)
        return false;

    out = std::move (data);
    return true;
   #else
    // Non-blocking, so that a FIFO put in place after a check cannot stall the open.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return false;

    juce::MemoryBlock data;
    bool ok = false;
    struct stat info;

    // The checks run on the open descriptor, not the path, so they describe the very file that is
    // read.
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size >= 0 && (std::size_t) info.st_size <= maxBytes)
    {
        // One byte more than allowed, to notice a file that grew since the check.
        data.setSize (maxBytes + 1);
        std::size_t total = 0;
        ok = true;

        while (total < data.getSize())
        {
            const auto n = ::read (fd, static_cast<char*> (data.getData()) + total, data.getSize() - total);

            if (n < 0 && errno == EINTR)
                continue;

            // A read error clears ok, and zero bytes means end of file. Example: maxBytes 10 and a
            // file grown to 12 bytes gives total 11, so ok turns false below.
            if (n < 0)
                ok = false;

            if (n <= 0)
                break;

            total += (std::size_t) n;
        }

        ok = ok && total <= maxBytes;
        data.setSize (total);
    }

    ::close (fd);

    if (ok)
        out = std::move (data);

    return ok;
   #endif
}

bool PresetFileAccess::replaceFile (const juce::File& source, const juce::File& target)
{
   #if JUCE_WINDOWS
    // ReplaceFile may remove an empty folder of the target's name (Wine does); never replace one.
    return ! target.isDirectory() && source.replaceFileIn (target);
   #else
    // rename replaces target in one step and acts on a link at target itself, not on the file it
    // points to.
    return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
   #endif
}

void PresetFileAccess::syncFolder (const juce::File& folder)
{
   #if ! JUCE_WINDOWS
    // The result is ignored: the rename has already happened, and the sync only makes it durable.
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
   #else
    juce::ignoreUnused (folder);
   #endif
}

void PresetFileAccess::removeStaleTemporaryFiles (const juce::File& folder, const juce::String& prefix, const juce::String& suffix)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return;

    const auto staleAge = juce::RelativeTime::minutes (1.0);
    const auto now = juce::Time::getCurrentTime();

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, prefix + "*" + suffix))
    {
        const auto name = file.getFileName();

        // The wildcard match is checked again by hand, and the part between prefix and suffix must
        // not be empty.
        if (! name.startsWith (prefix) || ! name.endsWith (suffix) || name.length() <= prefix.length() + suffix.length())
            continue;

        const auto middle = name.substring (prefix.length(), name.length() - suffix.length());

        // Example: ".preset-1a2b.tmp" older than a minute is deleted, while ".preset-XY.tmp" is
        // kept because upper-case letters are outside the allowed digits.
        if (middle.containsOnly ("0123456789abcdef") && isRegularFile (file) && now - file.getLastModificationTime() > staleAge)
            file.deleteFile();
    }
}
