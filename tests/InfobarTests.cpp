// The info bar against a real processor and editor: which text it shows, the link, the
// one-liners and the logo's gestures.
#include "GuiTestFixture.h"

#include "BuildDate.h"
#include "Infobar.h"
#include "PluginInterface.h"
#include "PresetManager.h"
#include "ProductTexts.h"
#include "RecordingLauncher.h"

#include <regex>

namespace
{
class InfobarTest : public GuiTestFixture
{
protected:
    void SetUp() override
    {
        GuiTestFixture::SetUp();
        openEditor();
        editor->linkLauncher = launcher;
        finishStartup();
        tick();
    }

    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = {};
        juce::PopupMenu::dismissAllActiveMenus();
        GuiTestFixture::TearDown();
    }

    Infobar& bar() { return editor->pluginInterface->infobar; }

    juce::Array<juce::File> screenshots() const
    {
        return temporaryFolder.findChildFiles (juce::File::findFiles, false, "Screenshot *.png");
    }

    // A release over the link: pressed and released at the same point unless moved.
    void releaseOverLink (juce::ModifierKeys button, bool dragged)
    {
        const auto p = bar().getLinkArea (bar().getDisplayedText()).getCentre().toFloat();
        mouseMove (bar(), p);
        bar().mouseUp (makeMouseEvent (bar(), p, button, dragged ? p.translated (-30.0f, 0.0f) : p, 1, dragged));
    }

    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
};

juce::Image readPng (const juce::File& file)
{
    juce::FileInputStream stream (file);
    return stream.openedOk() ? juce::PNGImageFormat().decodeImage (stream) : juce::Image();
}
} // namespace

TEST_F (InfobarTest, HelpTextWinsOverThePlaybackDescriptionWhichWinsOverTheDefaultMessage)
{
    enum Shown { helpText, description, defaultMessage };
    struct Case { const char* name; const char* helpText; bool playing; Shown expected; };
    const Case cases[] {
        { "stopped, nothing hovered", "", false, defaultMessage },
        { "playing, nothing hovered", "", true, description },
        { "playing, a widget hovered", "Hovered help", true, helpText },
        { "playing, the mouse left the widget", "", true, description },
        { "stopped, a widget hovered", "Hovered help", false, helpText },
        { "stopped again", "", false, defaultMessage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setPlaying (c.playing);
        processBlocks (2);
        editor->setInfobarMessage (c.helpText);

        const auto playback = editor->getPlaybackDescription();
        EXPECT_EQ (playback.isNotEmpty(), c.playing);
        const juce::String expected[] { "Hovered help", playback, ProductTexts::getDefaultInfobarMessage() };

        // The bar takes the texts at its next 16 ms tick, which a loaded machine may delay.
        pumpUntil ([&] { return bar().getDisplayedText() == expected[c.expected]; });
        EXPECT_EQ (bar().getDisplayedText(), expected[c.expected]);
        EXPECT_EQ (bar().isDefaultMessageShown(), c.expected == defaultMessage);
    }
}

TEST_F (InfobarTest, TheDefaultMessageIsALinkOnlyOverItsText)
{
    const auto area = bar().getLinkArea (ProductTexts::getDefaultInfobarMessage());
    EXPECT_NEAR (area.getCentreX(), 371, 1);  // centred; odd widths round either way
    EXPECT_EQ (area.getHeight(), 28);
    EXPECT_GT (area.getWidth(), 120);
    EXPECT_LT (area.getWidth(), 742);

    struct Case { const char* name; juce::Point<float> position; bool hovered; };
    const Case cases[] {
        { "middle of the text", area.getCentre().toFloat(), true },
        { "just inside the left end", { (float) area.getX() + 1.0f, 14.0f }, true },
        { "just left of the text", { (float) area.getX() - 2.0f, 14.0f }, false },
        { "far left of the bar", { 5.0f, 14.0f }, false },
        { "back over the text", area.getCentre().toFloat(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        mouseMove (bar(), c.position);
        EXPECT_EQ (bar().isLinkHovered(), c.hovered);
        EXPECT_EQ (bar().getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor), c.hovered);
    }

    mouseExit (bar());
    EXPECT_FALSE (bar().isLinkHovered());

    // A help text replacing the default message ends the hover at the next tick.
    mouseMove (bar(), area.getCentre().toFloat());
    editor->setInfobarMessage ("Hovered help");
    pumpUntil ([this] { return ! bar().isLinkHovered(); });
    EXPECT_FALSE (bar().isLinkHovered());
}

TEST_F (InfobarTest, OnlyAPlainLeftClickOnTheLinkOpensTheProductPageOnce)
{
    const auto expected = PluginProcessorEditor::makeLinkUrl (ProductTexts::getInfobarLinkSource()).toString (true);
    ASSERT_TRUE (expected.startsWith (ProductTexts::getProductAddress() + "?"));

    struct Case { const char* name; juce::ModifierKeys button; bool dragged; int opened; };
    const Case cases[] {
        { "right button", juce::ModifierKeys::rightButtonModifier, false, 0 },
        { "dragged", juce::ModifierKeys::leftButtonModifier, true, 0 },
        { "plain left click", juce::ModifierKeys::leftButtonModifier, false, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        launcher->addresses.clear();
        releaseOverLink (c.button, c.dragged);
        EXPECT_EQ (launcher->addresses.size(), c.opened);

        if (c.opened > 0)
        {
            EXPECT_EQ (launcher->addresses[0], expected);
            EXPECT_FALSE (bar().isLinkHovered());
        }
    }

    // Over a help text the same click opens nothing.
    launcher->addresses.clear();
    editor->setInfobarMessage ("Hovered help");
    ASSERT_TRUE (pumpUntil ([this] { return bar().getDisplayedText() == "Hovered help"; }));
    releaseOverLink (juce::ModifierKeys::leftButtonModifier, false);
    EXPECT_TRUE (launcher->addresses.isEmpty());
}

TEST_F (InfobarTest, EachEntryOnTheVersionLabelShowsTheNextOneLiner)
{
    auto& version = bar().getVersionButton();
    const auto& lines = Infobar::getOneLiners();
    ASSERT_EQ (lines.size(), 12);
    EXPECT_EQ (lines[0], "Why was the audio engineer a good detective? He could always track the signal.");
    EXPECT_EQ (lines[11], "meow meow meow meow, meow meow meow meow, meow meow meow meow meow meow meow meow");

    for (int entry = 0; entry < 13; ++entry)
    {
        SCOPED_TRACE (entry);
        mouseEnter (version);
        EXPECT_EQ (editor->getInfobarMessage(), lines[entry % 12]);
        mouseExit (version);
        EXPECT_TRUE (editor->getInfobarMessage().isEmpty());
    }

    // A new editor starts at the first one again.
    openEditor();
    finishStartup();
    tick();
    mouseEnter (bar().getVersionButton());
    EXPECT_EQ (editor->getInfobarMessage(), lines[0]);
}

TEST_F (InfobarTest, LabelAndLogoSitAtTheirPlaces)
{
    EXPECT_EQ (bar().getBounds(), juce::Rectangle<int> (0, 417, 742, 28));
    EXPECT_EQ (bar().getLogoButton().getBounds(), juce::Rectangle<int> (666, 7, 59, 16));
    EXPECT_EQ (bar().getVersionButton().getBounds(), juce::Rectangle<int> (17, 5, 33, 23));
    EXPECT_EQ (bar().getLogoButton().getComponentID(), "settingsLogoButton");
    EXPECT_EQ (bar().getVersionButton().getComponentID(), "versionText");
    EXPECT_EQ (ProductTexts::getVersionText(), "v" + getPluginVersionText());
}

TEST_F (InfobarTest, ShiftOverTheLogoShowsTheBuildDate)
{
    const auto buildDate = "Build Date: " + getBuildDateText();
    const juce::String settings ("View plugin settings.");

    mouseEnter (bar().getLogoButton());
    EXPECT_EQ (editor->getInfobarMessage(), settings);

    struct Step { const char* name; bool hovered, shift, ctrl; juce::String expected; };
    const Step steps[] {
        { "Shift pressed", true, true, false, buildDate },
        { "Shift released", true, false, false, settings },
        { "Shift pressed again", true, true, false, buildDate },
        { "Shift released with Ctrl held", true, false, true, buildDate },
        { "Shift without hover", false, true, false, buildDate },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        bar().updateBuildDateHint (s.hovered, s.shift, s.ctrl);
        EXPECT_EQ (editor->getInfobarMessage(), s.expected);
    }
}

TEST_F (InfobarTest, LogoGesturesByModifierKeys)
{
    const auto unwritable = temporaryFolder.getChildFile ("not-a-folder");
    unwritable.replaceWithText ("a file where the folder should be");

    struct Case
    {
        const char* name;
        juce::ModifierKeys mods;
        bool folderWritable;
        bool copied;
        int screenshots;
        juce::String message;
        bool menuOpen;
    };
    const Case cases[] {
        { "Shift copies the diagnostics", juce::ModifierKeys::shiftModifier, true, true, 0, "Hovered help", false },
        { "Shift wins over Alt", juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier, true, true, 0, "Hovered help", false },
        { "Alt takes a screenshot", juce::ModifierKeys::altModifier, true, false, 1, "Screenshot Taken!", false },
        { "Alt with nowhere to write", juce::ModifierKeys::altModifier, false, false, 0, "The screenshot could not be saved.", false },
        { "plain click opens the menu", {}, true, false, 0, "Hovered help", true },
    };

    showEditorOnDesktop();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (auto& f : screenshots())
            f.deleteFile();

        juce::SystemClipboard::copyTextToClipboard ("before");
        editor->screenshotFolderOverride = c.folderWritable ? temporaryFolder : unwritable.getChildFile ("shots");
        mouseEnter (bar().getLogoButton());
        editor->setInfobarMessage ("Hovered help");

        bar().performSettingsGesture (c.mods);
        pumpUntil ([&] { return editor->getInfobarMessage() == c.message; });

        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard().startsWith ("Debug Info"), c.copied);
        EXPECT_EQ (screenshots().size(), c.screenshots);
        EXPECT_EQ (editor->getInfobarMessage(), c.message);
        EXPECT_EQ (bar().getSettingsMenu().isMenuOpen(), c.menuOpen);

        juce::PopupMenu::dismissAllActiveMenus();
        tick();
    }
}

TEST_F (InfobarTest, TheScreenshotMessageOutlastsTheHoverThatFollowsTheClick)
{
    auto& logo = bar().getLogoButton();
    mouseEnter (logo);
    bar().performSettingsGesture (juce::ModifierKeys::altModifier);
    mouseEnter (logo);  // what the button does right after its click
    EXPECT_TRUE (pumpUntil ([this] { return editor->getInfobarMessage() == "Screenshot Taken!"; }));

    tick();
    mouseExit (logo);
    mouseEnter (logo);
    EXPECT_EQ (editor->getInfobarMessage(), "View plugin settings.");
}

TEST_F (InfobarTest, AScreenshotFinishedAfterTheMouseLeftTheLogoLeavesTheBarAlone)
{
    auto& logo = bar().getLogoButton();
    mouseEnter (logo);
    bar().performSettingsGesture (juce::ModifierKeys::altModifier);
    mouseExit (logo);

    // The writer reports in order: once a later write has reported, so has the shot.
    bool later = false;
    editor->screenshotWriter.write (juce::Image (juce::Image::RGB, 2, 2, true), temporaryFolder.getChildFile ("later.png"),
                                    [&later] (bool) { later = true; });
    ASSERT_TRUE (pumpUntil ([&later] { return later; }));
    EXPECT_EQ (screenshots().size(), 1);
    EXPECT_TRUE (editor->getInfobarMessage().isEmpty());
}

TEST_F (InfobarTest, AltClickWritesFullSizeScreenshotsNamedByDateAndSecond)
{
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    mouseEnter (bar().getLogoButton());

    for (int shot = 0; shot < 2; ++shot)
    {
        editor->setInfobarMessage ("Hovered help");
        bar().getLogoButton().triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return editor->getInfobarMessage() == "Screenshot Taken!"; }));
    }

    juce::ModifierKeys::currentModifiers = {};

    // Two shots within one second share a name; every file left is a whole PNG.
    const auto files = screenshots();
    ASSERT_GE (files.size(), 1);
    ASSERT_LE (files.size(), 2);
    const std::regex pattern (R"(Screenshot \d{4}-\d{2}-\d{2} \d{9,}\.png)");

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_TRUE (std::regex_match (file.getFileName().toStdString(), pattern));
        EXPECT_TRUE (file.getFileName().contains (juce::Time::getCurrentTime().formatted ("%Y-%m-%d"))
                     || file.getFileName().contains ((juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1)).formatted ("%Y-%m-%d")));
        const auto image = readPng (file);
        EXPECT_EQ (image.getWidth(), 2968);
        EXPECT_EQ (image.getHeight(), 1784);
    }

    EXPECT_TRUE (temporaryFolder.findChildFiles (juce::File::findFiles, false, "*temp*").isEmpty());
}
