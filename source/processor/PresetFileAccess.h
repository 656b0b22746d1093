#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// File operations of the preset folders. None of them follows a symbolic link at the file
// itself or opens a special file (a FIFO, a device), so no call can block for ever or read
// or write outside its folder. Writing is virtual so that tests can stand in for a failing
// disk.
class PresetFileAccess
{
public:
    virtual ~PresetFileAccess() = default;

    // Creates the file, which must not exist yet (not even as a link), and writes the bytes
    // to disk. True when every write reported success; the caller still reads the file back,
    // since a file system may report a short write as success.
    virtual bool writeNewFile (const juce::File& file, const void* data, std::size_t numBytes);

    // A regular file itself: not a link to one, a folder or a special file.
    static bool isRegularFile (const juce::File& file);

    // The whole content of a regular file of at most maxBytes; false for anything else.
    static bool readRegularFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& out);

    // Renames source over target. A link at target is replaced, never written through.
    static bool replaceFile (const juce::File& source, const juce::File& target);

    // Writes the folder's entries to disk, so that a finished rename survives a power cut.
    static void syncFolder (const juce::File& folder);

    // Removes the temporary files that an interrupted write left in the folder: regular files
    // named prefix, lower-case hex digits, suffix, last written over a minute ago. A younger
    // one may belong to a write running in another process.
    static void removeStaleTemporaryFiles (const juce::File& folder, const juce::String& prefix, const juce::String& suffix);
};
