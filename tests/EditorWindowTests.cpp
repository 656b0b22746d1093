// The editor window, its scale, the interface's splash and screen, the undo keys, the lag
// readout and the screenshot, with a real processor under the test display.
#include "GuiTestFixture.h"

#include "LiveLagReadout.h"
#include "PluginInterface.h"
#include "RealtimeManager.h"
#include "RealtimeScreen.h"
#include "ScalingManager.h"
#include "SettingsManager.h"

#include <cmath>

namespace
{
// Fixture that adds shortcuts to the editor's interface and to its realtime screen.
class EditorWindow : public GuiTestFixture
{
protected:
    PluginInterface& interface() { return *editor->pluginInterface; }
    RealtimeScreen& screen() { return interface().screen; }

    // Editor showing its main screen.
    void openMainScreen()
    {
        openEditor();
        finishStartup();
        // Visibility changes on the interface's timer after start-up, so the check waits for it
        // instead of reading it once.
        ASSERT_TRUE (pumpUntil ([this] { return screen().isVisible(); }));
    }
};

// Decodes a PNG file, giving an invalid image when the file cannot be opened.
juce::Image readPng (const juce::File& file)
{
    juce::FileInputStream stream (file);
    return stream.openedOk() ? juce::PNGImageFormat().decodeImage (stream) : juce::Image();
}
} // namespace

TEST_F (EditorWindow, OpensAtTheDesignSizeAndReopensScaledUp)
{
    openEditor();
    // 742 x 446 is the design size at scale 1, and a first opening stores 1.0 as the scale
    // setting.
    EXPECT_EQ (editor->getWidth(), 742);
    EXPECT_EQ (editor->getHeight(), 446);
    EXPECT_EQ (SettingsManager().getValue (ScalingManager::settingsKey).getFloatValue(), 1.0f);

    // The test display (1280 x 1024) has room for 1.5.
    editor->scalingManager.setScale (1.5f);
    editor->applyScale();
    // 742 * 1.5 = 1113 and 446 * 1.5 = 669.
    EXPECT_EQ (editor->getWidth(), 1113);
    EXPECT_EQ (editor->getHeight(), 669);

    // The interface follows at its next tick, keeping its design coordinates.
    ASSERT_TRUE (pumpUntil ([this] { return interface().getTransform() == juce::AffineTransform::scale (1.5f); }));
    EXPECT_EQ (interface().getTransform(), juce::AffineTransform::scale (1.5f));
    // The screen keeps its design bounds of 742 x 417; only the interface's transform scales it.
    EXPECT_EQ (screen().getBounds(), juce::Rectangle<int> (0, 0, 742, 417));

    // A new editor picks up the stored 1.5 and opens at the scaled size.
    openEditor();
    EXPECT_EQ (editor->getWidth(), 1113);
    EXPECT_EQ (editor->getHeight(), 669);
}

TEST_F (EditorWindow, StoredScaleTexts)
{
    struct Case
    {
        const char* stored;
        float expected;
        const char* storedAfter;
    };

    // The scale reads back as 1.0 or 1.5. Both 1.5001 and 1.4995 give 1.5, and 1.0009 gives 1.0.
    // Meanwhile 1.2, letters, NaN and exponents out of range fall back to 1.0, and "15e-1" parses
    // as 1.5.
    const Case cases[] { { "1.5001", 1.5f, "1.5001" }, { "1.2", 1.0f, "1.2" }, { "1.4995", 1.5f, "1.4995" },
                         { "1.0009", 1.0f, "1.0009" }, { "abc", 1.0f, "abc" }, { "", 1.0f, nullptr },
                         // Exponents JUCE's conversion cannot hold: really infinity and really zero.
                         { "1.5e4294967296", 1.0f, "1.5e4294967296" }, { "1.5e-4294967296", 1.0f, "1.5e-4294967296" },
                         { "15e-1", 1.5f, "15e-1" }, { "nan", 1.0f, "nan" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        SettingsManager settings;
        settings.setValue (ScalingManager::settingsKey, c.stored);

        ScalingManager scaling;
        // requestedScale and appliedScale agree straight after construction.
        EXPECT_EQ (scaling.requestedScale, c.expected);
        EXPECT_EQ (scaling.appliedScale, c.expected);

        const auto after = settings.getValue (ScalingManager::settingsKey);

        // An empty setting is replaced by one that reads 1.0; any other text stays as stored, even
        // when it was rejected.
        if (c.storedAfter != nullptr)
            EXPECT_EQ (after, c.storedAfter);
        else
            EXPECT_EQ (after.getFloatValue(), 1.0f);
    }
}

TEST_F (EditorWindow, ScaleNeedsTheWindowPlusMarginOnTheDisplay)
{
    struct Case
    {
        int width, height;
        float scale;
        bool fits;
    };

    // The window at the given scale, plus an 80-pixel margin on each axis, must fit. At 1.5 that
    // means 1113 + 80 = 1193 by 669 + 80 = 749, so one pixel less in either direction fails. At
    // 1.0 it means 822 by 526, so 800 wide fails despite the height.
    const Case cases[] { { 1190, 1024, 1.5f, false }, { 1193, 749, 1.5f, true }, { 1193, 748, 1.5f, false },
                         { 1192, 749, 1.5f, false }, { 822, 526, 1.0f, true }, { 800, 600, 1.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        EXPECT_EQ (PluginProcessorEditor::fitsInUserArea ({ 0, 0, c.width, c.height }, c.scale), c.fits);
    }
}

TEST_F (EditorWindow, OnScreenCheckRunsOnceTheEditorShows)
{
    openEditor();
    // The fit check does not run until the editor is on the desktop.
    EXPECT_FALSE (editor->scaleChecked);

    showEditorOnDesktop();
    ASSERT_TRUE (pumpUntil ([this] { return editor->scaleChecked; }));
    EXPECT_EQ (editor->getWidth(), 742);
    // The test display has room, so 1.5 is kept as the effective scale and the window keeps its
    // current width.
    EXPECT_FLOAT_EQ (editor->getEffectiveScale (1.5f), 1.5f);
}

TEST_F (EditorWindow, SplashUntilTheProcessorHasStarted)
{
    // A processor made just now: its start-up second has not passed.
    processor->setPlayHead (nullptr);
    // The fixture's play head is detached from the old processor before it is replaced, then
    // attached to the new one.
    processor = std::make_unique<PluginProcessor>();
    processor->setPlayHead (&playHead);
    openEditor();
    ASSERT_TRUE (processor->initialTempoPending.load());

    EXPECT_TRUE (interface().splash.isVisible());
    EXPECT_FALSE (screen().isVisible());
    EXPECT_FALSE (interface().infobar.isVisible());

    tick();

    // The start-up second may already have passed by this tick, so the splash is checked only
    // while the processor is still pending.
    if (processor->initialTempoPending.load())
    {
        EXPECT_TRUE (interface().splash.isVisible());
        EXPECT_FALSE (screen().isVisible());
    }

    ASSERT_TRUE (pumpUntil ([this] { return ! processor->initialTempoPending.load(); }));
    ASSERT_TRUE (pumpUntil ([this] { return screen().isVisible(); }));

    EXPECT_FALSE (interface().splash.isVisible());
    EXPECT_TRUE (screen().isVisible());
    EXPECT_TRUE (interface().infobar.isVisible());
    // No advertisement was opened, so its panel stays hidden.
    EXPECT_FALSE (interface().adComponent.isVisible());

    // The splash lets go of its picture while hidden.
    EXPECT_FALSE (interface().splash.raster.isValid());
}

TEST_F (EditorWindow, AnAdvertisementLeftOpenByAClosedEditorDoesNotHoldTheNextOnTheSplash)
{
    // Set as if a previous editor had closed with a panel showing; the new editor clears the flag
    // on opening and shows the screen.
    processor->adPanelVisible.store (true);
    openMainScreen();

    EXPECT_FALSE (processor->adPanelVisible.load());
    EXPECT_TRUE (screen().isVisible());

    // While one is open, the splash lies under the panel and the screen is hidden.
    interface().adComponent.onReady();
    // onReady shows the panel only at a later tick, hence the wait.
    ASSERT_TRUE (pumpUntil ([this] { return interface().adComponent.isVisible(); }));
    EXPECT_TRUE (interface().adComponent.isVisible());
    EXPECT_TRUE (interface().splash.isVisible());
    EXPECT_FALSE (screen().isVisible());
    // A lower child index is painted beneath, so the splash lies under the panel.
    EXPECT_LT (interface().getIndexOfChildComponent (&interface().splash),
               interface().getIndexOfChildComponent (&interface().adComponent));

    // Closing the panel brings the screen back at a later tick.
    interface().adComponent.onClose();
    ASSERT_TRUE (pumpUntil ([this] { return screen().isVisible(); }));
    EXPECT_TRUE (screen().isVisible());
    EXPECT_FALSE (interface().adComponent.isVisible());
}

TEST_F (EditorWindow, SectionsFollowThePlaybackMode)
{
    openMainScreen();
    auto* readout = findInEditor ("liveLagReadout");
    ASSERT_NE (readout, nullptr);

    struct Case
    {
        int mode;
        bool main, chop, stretch, readout;
    };

    // Mode 1 shows the main section, 4 the chop section and 5 the stretch section, each hiding the
    // other two. The lag readout shows in modes 1 and 5 but not in 4. The last case returns to 1
    // so the undo below has a mode change to revert.
    const Case cases[] { { 1, true, false, false, true }, { 4, false, true, false, false }, { 5, false, false, true, true },
                         { 1, true, false, false, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        editor->setPlaybackMode (c.mode);
        // The screen applies the mode at its next tick and remembers it in lastPlaybackMode.
        pumpUntil ([&] { return screen().lastPlaybackMode == c.mode; });
        EXPECT_EQ (screen().main.isVisible(), c.main);
        EXPECT_EQ (screen().chop.isVisible(), c.chop);
        EXPECT_EQ (screen().stretch.isVisible(), c.stretch);
        EXPECT_EQ (readout->isVisible(), c.readout);
    }

    // An undo that changes the mode shows its section at the next tick.
    ASSERT_TRUE (pressKey (screen(), juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    // Ctrl+Z reverts the last change, 5 to 1, which brings back mode 5.
    pumpUntil ([this] { return screen().lastPlaybackMode == 5; });
    EXPECT_EQ (processor->playbackModeModel.playbackMode.load(), 5);
    EXPECT_TRUE (screen().stretch.isVisible());
    EXPECT_FALSE (screen().main.isVisible());
}

TEST_F (EditorWindow, LayoutOfTheScreen)
{
    openMainScreen();
    auto& s = screen();

    // The screen fills 742 x 417, and the infobar takes the 28 rows from 417 downward.
    EXPECT_EQ (s.background.getBounds(), juce::Rectangle<int> (0, 0, 742, 417));
    EXPECT_EQ (s.top.getBounds(), juce::Rectangle<int> (0, 0, 742, 39));
    EXPECT_EQ (s.waveform.getBounds(), juce::Rectangle<int> (0, 76, 742, 137));
    EXPECT_EQ (s.modeBar.getBounds(), juce::Rectangle<int> (0, 43, 742, 26));
    EXPECT_EQ (s.main.getBounds(), juce::Rectangle<int> (0, 213, 742, 204));
    EXPECT_EQ (s.liveLag.getBounds(), juce::Rectangle<int> (522, 402, 200, 14));
    EXPECT_EQ (s.dialogs.getBounds().getWidth(), 1);
    EXPECT_EQ (interface().infobar.getBounds(), juce::Rectangle<int> (0, 417, 742, 28));
    EXPECT_TRUE (s.isOpaque());

    // Later children lie above: the background at the bottom, the dialogs host on top.
    EXPECT_EQ (s.getIndexOfChildComponent (&s.background), 0);
    EXPECT_EQ (s.getIndexOfChildComponent (&s.dialogs), s.getNumChildComponents() - 1);
}

TEST_F (EditorWindow, UndoAndRedoKeys)
{
    openMainScreen();
    // There is one undo step to -4, so Ctrl+Z returns the speed to its default of 0 and a redo
    // restores -4.
    editor->setSpeedSemitones (-4.0f, false, true);

    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;

    struct Case
    {
        const char* name;
        juce::KeyPress key;
        bool consumed;
        float speedAfter;
    };

    // Ctrl+Z and Ctrl+Y work in either letter case, and Ctrl+Shift+Z also redoes. With an added
    // Alt, with Shift on Y, or without Ctrl, the key is not consumed and the speed stays.
    const Case cases[] {
        { "Ctrl+Z undoes", juce::KeyPress ('z', ctrl, 0), true, 0.0f },
        { "Ctrl+Y redoes", juce::KeyPress ('y', ctrl, 0), true, -4.0f },
        { "Ctrl+Z again", juce::KeyPress ('Z', ctrl, 0), true, 0.0f },
        { "Ctrl+Shift+Z redoes", juce::KeyPress ('z', ctrl | shift, 0), true, -4.0f },
        { "Ctrl+Alt+Z is not a key of ours", juce::KeyPress ('z', ctrl | alt, 0), false, -4.0f },
        { "Ctrl+Shift+Y is not a key of ours", juce::KeyPress ('y', ctrl | shift, 0), false, -4.0f },
        { "plain Z", juce::KeyPress ('z'), false, -4.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int before = processor->stateChangeCounter.load();
        EXPECT_EQ (pressKey (screen(), c.key), c.consumed);
        EXPECT_NEAR (plainValue (processor->speedHandle), c.speedAfter, 1.0e-4f);
        // Each consumed key counts one state change, and an unconsumed key counts none.
        EXPECT_EQ (processor->stateChangeCounter.load(), before + (c.consumed ? 1 : 0));
    }

    // The host hears of an undo only when it changed something; with nothing to undo the key
    // is still consumed and still counts.
    struct HostDisplay : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        // Counts only notifications flagged as non-parameter state changes.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            notifications += details.nonParameterStateChanged ? 1 : 0;
        }
        int notifications = 0;
    } host;

    processor->addListener (&host);
    // An undo with a step to revert notifies the host once.
    EXPECT_TRUE (pressKey (screen(), juce::KeyPress ('z', ctrl, 0)));
    EXPECT_EQ (host.notifications, 1);

    // With the history emptied, Ctrl+Z still counts a state change but sends no further
    // notification.
    editor->undoManager.clearUndoHistory();
    const int before = processor->stateChangeCounter.load();
    EXPECT_TRUE (pressKey (screen(), juce::KeyPress ('z', ctrl, 0)));
    EXPECT_EQ (processor->stateChangeCounter.load(), before + 1);
    EXPECT_EQ (host.notifications, 1);
    processor->removeListener (&host);
}

TEST_F (EditorWindow, LiveLagReadout)
{
    struct Case
    {
        bool playing;
        float seconds;
        const char* text;
    };

    // Lag is shown to the hundredth: 0.004 rounds to Live and 0.006 to 0.01, while 59.999 rounds
    // up to 6000 hundredths, one minute. A stopped host, a negative lag and NaN all read Live.
    const Case cases[] { { true, 65.07f, "1 minute 5.07 seconds behind" }, { true, 0.004f, "Live" },
                         { true, 0.006f, "0.01 seconds behind" }, { false, 12.0f, "Live" },
                         { true, 12.05f, "12.05 seconds behind" }, { true, 59.999f, "1 minute 0.00 seconds behind" },
                         { true, 123.45f, "2 minutes 3.45 seconds behind" }, { true, -3.0f, "Live" },
                         { true, std::nanf (""), "Live" } };

    openMainScreen();
    auto* readout = dynamic_cast<LiveLagReadout*> (findInEditor ("liveLagReadout"));
    ASSERT_NE (readout, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        processor->hostIsPlaying.store (c.playing);
        processor->secondsBehindLive.store (c.seconds);
        // The readout picks up the processor's values on its timer.
        pumpUntil ([&] { return readout->getText() == c.text; });
        EXPECT_EQ (readout->getText(), c.text);
    }

    // Hovering puts the readout's help text in the infobar, and leaving clears it.
    mouseEnter (*readout);
    EXPECT_EQ (editor->getInfobarMessage(), "How far the output is playing behind the live input. Forward catches up.");
    mouseExit (*readout);
    EXPECT_TRUE (editor->getInfobarMessage().isEmpty());
}

TEST_F (EditorWindow, LagTexts)
{
    // Hundredths split into minutes and seconds: 6507 is 65.07 s, shown as 1 minute 5.07, and
    // 12345 is 123.45 s, shown as 2 minutes 3.45. Zero and negative values read Live.
    const std::pair<int, const char*> cases[] { { 0, "Live" }, { 1, "0.01 seconds behind" }, { 1205, "12.05 seconds behind" },
                                                { 6000, "1 minute 0.00 seconds behind" }, { 6507, "1 minute 5.07 seconds behind" },
                                                { 12345, "2 minutes 3.45 seconds behind" }, { -5, "Live" } };

    for (const auto& [hundredths, text] : cases)
        EXPECT_EQ (LiveLagReadout::formatLag (hundredths), text) << hundredths;
}

TEST_F (EditorWindow, CurrentTempoFollowsTheSpindown)
{
    // Runs the same checks once for each spin-down engine, 0 and 1.
    for (const int spindownEngine : { 0, 1 })
    {
        SCOPED_TRACE (spindownEngine);
        openMainScreen();
        processor->spindownEngineModel.spindownEngine.store (spindownEngine);
        // A speed of -12 halves the tempo, here down to 60 BPM.
        setPlainValue (processor->speedHandle, -12.0f);
        setPlaying (true);
        processBlocks (4);

        // The tempi are what this editor's timer saw after these blocks (the last editor's
        // values stay until then).
        tick();
        EXPECT_FLOAT_EQ (processor->resultingTempo.load(), 60.0f);
        EXPECT_EQ (processor->currentTempo.load(), processor->resultingTempo.load());

        // The spin-down's rate moves only with the blocks this test processes.
        setPlainValue (processor->spindownHandle, 1.0f);
        processBlocks (40);
        // After 40 blocks of spin-down the engine's rate is below 1; the editor's tick must leave
        // it where it is.
        const float rate = processor->engine->getSpindownRate();
        ASSERT_LT (rate, 1.0f);
        tick();
        EXPECT_EQ (processor->engine->getSpindownRate(), rate);
        // The current tempo follows the spin-down at 60 times the rate, while the resulting tempo
        // stays at 60.
        EXPECT_NEAR (processor->currentTempo.load(), 60.0f * rate, 1.0e-3f);
        EXPECT_FLOAT_EQ (processor->resultingTempo.load(), 60.0f);

        // The spin-down is switched off and blocks are processed, so the next round starts at
        // normal speed.
        setPlainValue (processor->spindownHandle, 0.0f);
        processBlocks (4);
    }
}

TEST_F (EditorWindow, ScreenshotsNeverLeaveACorruptFile)
{
    openMainScreen();

    // A longer file of the same name is already there (as after a shot within the same second).
    const auto now = juce::Time::getCurrentTime();
    // Names carry the date and end in whole seconds since the epoch, so two shots within the same
    // second share a name.
    const auto name = PluginProcessorEditor::makeScreenshotFileName (now);
    EXPECT_TRUE (name.startsWith ("Screenshot " + now.formatted ("%Y-%m-%d") + " "));
    EXPECT_TRUE (name.endsWith (juce::String (now.toMilliseconds() / 1000) + ".png"));

    // 8 MiB of zeros; a file still of exactly this size is one the test wrote.
    juce::MemoryBlock junk (8 * 1024 * 1024, true);

    // Takes the names for the second before now through two seconds after, so both shots collide
    // even if the clock moves on.
    for (int second = -1; second <= 2; ++second)
    {
        const auto t = juce::Time (now.toMilliseconds() + second * 1000);
        temporaryFolder.getChildFile (PluginProcessorEditor::makeScreenshotFileName (t)).replaceWithData (junk.getData(), junk.getSize());
    }

    int finished = 0, written = 0;

    // Two shots in quick succession, each reporting its outcome through the callback.
    for (int shot = 0; shot < 2; ++shot)
        editor->takeScreenshot ([&] (bool ok) { ++finished; written += ok ? 1 : 0; });

    ASSERT_TRUE (pumpUntil ([&] { return finished == 2; }));
    EXPECT_EQ (written, 2);

    int validShots = 0;

    for (const auto& file : temporaryFolder.findChildFiles (juce::File::findFiles, false, "Screenshot *.png"))
    {
        // Skips junk files whose size is unchanged, as no shot replaced them.
        if (file.getSize() == (juce::int64) junk.getSize())
            continue;

        const auto image = readPng (file);
        // At four times the 742 x 446 design size, a shot is 2968 x 1784.
        EXPECT_EQ (image.getWidth(), 2968) << file.getFileName();
        EXPECT_EQ (image.getHeight(), 1784) << file.getFileName();
        ++validShots;
    }

    EXPECT_GE (validShots, 1);
    // No temporary file remains after both shots finish.
    EXPECT_EQ (temporaryFolder.findChildFiles (juce::File::findFiles, false, "*_temp*").size(), 0);
}

TEST_F (EditorWindow, AScreenshotIsWrittenInTheBackgroundAndOutlivesItsEditor)
{
    openMainScreen();
    bool reported = false;

    // The message thread does not wait for the encoder: the outcome comes later.
    editor->takeScreenshot ([&] (bool) { reported = true; });
    // Checked straight after the call: the callback has not run yet.
    EXPECT_FALSE (reported);

    // Closed mid-write: the file is still finished, and nobody is told (not even by a message
    // posted before the editor went).
    closeEditor();
    // Waits up to 60 seconds for the background writer to finish.
    ASSERT_TRUE (pumpUntil ([] { return ScreenshotWriter::getNumPending() == 0; }, 60000));
    // A tick delivers any message already posted, and the callback still does not run.
    tick();
    EXPECT_FALSE (reported);

    const auto files = temporaryFolder.findChildFiles (juce::File::findFiles, false, "Screenshot *.png");
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (readPng (files.getFirst()).getWidth(), 2968);
    EXPECT_EQ (temporaryFolder.findChildFiles (juce::File::findFiles, false, "*_temp*").size(), 0);
}

TEST_F (EditorWindow, ScreenshotFolderFallsBackToHome)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "the desktop is a known folder that always exists there (under Wine a link the prefix owns)";
   #endif

    openEditor();
    // An empty override makes the editor choose the folder itself.
    editor->screenshotFolderOverride = juce::File();

    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    desktop.deleteRecursively();
    // Without a desktop folder the home folder is used; once the desktop exists, it is chosen.
    EXPECT_EQ (editor->getScreenshotFolder(), juce::File::getSpecialLocation (juce::File::userHomeDirectory));

    ASSERT_TRUE (desktop.createDirectory());
    EXPECT_EQ (editor->getScreenshotFolder(), desktop);
    desktop.deleteRecursively();
}

TEST_F (EditorWindow, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    // Audio keeps playing across every round.
    setPlaying (true);

    for (int round = 0; round < 5; ++round)
    {
        openEditor();
        finishStartup();
        editor->beginSpeedDrag();
        // Each round leaves a drag open at a different speed and pumps a different number of
        // messages before closing, so the teardown lands at varied points.
        editor->updateSpeedDrag (-1.0f * (float) round);
        processBlocks (4);
        pump (5 * round);
        closeEditor();
        processBlocks (2);
        pump (20);
    }

    // No gesture is left open after five closings in the middle of a drag.
    EXPECT_FALSE (processor->speedHandle.gestureActive);
}

TEST_F (EditorWindow, BackdropsAreRenderedOncePerPixelScale)
{
    openEditor();
    auto& splash = interface().splash;
    // The splash has its backdrop from the start.
    ASSERT_NE (splash.backdrop, nullptr);

    // The first frame shows the splash, rendered at the editor's pixel scale.
    editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // At pixel scale 1 the raster matches the 742 x 446 window.
    EXPECT_EQ (splash.raster.getWidth(), 742);
    EXPECT_EQ (splash.raster.getHeight(), 446);
    const auto firstRaster = splash.raster;

    editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // The same image comes back for an unchanged scale, so the splash did not render it again.
    EXPECT_EQ (splash.raster, firstRaster);

    editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.5f);
    // A new pixel scale of 1.5 renders the raster again, at 1113 x 669.
    EXPECT_EQ (splash.raster.getWidth(), 1113);
    EXPECT_EQ (splash.raster.getHeight(), 669);

    // A zero-size splash builds nothing.
    SplashComponent empty;
    juce::Image target (juce::Image::RGB, 4, 4, true);
    juce::Graphics g (target);
    empty.paintEntireComponent (g, true);
    EXPECT_FALSE (empty.raster.isValid());

    // The main screen's background picture and its top fade.
    finishStartup();
    ASSERT_TRUE (pumpUntil ([this] { return screen().isVisible(); }));
    EXPECT_FALSE (splash.raster.isValid());
    auto& background = screen().background;
    EXPECT_TRUE (background.background.isValid());
    // The background image keeps the window's 742:446 aspect.
    EXPECT_EQ (background.background.getWidth() * 446, background.background.getHeight() * 742);
    EXPECT_NE (background.overlay, nullptr);
    // The background component keeps a cached image of itself.
    EXPECT_NE (background.getCachedComponentImage(), nullptr);
}

TEST_F (EditorWindow, EveryPixelOfTheWindowIsPainted)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        openMainScreen();
        editor->scalingManager.setScale (scale);
        editor->applyScale();
        pumpUntil ([&] { return interface().getTransform() == juce::AffineTransform::scale (scale); });

        const auto frame = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

        // x = 371 is half of 742; these points, together with the corners and the bottom two rows,
        // must all be fully opaque.
        for (int x : { 0, 371, frame.getWidth() - 1 })
            for (int y : { 0, frame.getHeight() - 2, frame.getHeight() - 1 })
                EXPECT_EQ (frame.getPixelAt (x, y).getAlpha(), 255) << x << "," << y;
    }
}
