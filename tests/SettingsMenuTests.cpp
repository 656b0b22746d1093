// The settings menu against a real processor and editor: its items in every state, and what
// picking them does.
#include "GuiTestFixture.h"

#include "Infobar.h"
#include "PluginInterface.h"
#include "PresetManager.h"
#include "ProductTexts.h"
#include "RecordingLauncher.h"
#include "SettingsManager.h"

#include <vector>

namespace
{
// Counts the host notifications about state outside the parameters.
struct HostNotifications : public juce::AudioProcessorListener
{
    // Registers at construction and unregisters in the destructor, so an instance must be
    // destroyed before the processor it refers to; the tests keep it on the stack inside the test
    // body.
    explicit HostNotifications (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotifications() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // Only changes flagged as non-parameter state are counted. Parameter edits and other kinds of
    // change leave count alone, which is what lets the spindown test expect zero after picking the
    // engine already in use.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }

    juce::AudioProcessor& processor;
    // Starts at zero, so counts are relative to when the listener was created, not to processor
    // start-up.
    int count = 0;
};

class SettingsMenuTest : public GuiTestFixture
{
protected:
    // The recording launcher is set on the editor before finishStartup and the first tick. Links
    // and folders the menu opens afterwards then land in launcher's lists, as the manual and
    // preset-folder test checks.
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
        // Closes any popup a test left open before the base fixture's own teardown runs.
        juce::PopupMenu::dismissAllActiveMenus();
        GuiTestFixture::TearDown();
    }

    // Goes through editor on every call, so it can be used only while an editor is open; the
    // closing tests call it only before closeEditor.
    SettingsMenu& settingsMenu() { return editor->pluginInterface->infobar.getSettingsMenu(); }

    // Item texts of one level, "-" for a separator.
    static juce::StringArray textsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().isSeparator ? "-" : it.getItem().text);

        return texts;
    }

    // The item at a path of texts ("Load Preset", "Default Presets", ...); null when missing.
    static const juce::PopupMenu::Item* find (const juce::PopupMenu& menu, const juce::StringArray& path)
    {
        const juce::PopupMenu* level = &menu;

        for (int i = 0; i < path.size(); ++i)
        {
            // The pointer refers into the items of the menu passed in, so it is valid only as long
            // as that menu lives.
            const juce::PopupMenu::Item* match = nullptr;

            for (juce::PopupMenu::MenuItemIterator it (*level); it.next();)
                if (it.getItem().text == path[i])
                    match = &it.getItem();

            if (match == nullptr)
                return nullptr;

            // The final entry returns the item itself, even when it has a submenu, so callers can
            // check a submenu header's own state.
            if (i == path.size() - 1)
                return match;

            if (match->subMenu == nullptr)
                return nullptr;

            level = match->subMenu.get();
        }

        return nullptr;
    }

    // Picks an item as the menu would: its action, then the message loop.
    void pick (const juce::StringArray& path)
    {
        // A fresh menu is built on each pick, so the item reflects the current processor state as
        // a newly opened menu would, and stays alive while its action runs.
        const auto menu = settingsMenu().buildPopupMenu();
        const auto* item = find (menu, path);
        // In gtest a fatal assertion inside a void helper returns only from pick. The calling test
        // goes on and then fails on its own expectations.
        ASSERT_NE (item, nullptr) << path.joinIntoString (" > ");
        ASSERT_TRUE (item->isEnabled) << path.joinIntoString (" > ");
        ASSERT_NE (item->action, nullptr);
        item->action();
        // The tick handles whatever the action posted before the test checks the outcome.
        tick();
    }

    // Shared with the editor through linkLauncher, so the test can read what the editor asked to
    // open.
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
};
} // namespace

TEST_F (SettingsMenuTest, ItemsInOrderWithTheirSubmenus)
{
    const auto menu = settingsMenu().buildPopupMenu();
    EXPECT_EQ (textsOf (menu), juce::StringArray ({ "View Licence Agreement", "View Manual", "-", "Load Preset", "Save Preset",
                                                    "View Preset Folder", "-", "Pre-Post Processing Effects", "Spindown Engine",
                                                    "-", "Scale-up Plugin Dimensions" }));

    // Only the first entry of the default list is compared, so that list may hold further presets.
    EXPECT_EQ (textsOf (*find (menu, { "Load Preset" })->subMenu), juce::StringArray ({ "Default Presets", "User Presets" }));
    EXPECT_EQ (textsOf (*find (menu, { "Load Preset", "Default Presets" })->subMenu)[0], "Default Preset");
    EXPECT_EQ (textsOf (*find (menu, { "Pre-Post Processing Effects" })->subMenu),
               juce::StringArray ({ "Disable 1.5 dB Reduction (Gain Stage)", "Disable Hard Limiter (Clip Prevention)" }));
    EXPECT_EQ (textsOf (*find (menu, { "Spindown Engine" })->subMenu), juce::StringArray ({ "Varispeed Spindown", "Original Spindown" }));

    // Colours are read from the settings menu's own look-and-feel instance, not from the global
    // default.
    auto& laf = settingsMenu().lookAndFeel;
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff292a2d));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::textColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::headerTextColourId), juce::Colour (0xff555555));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xff4b4c4f));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colour (0xffffffff));
}

TEST_F (SettingsMenuTest, PresetsAndTheEngineAreGreyedOutWhileSpinningDown)
{
    // Items that must stay enabled whatever the spindown value.
    const juce::StringArray always[] { { "View Licence Agreement" }, { "View Manual" }, { "Save Preset" },
                                       { "View Preset Folder" }, { "Pre-Post Processing Effects" } };

    // The two plain values lie on either side of 0.5. At 0.0 Load Preset and Spindown Engine are
    // expected enabled; at 1.0 they are expected greyed out.
    for (const float spindown : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (spindown);
        setPlainValue (processor->spindownHandle, spindown);
        const auto menu = settingsMenu().buildPopupMenu();

        EXPECT_EQ (find (menu, { "Load Preset" })->isEnabled, spindown < 0.5f);
        EXPECT_EQ (find (menu, { "Spindown Engine" })->isEnabled, spindown < 0.5f);

        for (const auto& path : always)
            EXPECT_TRUE (find (menu, path)->isEnabled) << path[0];
    }
}

TEST_F (SettingsMenuTest, EffectItemsSayWhatAClickDoesAndTurnRedWhenTheEffectIsOff)
{
    // The item text names what a click would do: a flag set to true turns its item's text from
    // "Disable ..." into "Enable ...".
    struct Case { bool gainOff, limiterOff; const char* gainText; const char* limiterText; };
    const Case cases[] {
        { false, false, "Disable 1.5 dB Reduction (Gain Stage)", "Disable Hard Limiter (Clip Prevention)" },
        { true, false, "Enable 1.5 dB Reduction (Gain Stage)", "Disable Hard Limiter (Clip Prevention)" },
        { false, true, "Disable 1.5 dB Reduction (Gain Stage)", "Enable Hard Limiter (Clip Prevention)" },
        { true, true, "Enable 1.5 dB Reduction (Gain Stage)", "Enable Hard Limiter (Clip Prevention)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.gainText) + " / " + c.limiterText);
        // The model's atomics are written directly, not through the menu, so only how the menu
        // reads the flags is under test.
        processor->processingEffectsModel.disableGainReduction.store (c.gainOff);
        processor->processingEffectsModel.disableLimiter.store (c.limiterOff);

        const auto menu = settingsMenu().buildPopupMenu();
        const auto* effects = find (menu, { "Pre-Post Processing Effects" })->subMenu.get();
        const juce::String texts[] { c.gainText, c.limiterText };

        for (const auto& text : texts)
        {
            const auto* item = find (*effects, { text });
            ASSERT_NE (item, nullptr) << text;
            EXPECT_TRUE (item->isEnabled);
            EXPECT_FALSE (item->isTicked);
            // State shows through text and colour, never a tick. Items offering "Enable " must
            // carry the given colour; the others keep a default-constructed Colour, the value an
            // item has when none was set.
            EXPECT_EQ (item->colour, text.startsWith ("Enable ") ? juce::Colour (0xffff0000) : juce::Colour());
        }
    }
}

TEST_F (SettingsMenuTest, EffectTogglesFlipTheFlagWithoutAnUndoStep)
{
    // Each pick rebuilds the menu, so the second pick finds the "Enable" text that the first
    // produced.
    pick ({ "Pre-Post Processing Effects", "Disable 1.5 dB Reduction (Gain Stage)" });
    EXPECT_TRUE (processor->processingEffectsModel.disableGainReduction.load());
    pick ({ "Pre-Post Processing Effects", "Enable 1.5 dB Reduction (Gain Stage)" });
    EXPECT_FALSE (processor->processingEffectsModel.disableGainReduction.load());

    pick ({ "Pre-Post Processing Effects", "Disable Hard Limiter (Clip Prevention)" });
    EXPECT_TRUE (processor->processingEffectsModel.disableLimiter.load());

    // Three toggles leave the history empty, so the effect flags are kept out of undoable state.
    EXPECT_TRUE (editor->undoManager.getUndoDescriptions().isEmpty());
}

TEST_F (SettingsMenuTest, SpindownEngineIsTickedAndOnlyAChangeNotifiesTheHost)
{
    // Created before the first pick so that every notification in the steps is counted.
    HostNotifications notifications (*processor);

    struct Step { const char* item; int engine; int notifications; };
    // The notifications column is cumulative: 0, 1, 1, 2. Picking Varispeed a second time changes
    // nothing and adds no notification.
    const Step steps[] {
        { "Original Spindown", 1, 0 },  // the default engine: nothing changes
        { "Varispeed Spindown", 0, 1 },
        { "Varispeed Spindown", 0, 1 },
        { "Original Spindown", 1, 2 },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.item);
        pick ({ "Spindown Engine", s.item });
        EXPECT_EQ (processor->spindownEngineModel.spindownEngine.load(), s.engine);
        EXPECT_EQ (notifications.count, s.notifications);

        // Rebuilt after each pick to check that the tick follows the engine: engine 0 ticks
        // Varispeed, engine 1 ticks Original.
        const auto menu = settingsMenu().buildPopupMenu();
        EXPECT_EQ (find (menu, { "Spindown Engine", "Varispeed Spindown" })->isTicked, s.engine == 0);
        EXPECT_EQ (find (menu, { "Spindown Engine", "Original Spindown" })->isTicked, s.engine == 1);
    }

    EXPECT_TRUE (editor->undoManager.getUndoDescriptions().isEmpty());
    // The engine choice must not mark the current preset as changed either.
    EXPECT_FALSE (processor->presetModel.isPresetDirty.load());
}

TEST_F (SettingsMenuTest, DialogRequestsManualAndPresetFolder)
{
    // Licence and Save Preset only raise processor flags here; the dialogs themselves are not
    // inspected.
    pick ({ "View Licence Agreement" });
    EXPECT_TRUE (processor->copyrightDialogRequested.load());

    pick ({ "Save Preset" });
    EXPECT_TRUE (processor->savePresetDialogRequested.load());

    pick ({ "View Manual" });
    // Exactly one address is recorded, the manual's.
    EXPECT_EQ (launcher->addresses, juce::StringArray (ProductTexts::getManualAddress()));
    EXPECT_TRUE (ProductTexts::getManualAddress().startsWith ("https://"));

    ASSERT_TRUE (getDataFolder().isDirectory());
    pick ({ "View Preset Folder" });
    EXPECT_EQ (launcher->folders, juce::StringArray (getDataFolder().getFullPathName()));

    // Without the data folder there is nothing to show.
    getDataFolder().deleteRecursively();
    // Cleared so that the next check sees only what the second pick records.
    launcher->folders.clear();
    // pick asserts the item is enabled, so the item stays enabled without the folder; the missing
    // folder is handled when the action runs.
    pick ({ "View Preset Folder" });
    EXPECT_TRUE (launcher->folders.isEmpty());
}

TEST_F (SettingsMenuTest, PresetListsFollowTheFolders)
{
    // A fresh fixture has no user presets, so only Default Presets is enabled.
    auto menu = settingsMenu().buildPopupMenu();
    EXPECT_TRUE (find (menu, { "Load Preset", "Default Presets" })->isEnabled);
    EXPECT_FALSE (find (menu, { "Load Preset", "User Presets" })->isEnabled);

    ASSERT_TRUE (editor->savePreset ("Slow").wasOk());
    ASSERT_TRUE (editor->savePreset ("Another").wasOk());

    menu = settingsMenu().buildPopupMenu();
    const auto* users = find (menu, { "Load Preset", "User Presets" });
    EXPECT_TRUE (users->isEnabled);
    // Order must match getPresetNames exactly, so the submenu keeps the manager's order.
    EXPECT_EQ (textsOf (*users->subMenu), editor->presetManager->getPresetNames (userPresetLocation));
    EXPECT_TRUE (textsOf (*users->subMenu).contains ("Slow"));
}

TEST_F (SettingsMenuTest, LoadingAPresetAppliesItAndClearsTheHistory)
{
    // Saved at -5, then moved to -1, which adds one undo step. Loading must restore -5 and also
    // wipe that step.
    editor->setSpeedSemitones (-5.0f, false, true);
    ASSERT_TRUE (editor->savePreset ("Slow").wasOk());

    editor->setSpeedSemitones (-1.0f, false, true);
    ASSERT_EQ (editor->undoManager.getUndoDescriptions().size(), 1);

    pick ({ "Load Preset", "User Presets", "Slow" });
    EXPECT_FLOAT_EQ (plainValue (processor->speedHandle), -5.0f);
    EXPECT_EQ (processor->presetModel.presetName, "Slow");
    EXPECT_TRUE (editor->undoManager.getUndoDescriptions().isEmpty());

    editor->setSpeedSemitones (-2.0f, false, true);
    // The built-in preset brings speed back to 0 and empties the history again after the -2
    // change.
    pick ({ "Load Preset", "Default Presets", "Default Preset" });
    EXPECT_FLOAT_EQ (plainValue (processor->speedHandle), 0.0f);
    EXPECT_EQ (processor->presetModel.presetName, "Default Preset");
    EXPECT_TRUE (editor->undoManager.getUndoDescriptions().isEmpty());
}

TEST_F (SettingsMenuTest, AFailedLoadChangesNothingAndSaysSo)
{
    editor->setSpeedSemitones (-5.0f, false, true);
    ASSERT_TRUE (editor->savePreset ("Slow").wasOk());
    // The menu and item are built once, before the file is spoiled, so every case reuses one
    // action against a file that has since changed on disk.
    const auto menu = settingsMenu().buildPopupMenu();
    const auto* item = find (menu, { "Load Preset", "User Presets", "Slow" });
    ASSERT_NE (item, nullptr);

    // The file is broken three ways: unparsable text, well-formed XML with another root element,
    // and a missing file.
    struct Case { const char* name; std::function<void (const juce::File&)> spoil; };
    const Case cases[] {
        { "not XML", [] (const juce::File& f) { f.replaceWithText ("junk"); } },
        { "XML of something else", [] (const juce::File& f) { f.replaceWithText ("<other speed=\"-9\"/>"); } },
        { "deleted", [] (const juce::File& f) { f.deleteFile(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = editor->presetManager->getPresetFile ("Slow", userPresetLocation);
        c.spoil (file);

        // Each case starts from -2 with an empty infobar and snapshots history and
        // stateChangeCounter, so any side effect of the failed load shows as a difference.
        editor->setSpeedSemitones (-2.0f, false, true);
        const auto history = editor->undoManager.getUndoDescriptions();
        const auto counter = processor->stateChangeCounter.load();
        editor->clearInfobarMessage();

        item->action();
        tick();

        EXPECT_FLOAT_EQ (plainValue (processor->speedHandle), -2.0f);
        // The name stays "Slow" from the save; a failed load must not replace it.
        EXPECT_EQ (processor->presetModel.presetName, "Slow");
        EXPECT_EQ (editor->undoManager.getUndoDescriptions(), history);
        EXPECT_EQ (processor->stateChangeCounter.load(), counter);
        EXPECT_TRUE (editor->getInfobarMessage().startsWith ("The preset could not be loaded: "));
    }
}

TEST_F (SettingsMenuTest, ScaleItemSwitchesBetweenTheTwoSizes)
{
    ASSERT_TRUE (editor->fitsOnDisplay (1.5f)) << "needs a screen of at least 1193 x 749";

    pick ({ "Scale-up Plugin Dimensions" });
    EXPECT_FLOAT_EQ (editor->getAppliedScale(), 1.5f);
    // 1113 is 742 × 1.5, so the width follows the applied scale exactly.
    EXPECT_EQ (editor->getBounds().getWidth(), 1113);
    EXPECT_EQ (editor->getBounds().getHeight(), 669);

    // Once scaled up, the same item reads "Scale-down", so one slot switches between both sizes.
    pick ({ "Scale-down Plugin Dimensions" });
    EXPECT_FLOAT_EQ (editor->getAppliedScale(), 1.0f);
    EXPECT_EQ (editor->getBounds().getWidth(), 742);
}

TEST_F (SettingsMenuTest, ClosingTheEditorWithTheMenuOpenEndsTheMenuAndItsActions)
{
    showEditorOnDesktop();
    // Opens the real popup through the infobar; it counts as a modal component, as the next checks
    // confirm.
    editor->pluginInterface->infobar.performSettingsGesture ({});
    ASSERT_TRUE (settingsMenu().isMenuOpen());
    ASSERT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // An action taken from a menu of the closed editor must find nothing to act on.
    const auto menu = settingsMenu().buildPopupMenu();
    // The actions are copied out as std::function before closing, so they can still be called once
    // the editor and its menu are gone. They must then do nothing.
    const auto licence = find (menu, { "View Licence Agreement" })->action;
    const auto preset = find (menu, { "Load Preset", "Default Presets", "Default Preset" })->action;
    // Speed is moved to -3 so that a preset load running after the close would show as speed 0.
    editor->setSpeedSemitones (-3.0f, false, true);

    closeEditor();
    // The modal count drops only as messages are handled, so pumpUntil waits for it.
    EXPECT_TRUE (pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    licence();
    preset();
    // Runs messages the two actions may have posted before the outcome is checked.
    tick(); // including anything the actions posted
    EXPECT_FALSE (processor->copyrightDialogRequested.load());
    EXPECT_FLOAT_EQ (plainValue (processor->speedHandle), -3.0f);
}

TEST_F (SettingsMenuTest, ClosingAnEditorLeavesTheMenuOfAnotherEditorOpen)
{
    // Menu windows wearing a look-and-feel (any with null).
    const auto menuWindows = [] (const juce::LookAndFeel* look, bool visibleOnly)
    {
        int count = 0;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->getName() == "menu" && (! visibleOnly || c->isVisible())
                                                    && (look == nullptr || &c->getLookAndFeel() == look))
                ++count;

        return count;
    };

    // Runs both opening orders, so closing this editor must touch only its own menu whichever menu
    // is on top.
    for (const bool oursOpensLast : { true, false })
    {
        SCOPED_TRACE (oursOpensLast ? "this editor's menu on top" : "this editor's menu underneath");
        // The second processor and editor live only for this iteration, after their menu has been
        // dismissed at its end.
        PluginProcessor otherProcessor;
        PluginProcessorEditor other (otherProcessor);
        auto& otherMenu = other.pluginInterface->infobar.getSettingsMenu();

        // Reopened on each iteration because the previous iteration's closeEditor closed it.
        openEditor();
        showEditorOnDesktop();

        if (oursOpensLast)
            other.pluginInterface->infobar.performSettingsGesture ({});

        editor->pluginInterface->infobar.performSettingsGesture ({});

        if (! oursOpensLast)
            other.pluginInterface->infobar.performSettingsGesture ({});

        ASSERT_TRUE (settingsMenu().isMenuOpen());
        ASSERT_TRUE (otherMenu.isMenuOpen());
        // Each menu is told apart by its own lookAndFeel instance: exactly one visible window
        // each.
        ASSERT_EQ (menuWindows (&otherMenu.lookAndFeel, true), 1);
        ASSERT_EQ (menuWindows (&settingsMenu().lookAndFeel, true), 1);

        // Closing hides this editor's menu at once and the other one not at all.
        closeEditor();
        EXPECT_EQ (menuWindows (&otherMenu.lookAndFeel, true), 1);
        // A difference of zero means that no visible menu window except the other editor's is
        // left.
        EXPECT_EQ (menuWindows (nullptr, true) - menuWindows (&otherMenu.lookAndFeel, true), 0);

        // JUCE deletes the hidden window afterwards.
        EXPECT_TRUE (pumpUntil ([&] { return menuWindows (nullptr, false) == menuWindows (&otherMenu.lookAndFeel, false); }));

        // Closes the other menu so that the next iteration and TearDown start with no menu open.
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (pumpUntil ([&] { return ! otherMenu.isMenuOpen(); }));
    }
}
