#include "ScreenshotWriter.h"

ScreenshotWriter::ScreenshotWriter() = default;

ScreenshotWriter::~ScreenshotWriter()
{
    // Every shot asked for is finished: a screenshot taken just before the window closed is
    // still written.
    while (pool.getNumJobs() > 0)
        juce::Thread::sleep (5);
}

void ScreenshotWriter::write (juce::Image image, juce::File target, std::function<void (bool)> onDone)
{
    pool.addJob (std::function<void()> ([image = std::move (image), target = std::move (target), onDone = std::move (onDone)]
    {
        const bool written = writePng (image, target);

        juce::MessageManager::callAsync ([onDone, written]
        {
            if (onDone != nullptr)
                onDone (written);
        });
    }));
}

bool ScreenshotWriter::writePng (const juce::Image& image, const juce::File& target)
{
    if (! image.isValid())
        return false;

    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream stream (temporary.getFile(), 16384);

        if (! stream.openedOk())
            return false;

        if (! juce::PNGImageFormat().writeImageToStream (image, stream))
            return false;

        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
