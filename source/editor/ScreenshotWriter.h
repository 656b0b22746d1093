#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Encodes and writes screenshots as PNG on a background thread, one at a time in the order they
// were asked for, so the message thread never waits for the encoder (about a second for a full
// size shot) or the disk. Each outcome is reported on the message thread. Destroying the writer
// waits until every shot asked for is written.
class ScreenshotWriter
{
public:
    ScreenshotWriter();
    ~ScreenshotWriter();

    // Shots waiting or being written at most; each holds a full size image in memory.
    static constexpr int maximumPending = 2;

    // Whether another shot would wait beyond the limit.
    bool isFull() const { return pool.getNumJobs() >= maximumPending; }

    // onDone (true when the whole file was written) runs later on the message thread.
    void write (juce::Image image, juce::File target, std::function<void (bool written)> onDone);

    // The write itself, on the calling thread: through a temporary file beside the target, so
    // an existing file of that name is never left half-written.
    static bool writePng (const juce::Image& image, const juce::File& target);

private:
    juce::ThreadPool pool { 1 };

    JUCE_DECLARE_NON_COPYABLE (ScreenshotWriter)
};
