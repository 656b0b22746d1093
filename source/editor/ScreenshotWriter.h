#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

// Encodes and writes screenshots as PNG on a background thread, one at a time in the order they
// were asked for, so the message thread never waits for the encoder (about a second for a full
// size shot) or the disk. Each outcome is reported on the message thread.
//
// The thread belongs to the plug-in module, not to the editor: destroying a writer never waits.
// The shots it asked for are still written (each job owns its image and touches nothing of the
// editor), and their outcomes are no longer reported. When JUCE shuts down with the module,
// shots still queued are dropped and the one being written stops short of its rename, so a
// target file is never left half-written.
class ScreenshotWriter
{
public:
    ScreenshotWriter();
    ~ScreenshotWriter();

    // Shots waiting or being written at most, for all editors together; each holds a full size
    // image in memory.
    static constexpr int maximumPending = 2;

    // Shots asked for and not yet finished, for all editors together.
    static int getNumPending();

    // Whether another shot would wait beyond the limit.
    bool isFull() const { return getNumPending() >= maximumPending; }

    // onDone (true when the whole file was written) runs later on the message thread, and not
    // at all once this writer is gone.
    void write (juce::Image image, juce::File target, std::function<void (bool written)> onDone);

    // The write itself, on the calling thread: through a temporary file beside the target, so
    // an existing file of that name is never left half-written. On the writer thread it gives up
    // before the rename when the thread is asked to stop.
    static bool writePng (const juce::Image& image, const juce::File& target);

    // What write() uses to write a file, taken by each shot when it is asked for (tests put a
    // slower one in its place). Runs on the writer thread.
    std::function<bool (const juce::Image&, const juce::File&)> writeFile { writePng };

private:
    class Worker;

    std::shared_ptr<std::atomic<bool>> open;

    JUCE_DECLARE_NON_COPYABLE (ScreenshotWriter)
};
