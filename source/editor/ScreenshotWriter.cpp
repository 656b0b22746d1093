/*
 * Runs screenshot jobs on a single background thread, a JUCE singleton that the first write
 * creates and that is deleted at shutdown. Each job writes its image with the function captured
 * when the shot was asked for, then releases the image and returns a callback, which the worker
 * posts to the message thread. That callback reports only while the open flag shared with the
 * requesting writer is still true; the writer's destructor clears the flag without waiting.
 */
#include "ScreenshotWriter.h"

#include <deque>

// The module's writer thread: started with the first shot, stopped when JUCE shuts down.
class ScreenshotWriter::Worker : private juce::Thread,
                                 private juce::DeletedAtShutdown
{
public:
    // Writes one shot; returns what to run on the message thread afterwards.
    using Job = std::function<std::function<void()>()>;

    Worker() : juce::Thread ("Screenshot writer") {}

    // Unstarted jobs are dropped first; then the thread is woken and waited for with no time
    // limit, so a shot in progress either finishes or stops before its rename.
    ~Worker() override
    {
        {
            const juce::ScopedLock sl (lock);
            jobs.clear();
        }

        signalThreadShouldExit();
        wake.signal();
        waitForThreadToExit (-1);
        // Afterwards getInstanceWithoutCreating returns null, so getNumPending reads 0.
        clearSingletonInstance();
    }

    void add (Job job)
    {
        {
            const juce::ScopedLock sl (lock);
            jobs.push_back (std::move (job));
            // pending counts a job from queueing until its write returns, so it covers waiting and
            // running shots alike.
            ++pending;
        }

        if (! isThreadRunning())
            startThread();

        // The event stays signalled until the next wait, so a job queued just before the worker
        // sleeps is still picked up.
        wake.signal();
    }

    int getNumPending() const { return pending.load(); }

    JUCE_DECLARE_SINGLETON (Worker, false)

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            Job job;

            {
                const juce::ScopedLock sl (lock);

                if (! jobs.empty())
                {
                    job = std::move (jobs.front());
                    jobs.pop_front();
                }
            }

            // An empty queue leaves job null; the worker then sleeps until add or the destructor
            // signals.
            if (job == nullptr)
            {
                wake.wait (-1);
                continue;
            }

            auto done = job();
            // Decremented before the report is posted, so isFull can clear before onDone runs.
            --pending;

            if (done != nullptr)
                juce::MessageManager::callAsync (std::move (done));
        }
    }

    juce::CriticalSection lock;
    std::deque<Job> jobs;
    std::atomic<int> pending { 0 };
    juce::WaitableEvent wake;

    JUCE_DECLARE_NON_COPYABLE (Worker)
};

JUCE_IMPLEMENT_SINGLETON (ScreenshotWriter::Worker)

//==============================================================================
ScreenshotWriter::ScreenshotWriter() : open (std::make_shared<std::atomic<bool>> (true)) {}

ScreenshotWriter::~ScreenshotWriter()
{
    // No waiting: the worker finishes the shots on its own and reports to nobody.
    open->store (false);
}

int ScreenshotWriter::getNumPending()
{
    auto* worker = Worker::getInstanceWithoutCreating();
    return worker != nullptr ? worker->getNumPending() : 0;
}

void ScreenshotWriter::write (juce::Image image, juce::File target, std::function<void (bool)> onDone)
{
    // writeFile is captured by value now, so a later change to it affects only later shots; report
    // shares this writer's open flag.
    Worker::getInstance()->add ([image = std::move (image), target = std::move (target), write = writeFile,
                                 report = open, onDone = std::move (onDone)]() mutable -> std::function<void()>
    {
        const bool written = write != nullptr && write (image, target);
        // The image is released on the worker as soon as the write ends, not when the report runs.
        image = {};

        return [report, onDone = std::move (onDone), written]
        {
            // The flag is read on the message thread when the report runs, so a writer destroyed
            // while its shot was in flight never sees onDone called.
            if (report->load() && onDone != nullptr)
                onDone (written);
        };
    });
}

bool ScreenshotWriter::writePng (const juce::Image& image, const juce::File& target)
{
    if (! image.isValid())
        return false;

    // The temporary file sits beside the target and is deleted by its destructor on every early
    // return.
    juce::TemporaryFile temporary (target);

    {
        // Scoped so the stream is closed before the rename.
        juce::FileOutputStream stream (temporary.getFile(), 16384);

        if (! stream.openedOk())
            return false;

        if (! juce::PNGImageFormat().writeImageToStream (image, stream))
            return false;

        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    // Shutting down: the temporary file goes, the target stays as it was.
    if (juce::Thread::currentThreadShouldExit())
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}
