// The screenshot writer: closing the editor never waits for it, a shot asked for is still
// written whole and reported to nobody, a writer told to stop leaves the target alone, and a
// third Alt+click while two shots wait says that one is still being written.
#include "GuiTestFixture.h"

#include "Infobar.h"
#include "PluginInterface.h"
#include "ScreenshotWriter.h"
#include "TestEnvironment.h"

#include <atomic>

namespace
{
// A write that waits until the test lets it go (or a generous time has passed), then writes
// as usual. Shared with the writer thread, so it outlives whichever side ends first.
struct HeldWrite
{
    std::atomic<int> started { 0 }, finished { 0 };
    juce::WaitableEvent released { true };

    static std::function<bool (const juce::Image&, const juce::File&)> into (std::shared_ptr<HeldWrite> held)
    {
        return [held] (const juce::Image& image, const juce::File& target)
        {
            ++held->started;
            held->released.wait (20000);
            const bool written = ScreenshotWriter::writePng (image, target);
            ++held->finished;
            return written;
        };
    }
};

juce::Image readPng (const juce::File& file)
{
    juce::FileInputStream stream (file);
    return stream.openedOk() ? juce::PNGImageFormat().decodeImage (stream) : juce::Image();
}

bool allWritten()
{
    return testenv::pumpUntil ([] { return ScreenshotWriter::getNumPending() == 0; }, 60000, 10);
}

class Screenshots : public GuiTestFixture
{
protected:
    void SetUp() override
    {
        GuiTestFixture::SetUp();
        openEditor();
        finishStartup();
        tick();
    }

    void TearDown() override
    {
        held->released.signal();
        allWritten();
        GuiTestFixture::TearDown();
    }

    juce::Array<juce::File> files (const juce::String& pattern) const
    {
        return temporaryFolder.findChildFiles (juce::File::findFiles, false, pattern);
    }

    std::shared_ptr<HeldWrite> held = std::make_shared<HeldWrite>();
};
} // namespace

TEST_F (Screenshots, ClosingTheEditorLeavesQueuedShotsToTheWriterAndHearsNothing)
{
    editor->screenshotWriter.writeFile = HeldWrite::into (held);
    int reported = 0;

    for (int shot = 0; shot < 2; ++shot)
        editor->takeScreenshot ([&reported] (bool) { ++reported; });

    ASSERT_TRUE (pumpUntil ([this] { return held->started == 1; }));
    EXPECT_EQ (ScreenshotWriter::getNumPending(), 2);

    // Closing while the writer is held: had it waited, it would have returned only after the
    // held writes gave up waiting and finished.
    closeEditor();
    EXPECT_EQ (held->finished, 0) << "closing waited for the writer";

    held->released.signal();
    ASSERT_TRUE (allWritten());
    tick();  // every message posted so far arrives: a late report would be among them
    EXPECT_EQ (held->finished, 2);
    EXPECT_EQ (reported, 0);

    // Both shots are written (two within one second share a name), each a whole PNG.
    const auto shots = files ("Screenshot *.png");
    ASSERT_GE (shots.size(), 1);

    for (const auto& file : shots)
        EXPECT_EQ (readPng (file).getWidth(), 2968) << file.getFileName();

    EXPECT_TRUE (files ("*temp*").isEmpty());
}

TEST_F (Screenshots, AThirdAltClickWhileTwoShotsWaitSaysOneIsStillBeingWritten)
{
    editor->screenshotWriter.writeFile = HeldWrite::into (held);
    auto& bar = editor->pluginInterface->infobar;
    mouseEnter (bar.getLogoButton());

    bar.performSettingsGesture (juce::ModifierKeys::altModifier);
    bar.performSettingsGesture (juce::ModifierKeys::altModifier);
    ASSERT_TRUE (pumpUntil ([this] { return held->started == 1; }));

    bar.performSettingsGesture (juce::ModifierKeys::altModifier);
    EXPECT_TRUE (pumpUntil ([this] { return editor->getInfobarMessage() == "A screenshot is still being written."; }))
        << editor->getInfobarMessage();
    EXPECT_EQ (ScreenshotWriter::getNumPending(), 2) << "the third shot is not queued";

    held->released.signal();
    EXPECT_TRUE (pumpUntil ([this] { return editor->getInfobarMessage() == "Screenshot Taken!"; }, 60000))
        << editor->getInfobarMessage();
    ASSERT_TRUE (allWritten());
}

TEST (ScreenshotWriter, AShotOutlivesItsWriterWhoseCallbackNeverRuns)
{
    const auto folder = testenv::homeFolder().getChildFile ("writer-test").getNonexistentSibling (false);
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("shot.png");

    juce::Image image (juce::Image::ARGB, 64, 32, true);
    image.setPixelAt (3, 4, juce::Colours::red);

    auto held = std::make_shared<HeldWrite>();
    bool reported = false;

    {
        ScreenshotWriter writer;
        writer.writeFile = HeldWrite::into (held);
        writer.write (image, target, [&reported] (bool) { reported = true; });
        ASSERT_TRUE (testenv::pumpUntil ([&] { return held->started == 1; }, testenv::deadlineMilliseconds, 10));
        image = {};  // the job keeps its own reference
    }

    EXPECT_EQ (held->finished, 0) << "the writer's destructor waited";
    held->released.signal();
    ASSERT_TRUE (allWritten());
    testenv::pumpMessages (100);

    EXPECT_FALSE (reported);
    const auto written = readPng (target);
    EXPECT_EQ (written.getWidth(), 64);
    EXPECT_EQ (written.getPixelAt (3, 4), juce::Colours::red);
    folder.deleteRecursively();
}

TEST (ScreenshotWriter, AWriteToldToStopLeavesTheTargetAsItWas)
{
    const auto folder = testenv::homeFolder().getChildFile ("writer-stop-test").getNonexistentSibling (false);
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("shot.png");
    ASSERT_TRUE (target.replaceWithText ("an older file"));

    // What the module's writer thread does when JUCE shuts down in the middle of a write.
    struct StoppedWriter : public juce::Thread
    {
        StoppedWriter (const juce::File& f) : juce::Thread ("stopped writer"), file (f) {}

        void run() override
        {
            signalThreadShouldExit();
            written = ScreenshotWriter::writePng (juce::Image (juce::Image::ARGB, 64, 32, true), file);
        }

        juce::File file;
        std::atomic<bool> written { true };
    };

    StoppedWriter writer (target);
    writer.startThread();
    ASSERT_TRUE (writer.waitForThreadToExit (20000));

    EXPECT_FALSE (writer.written);
    EXPECT_EQ (target.loadFileAsString(), "an older file");
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1) << "no temporary file is left";
    folder.deleteRecursively();
}
