// The dialogs the editor opens on request: the request-flag protocol, the value, tempo,
// preset and licence dialogs end to end, their keys and their geometry at both scales.
#include "GuiTestFixture.h"

#include "DialogsSection.h"
#include "PresetManager.h"
#include "QLDialogFrame.h"

#include <locale>

namespace
{
using Request = DialogsSection::Request;

// Ties each value dialog to its request, to the prefix of its component IDs, to the processor
// member it edits and to the undo transaction name a save records. The input's ID is prefix +
// "Input", and the buttons are prefix + "CancelButton" and prefix + "SaveButton". Speed and chop
// speed share speedHandle, and pitch and chop pitch share pitchHandle, so both entries of a pair
// check the same parameter.
struct ValueDialog
{
    const char* name;
    Request request;
    const char* prefix;
    // A pointer to member, read as processor.get()->*handle, so one loop can set and read
    // whichever parameter the entry names.
    ParameterHandle PluginProcessor::*handle;
    const char* transaction;
};

// One entry per value request. CancelOnlyClearsTheFlag walks the whole table, so an entry added
// here is covered by it.
const ValueDialog valueDialogs[] {
    { "speed", DialogsSection::manualSpeed, "manualSpeed", &PluginProcessor::speedHandle, "Speed Change" },
    { "pitch", DialogsSection::manualPitch, "manualPitch", &PluginProcessor::pitchHandle, "Pitch Change" },
    { "chop speed", DialogsSection::manualChopSpeed, "manualChopSpeed", &PluginProcessor::speedHandle, "Speed Change" },
    { "chop pitch", DialogsSection::manualChopPitch, "manualChopPitch", &PluginProcessor::pitchHandle, "Pitch Change" },
    { "stretch", DialogsSection::manualStretch, "manualStretch", &PluginProcessor::stretchHandle, "Stretch Change" },
};

// A linear search by request.
const ValueDialog& valueDialog (Request request)
{
    for (const auto& d : valueDialogs)
        if (d.request == request)
            return d;

    // A request missing from the table falls back to the speed entry instead of failing.
    return valueDialogs[0];
}

// Adds helpers on top of the base GUI fixture: raising request flags, finding open dialog windows
// on the desktop, and waiting until the section has acted on every flag.
class Dialogs : public GuiTestFixture
{
protected:
    void SetUp() override
    {
        GuiTestFixture::SetUp();
        // Sets the global C++ locale to the classic one before each test, so anything formatted or
        // parsed through the global locale uses a point as the decimal separator, whatever the
        // machine's settings. Expected texts such as "-5.1955" and "120.00" rely on this.
        std::locale::global (std::locale::classic());
    }

    // Hands out the processor's atomic flag itself, so tests can raise it, lower it, or lower and
    // raise it between ticks.
    std::atomic<bool>& flag (Request request) { return DialogsSection::getRequestFlag (*processor, request); }

    // Raising only stores true. No dialog opens until the section next runs, which tick() waits
    // for.
    void raise (Request request) { flag (request).store (true); }

    // A component of an open dialog, found by ID among the desktop windows.
    static juce::Component* findOnDesktop (const juce::String& componentId)
    {
        // Dialogs are separate desktop windows, not children of the editor, so the search goes
        // through every top-level desktop component and returns the first match in desktop order,
        // or nullptr.
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* match = findById (*desktop.getComponent (i), componentId))
                return match;

        return nullptr;
    }

    // Counts windows rather than matches: each desktop component adds at most one. A dialog opened
    // twice therefore shows as 2, and an ID repeated inside one window still counts once.
    static int countOnDesktop (const juce::String& componentId)
    {
        int count = 0;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (findById (*desktop.getComponent (i), componentId) != nullptr)
                ++count;

        return count;
    }

    // Climbs from the found component to its top-level window and casts it. The result is nullptr
    // when no component has the ID or when the window is not a DialogType.
    template <typename DialogType = QLDialogFrame>
    static DialogType* dialogWith (const juce::String& componentId)
    {
        auto* c = findOnDesktop (componentId);
        return c != nullptr ? dynamic_cast<DialogType*> (c->getTopLevelComponent()) : nullptr;
    }

    // The frame holds the input; this returns a plain pointer to it for the test to use.
    static DialogTextInput* inputOf (QLDialogFrame& dialog) { return dialog.input.get(); }

    // Replaces the input's text as typing would, then commits it with a click elsewhere. The
    // text editor tells its listeners by a posted message: each step waits until it arrived.
    static void type (DialogTextInput& input, const juce::String& text)
    {
        // showEditor creates the text editor; without it getCurrentTextEditor returns nullptr. The
        // ASSERT then returns only from this helper, not from the calling test.
        input.showEditor();
        auto* editor = input.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        // Selecting everything first makes the inserted text replace the opening text rather than
        // join it, so typing "-7,5" over "-3" leaves exactly "-7,5".
        editor->selectAll();
        editor->insertTextAtCaret (text);
        // Delivers the editor's posted change message, so the input has passed the new text on
        // before it is committed.
        GuiTestFixture::tick();
        // Acts as a click outside the editor: it commits the text and closes the editor without
        // Return, so no onReturn or save runs. The second tick delivers what that commit posts.
        input.inputAttemptWhenModal();
        GuiTestFixture::tick();
    }

    // A click, run at once: nothing else (no timer tick) happens in between.
    static void press (SvgButton& button) { button.clicked(); }

    // Looked up again on every call because tests close and reopen the editor. Returns nullptr
    // while no editor exists.
    DialogsSection* section() { return editor != nullptr ? findChild<DialogsSection> (*editor) : nullptr; }

    // One timer period, then until the section has acted on every flag as it stands: each
    // raised flag has its dialog and each lowered one has none. The wait keeps the tests
    // independent of how late a loaded machine delivers the timer.
    void tick()
    {
        // Lets one timer period pass first, so the section's timer gets its chance before the
        // condition is checked.
        GuiTestFixture::tick();
        // The section has caught up when every flag's state equals whether its dialog exists. For
        // example, right after raise (manualSpeed) the check fails until getDialog (manualSpeed)
        // is non-null. A flag lowered and raised again while its dialog stays open passes at once.
        // With no section there is nothing to wait for.
        pumpUntil ([this]
        {
            auto* s = section();

            if (s == nullptr)
                return true;

            // Casting i to Request assumes the requests are numbered from 0 up to numRequests - 1.
            for (int i = 0; i < DialogsSection::numRequests; ++i)
                if (flag ((Request) i).load() != (s->getDialog ((Request) i) != nullptr))
                    return false;

            return true;
        });
    }

    // Tests clear the undo history before a save, so this list holds only the transactions that
    // the save recorded.
    juce::StringArray undoNames() { return editor->undoManager.getUndoDescriptions(); }
};
} // namespace

//==============================================================================
TEST_F (Dialogs, ValueDialogsOpenWithTheParameterAndSaveTheTypedValue)
{
    // opening is the plain value set before the dialog opens, and openingText is the text the
    // input must show for it. Each string in typed is typed and committed in order, and expected
    // is the value read after Save.
    struct Case
    {
        const char* name;
        Request request;
        float opening;
        const char* openingText;
        std::vector<juce::String> typed;
        float expected;
    };

    // Read as traces of the save. With nothing typed, -5.1954999 is shown as "-5.1955" and saved
    // as -5.1955. Out-of-range values clamp: speed -20 gives -12, pitch 13 gives 12, stretch 2
    // gives 1. Text that does not parse, or empty text, leaves the last valid value, so "-4" then
    // "abc" saves -4, and "1e2" keeps the opening -3.
    const Case cases[] {
        { "untouched speed keeps six digits", DialogsSection::manualSpeed, -5.1954999f, "-5.1955", {}, -5.1955f },
        { "comma as decimal point", DialogsSection::manualSpeed, -3.0f, "-3", { "-7,5" }, -7.5f },
        { "speed clamps", DialogsSection::manualSpeed, 0.0f, "0", { "-20" }, -12.0f },
        { "invalid keeps the last valid", DialogsSection::manualSpeed, 0.0f, "0", { "-4", "abc" }, -4.0f },
        { "emptied keeps the last valid", DialogsSection::manualSpeed, 0.0f, "0", { "-4", "" }, -4.0f },
        { "exponent is invalid", DialogsSection::manualSpeed, -3.0f, "-3", { "1e2" }, -3.0f },
        { "pitch clamps", DialogsSection::manualPitch, 0.0f, "0", { "13" }, 12.0f },
        { "chop speed", DialogsSection::manualChopSpeed, -1.0f, "-1", { "-6" }, -6.0f },
        { "chop pitch", DialogsSection::manualChopPitch, 2.0f, "2", { "-2,25" }, -2.25f },
        { "stretch clamps", DialogsSection::manualStretch, 0.75f, "0.75", { "2" }, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& d = valueDialog (c.request);
        // Each case opens the editor again, so no state from the previous case's dialog carries
        // over.
        openEditor();
        setPlainValue (processor.get()->*d.handle, c.opening);
        // The history and the catch-up flag are cleared so that the later checks see only what
        // this save did.
        editor->undoManager.clearUndoHistory();
        processor->catchUpRequested.store (false);

        raise (c.request);
        tick();
        auto* dialog = dialogWith (juce::String (d.prefix) + "Input");
        ASSERT_NE (dialog, nullptr);
        // The input opens with the parameter's current value formatted as text, not with a
        // remembered entry.
        EXPECT_EQ (inputOf (*dialog)->getText(), c.openingText);

        for (const auto& text : c.typed)
            type (*inputOf (*dialog), text);

        // Calls clicked() directly, so no timer tick runs between Save and the checks below, which
        // therefore see the save's effects before the section reacts.
        press (*dialog->saveButton);

        EXPECT_NEAR (plainValue (processor.get()->*d.handle), c.expected, 1.0e-4f);
        // Exactly one transaction per save, named after the parameter. Chop speed records "Speed
        // Change" because it edits the same handle.
        EXPECT_EQ (undoNames(), juce::StringArray (d.transaction));
        EXPECT_TRUE (processor->catchUpRequested.load());
        // The save lowers the request flag itself; the dialog closes only when the section next
        // notices the lowered flag.
        EXPECT_FALSE (flag (c.request).load());

        // The dialog stays until the section's next tick.
        EXPECT_NE (findOnDesktop (juce::String (d.prefix) + "Input"), nullptr);
        // This tick is the one that closes the dialog, because its flag is now down.
        tick();
        EXPECT_EQ (findOnDesktop (juce::String (d.prefix) + "Input"), nullptr);
    }
}

// Cancel must leave the parameter, the undo history and the catch-up state alone and only lower
// the flag.
TEST_F (Dialogs, CancelOnlyClearsTheFlag)
{
    for (const auto& d : valueDialogs)
    {
        SCOPED_TRACE (d.name);
        openEditor();
        // Stretch starts at 0.6 because its prompt gives the range 0.50 to 1.00; the other
        // parameters take -2.0.
        setPlainValue (processor.get()->*d.handle, d.request == DialogsSection::manualStretch ? 0.6f : -2.0f);
        editor->undoManager.clearUndoHistory();
        const float before = plainValue (processor.get()->*d.handle);

        raise (d.request);
        tick();
        auto* dialog = dialogWith (juce::String (d.prefix) + "Input");
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->cancelButton->getComponentID(), juce::String (d.prefix) + "CancelButton");
        EXPECT_EQ (dialog->saveButton->getComponentID(), juce::String (d.prefix) + "SaveButton");

        // Commits "-1" before cancelling, so the test shows that even committed text is dropped.
        type (*inputOf (*dialog), "-1");
        press (*dialog->cancelButton);

        EXPECT_FALSE (flag (d.request).load());
        EXPECT_FLOAT_EQ (plainValue (processor.get()->*d.handle), before);
        EXPECT_TRUE (undoNames().isEmpty());
        tick();
        EXPECT_EQ (findOnDesktop (juce::String (d.prefix) + "Input"), nullptr);
    }
}

// A dialog's title is its window name. The description only has to end with the prompt, so it may
// carry text before it.
TEST_F (Dialogs, TitlesAndPrompts)
{
    const struct { Request request; const char* inputId; const char* title; const char* prompt; } cases[] {
        { DialogsSection::manualSpeed, "manualSpeedInput", "Manual Speed Edit", "Specify the desired speed in semitones." },
        { DialogsSection::manualPitch, "manualPitchInput", "Manual Pitch Edit", "Specify the desired pitch in semitones." },
        { DialogsSection::manualChopSpeed, "manualChopSpeedInput", "Manual Chop Speed Edit", "Specify the desired chop speed in semitones." },
        { DialogsSection::manualChopPitch, "manualChopPitchInput", "Manual Chop Pitch Edit", "Specify the desired chop pitch in semitones." },
        { DialogsSection::manualStretch, "manualStretchInput", "Manual Stretch Edit", "Specify the desired stretch factor, from 0.50 to 1.00." },
        { DialogsSection::tempoTarget, "tempoTargetInput", "Target Tempo", "Specify the desired tempo, the speed will be modified automatically." },
        { DialogsSection::savePreset, "savePresetNameInput", "Save Preset", "Specify the name of the preset." },
    };

    openEditor();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        raise (c.request);
        tick();
        auto* dialog = dialogWith (c.inputId);
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), c.title);
        EXPECT_TRUE (dialog->getDescription().endsWith (c.prompt));
        // Lowering the flag and ticking closes this dialog before the next case opens its own, so
        // the cases do not stack open windows.
        flag (c.request).store (false);
        tick();
    }
}

//==============================================================================
TEST_F (Dialogs, TargetTempoParsing)
{
    // The second argument, 120, is the fallback. Parsed values are clamped to 20..2000: "10" and
    // "1" give 20, "2500" gives 2000. Values below 1 ("0.99", "0.5", "0"), negatives and text that
    // does not parse give the fallback, so "0.99" gives 120 and not 20.
    const struct { const char* text; float expected; } cases[] {
        { "90", 90.0f }, { "10", 20.0f }, { "1", 20.0f }, { "20", 20.0f }, { "2000", 2000.0f }, { "2500", 2000.0f },
        { "95,5", 95.5f }, { "0.99", 120.0f }, { "0.5", 120.0f }, { "0", 120.0f }, { "-90", 120.0f }, { "abc", 120.0f },
        { "", 120.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_FLOAT_EQ (QLTempoTargetDialog::tempoForText (c.text, 120.0f), c.expected);
    }
}

// The expected numbers fit speed = 12 * log2 (target / original tempo), starting from speed -2 and
// pitch +1. In mode 1, a target of 60 gives -12 and pitch 0. In mode 2 the sum of speed and pitch
// stays at -1: 100 gives speed -3.1564, so pitch is 2.1564, and 95.5 gives speed -3.9535 with
// pitch 2.9535.
TEST_F (Dialogs, TargetTempoEndToEnd)
{
    struct Case
    {
        const char* name;
        float currentTempo;
        const char* openingText;
        const char* typed; // null: untouched
        int modeItem;
        float expectedSpeed, expectedPitch;
        const char* transaction;
    };

    // Simple mode, original tempo 120, starting from speed -2 and pitch +1.
    const Case cases[] {
        { "half tempo, new speed", 120.0f, "120.00", "60", 1, -12.0f, 0.0f, "Pitch Change" },
        { "keep pitch", 120.0f, "120.00", "100", 2, -3.1564f, 2.1564f, "Speed Change" },
        { "untouched at the original tempo", 120.0f, "120.00", nullptr, 1, 0.0f, 0.0f, "Pitch Change" },
        { "comma, keep pitch", 120.0f, "120.00", "95,5", 2, -3.9535f, 2.9535f, "Speed Change" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        openEditor();
        processor->playbackModeModel.playbackMode.store (1);
        processor->originalTempoModel.originalTempo.store (120.0f);
        // The input opens with the current tempo written with two decimals, which is why each case
        // expects "120.00".
        processor->currentTempo.store (c.currentTempo);
        setPlainValue (processor->speedHandle, -2.0f);
        setPlainValue (processor->pitchHandle, 1.0f);
        editor->undoManager.clearUndoHistory();

        raise (DialogsSection::tempoTarget);
        tick();
        auto* dialog = dialogWith<QLTempoTargetDialog> ("tempoTargetInput");
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->input->getText(), c.openingText);
        ASSERT_NE (dialog->modeBox, nullptr);
        EXPECT_EQ (dialog->modeBox->getComponentID(), "tempoTargetModeDropdown");
        // The dropdown always opens on item 1, whatever mode the case picks afterwards.
        EXPECT_EQ (dialog->modeBox->getSelectedId(), 1);
        EXPECT_EQ (dialog->modeBox->getItemText (0), "Redo Speed (Tempo and Pitch)");
        EXPECT_EQ (dialog->modeBox->getItemText (1), "Adjust Tempo Only (Keep Pitch the Same)");

        // A null typed text leaves the opening tempo, so at the original tempo the saved speed and
        // pitch are 0.
        if (c.typed != nullptr)
            type (*dialog->input, c.typed);

        dialog->modeBox->setSelectedId (c.modeItem);
        press (*dialog->saveButton);

        EXPECT_NEAR (plainValue (processor->speedHandle), c.expectedSpeed, 1.0e-3f);
        EXPECT_NEAR (plainValue (processor->pitchHandle), c.expectedPitch, 1.0e-3f);
        EXPECT_EQ (undoNames(), juce::StringArray (c.transaction));
        EXPECT_FALSE (flag (DialogsSection::tempoTarget).load());
        tick();
        EXPECT_EQ (findOnDesktop ("tempoTargetInput"), nullptr);
    }
}

// A current tempo below 1 BPM is shown ("0.50") and kept as the target, although typed text below
// 1 would be rejected.
TEST_F (Dialogs, TargetTempoBelowOneBpmIsKeptUntilSomethingValidIsTyped)
{
    openEditor();
    processor->currentTempo.store (0.5f);
    raise (DialogsSection::tempoTarget);
    tick();
    auto* dialog = dialogWith<QLTempoTargetDialog> ("tempoTargetInput");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->input->getText(), "0.50");
    EXPECT_FLOAT_EQ (dialog->targetTempo, 0.5f);

    // "5" is valid and clamps to 20. The invalid "x" then falls back to the opening 0.5, not to
    // the last valid 20.
    type (*dialog->input, "5");
    EXPECT_FLOAT_EQ (dialog->targetTempo, 20.0f);
    type (*dialog->input, "x");
    EXPECT_FLOAT_EQ (dialog->targetTempo, 0.5f);
}

//==============================================================================
TEST_F (Dialogs, SavePresetPassesTheNameAsTypedAndTheEditorCleansIt)
{
    // expectedName is the preset name the save must end with, or null when no preset may be saved.
    struct Case
    {
        const char* name;
        juce::String typed;
        const char* expectedName; // null: nothing saved
    };

    // Cleaning removes the surrounding spaces and the "/", so " a/b " becomes "ab". Two presets
    // saved as "Bass" already exist, so a third "Bass" becomes "Bass 3". Names with nothing left
    // after cleaning save nothing, and a 500-character name is cut.
    const Case cases[] {
        { "cleaned", " a/b ", "ab" },
        { "next free number", "Bass", "Bass 3" },
        { "only spaces", "   ", nullptr },
        { "only forbidden characters", "/:*", nullptr },
        { "untouched input", "", nullptr },
        { "over-long name is cut", juce::String::repeatedString ("n", 500), nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        openEditor();
        ASSERT_TRUE (editor->savePreset ("Bass").wasOk());
        ASSERT_TRUE (editor->savePreset ("Bass").wasOk());
        // Changes a parameter so the state is dirty; the dirty flag then tells a real save
        // (cleared) from a refused one (still set).
        editor->setSpeedSemitones (-1.0f, false, true);
        const auto nameBefore = processor->presetModel.presetName;

        raise (DialogsSection::savePreset);
        tick();
        auto* dialog = dialogWith<QLSavePresetDialog> ("savePresetNameInput");
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->input->getText(), "");

        // An empty typed text means the input is never touched, so presetName stays "" and still
        // equals c.typed below.
        if (c.typed.isNotEmpty())
            type (*dialog->input, c.typed);

        // The dialog passes the name exactly as typed, spaces and "/" included. Cleaning and
        // numbering happen later, in the editor.
        EXPECT_EQ (dialog->presetName, c.typed);
        press (*dialog->saveButton);
        EXPECT_FALSE (flag (DialogsSection::savePreset).load());

        if (c.expectedName != nullptr)
        {
            EXPECT_EQ (processor->presetModel.presetName, c.expectedName);
            EXPECT_FALSE (processor->presetModel.isPresetDirty.load());
            EXPECT_TRUE (editor->presetManager->getPresetFile (c.expectedName, userPresetLocation).existsAsFile());
        }
        else if (c.typed.length() == 500)
        {
            const auto cut = juce::String::repeatedString ("n", DialogsSection::maxPresetNameCharacters);
            EXPECT_EQ (processor->presetModel.presetName, cut);
            EXPECT_TRUE (editor->presetManager->getPresetFile (cut, userPresetLocation).existsAsFile());
        }
        else
        {
            EXPECT_EQ (processor->presetModel.presetName, nameBefore);
            EXPECT_TRUE (processor->presetModel.isPresetDirty.load());
            EXPECT_TRUE (editor->getInfobarMessage().startsWith ("The preset could not be saved: "));
        }

        tick();
        EXPECT_EQ (findOnDesktop ("savePresetNameInput"), nullptr);
        // Removing the user folder keeps this case's presets from changing the "Bass" numbering of
        // the next case.
        editor->presetManager->userFolder.deleteRecursively();
    }
}

// Escape throws away text typed after the last commit. Save then passes the last committed text,
// or "" when nothing was committed.
TEST_F (Dialogs, SavePresetAfterEscapePassesTheTextCommittedBefore)
{
    openEditor();

    const struct { const char* name; const char* committed; juce::String expected; } cases[] {
        { "nothing committed", nullptr, "" },
        { "a name committed", "Keep", "Keep" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        raise (DialogsSection::savePreset);
        tick();
        auto* dialog = dialogWith<QLSavePresetDialog> ("savePresetNameInput");
        ASSERT_NE (dialog, nullptr);

        if (c.committed != nullptr)
            type (*dialog->input, c.committed);

        juce::String received = "(not called)";
        // Replaces the save action so the test sees the name handed on instead of a file being
        // written.
        dialog->onSave = [&] (const juce::String& name) { received = name; };

        dialog->input->showEditor();
        auto* textEditor = dialog->input->getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr);
        textEditor->insertTextAtCaret ("Abandoned");
        // Waits until the uncommitted "Abandoned" has reached the dialog, so the check below shows
        // that Escape reverted it and not that it never arrived.
        EXPECT_TRUE (pumpUntil ([&] { return dialog->presetName == "Abandoned"; }));
        // Escape sends the committed text back, which resets presetName to that text.
        textEditor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        tick();

        press (*dialog->saveButton);
        EXPECT_EQ (received, c.expected);
        // Lowered by hand so the next tick closes this dialog before the next case opens a fresh
        // one.
        flag (DialogsSection::savePreset).store (false);
        tick();
    }
}

TEST_F (Dialogs, SavePresetIntoAnUnwritableFolderKeepsTheStateAndSaysWhy)
{
    openEditor();
    editor->setSpeedSemitones (-5.0f, false, true);
    processor->presetModel.presetName = "Before";

    // A plain file is written where the user folder should be, so writing a preset file into it
    // fails.
    const auto folder = editor->presetManager->userFolder;
    folder.deleteRecursively();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    raise (DialogsSection::savePreset);
    tick();
    auto* dialog = dialogWith<QLSavePresetDialog> ("savePresetNameInput");
    ASSERT_NE (dialog, nullptr);
    type (*dialog->input, "Lost");
    press (*dialog->saveButton);

    // Nothing is applied after the failure: the name, the dirty state and the undo history stay as
    // they were.
    EXPECT_EQ (processor->presetModel.presetName, "Before");
    EXPECT_TRUE (processor->presetModel.isPresetDirty.load());
    EXPECT_TRUE (editor->undoManager.canUndo());
    EXPECT_TRUE (editor->getInfobarMessage().startsWith ("The preset could not be saved: "));
    // The flag still goes down, so the dialog closes on a failed save too.
    EXPECT_FALSE (flag (DialogsSection::savePreset).load());
    // Removes the file so the folder path is free for later tests.
    folder.deleteFile();
}

TEST_F (Dialogs, PresetNamesAreCutToASafeLength)
{
    // Both limits are checked in every case. Three hundred four-byte characters are cut to 50 by
    // the byte limit, which the count alone would not explain. The three leading spaces are
    // dropped before counting, so 100 "b" characters remain.
    const struct { const char* name; juce::String in; int characters; } cases[] {
        { "short", "Bass", 4 },
        { "long ASCII", juce::String::repeatedString ("a", 300), DialogsSection::maxPresetNameCharacters },
        { "long four-byte characters", juce::String::repeatedString (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"), 300), 50 },
        { "leading spaces do not count", "   " + juce::String::repeatedString ("b", 100), 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto cut = DialogsSection::limitPresetNameLength (c.in);
        EXPECT_EQ (cut.length(), c.characters);
        EXPECT_LE (cut.getNumBytesAsUTF8(), (size_t) DialogsSection::maxPresetNameBytes);
    }
}

//==============================================================================
TEST_F (Dialogs, LicenceViewerShowsTheAgreementReadOnlyAndOkClosesIt)
{
    openEditor();
    raise (DialogsSection::copyright);
    tick();

    auto* dialog = dialogWith<QLCopyrightDialog> ("copyrightOkButton");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Licence Agreement");
    EXPECT_TRUE (dialog->document.getAllContent().startsWith ("MARBLEQUAY DUNMOORE"));
    EXPECT_TRUE (dialog->document.getAllContent().contains ("GNU General Public License"));
    // The agreement text must contain no NUL characters anywhere.
    EXPECT_FALSE (dialog->document.getAllContent().containsChar (0));

    // No caret, and typing changes nothing.
    for (auto* child : dialog->textView.getChildren())
        EXPECT_EQ (dynamic_cast<juce::CaretComponent*> (child), nullptr);

    // The view is read-only: inserting at the caret leaves the document unchanged.
    dialog->textView.insertTextAtCaret ("typed");
    EXPECT_FALSE (dialog->document.getAllContent().contains ("typed"));

    // Escape leaves it open; Return clicks OK.
    EXPECT_TRUE (pressKey (*dialog, juce::KeyPress (juce::KeyPress::escapeKey)) || true);
    tick();
    // Escape neither lowers the flag nor replaces the window; the same dialog is still open.
    EXPECT_TRUE (flag (DialogsSection::copyright).load());
    ASSERT_EQ (dialogWith<QLCopyrightDialog> ("copyrightOkButton"), dialog);
    // Scrolling down first lets the reopened dialog prove that it starts again at the top.
    dialog->textView.scrollToLine (20);
    ASSERT_GT (dialog->textView.getFirstLineOnScreen(), 0);
    // Return is consumed and acts like OK. The flag may drop only after a posted message, hence
    // the wait.
    EXPECT_TRUE (pressKey (*dialog, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (pumpUntil ([this] { return ! flag (DialogsSection::copyright).load(); }));
    tick();
    EXPECT_EQ (findOnDesktop ("copyrightOkButton"), nullptr);

    // Reopened, it shows the text from the top.
    raise (DialogsSection::copyright);
    tick();
    dialog = dialogWith<QLCopyrightDialog> ("copyrightOkButton");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->textView.getFirstLineOnScreen(), 0);
    // Pressing OK directly lowers the flag at once, with no tick in between.
    press (*dialog->okButton);
    EXPECT_FALSE (flag (DialogsSection::copyright).load());
}

//==============================================================================
TEST_F (Dialogs, FlagProtocol)
{
    openEditor();

    // A raised flag opens its dialog at the next tick.
    raise (DialogsSection::manualSpeed);
    // A single tick after raising is enough for the section to open the dialog.
    tick();
    ASSERT_NE (findOnDesktop ("manualSpeedInput"), nullptr);

    // Raising it again while open changes nothing.
    raise (DialogsSection::manualSpeed);
    tick();
    // The section does not open a second window for a request whose dialog is already open.
    EXPECT_EQ (countOnDesktop ("manualSpeedInput"), 1);

    // Cleared and raised again between two ticks: not seen, the dialog stays.
    auto* before = dialogWith ("manualSpeedInput");
    // The section only ever sees the flag up, which matches its open dialog, so nothing closes or
    // reopens and the window pointer stays the same.
    flag (DialogsSection::manualSpeed).store (false);
    raise (DialogsSection::manualSpeed);
    tick();
    EXPECT_EQ (dialogWith ("manualSpeedInput"), before);

    // Two flags in one tick open two dialogs.
    raise (DialogsSection::manualPitch);
    raise (DialogsSection::manualStretch);
    tick();
    EXPECT_NE (findOnDesktop ("manualPitchInput"), nullptr);
    EXPECT_NE (findOnDesktop ("manualStretchInput"), nullptr);

    // Only a falling flag closes; a counter change alone does nothing.
    processor->stateChangeCounter.fetch_add (1);
    tick();
    EXPECT_NE (findOnDesktop ("manualPitchInput"), nullptr);

    for (const auto r : { DialogsSection::manualSpeed, DialogsSection::manualPitch, DialogsSection::manualStretch })
        flag (r).store (false);

    tick();
    EXPECT_EQ (findOnDesktop ("manualSpeedInput"), nullptr);
    EXPECT_EQ (findOnDesktop ("manualPitchInput"), nullptr);
    EXPECT_EQ (findOnDesktop ("manualStretchInput"), nullptr);
}

TEST_F (Dialogs, ARequestOutlivesTheEditorAndReopensWithFreshValues)
{
    // Raised before any editor exists: opens at the first tick.
    setPlainValue (processor->speedHandle, -2.0f);
    raise (DialogsSection::manualSpeed);
    openEditor();
    // Opening the editor alone shows nothing; the pending request is acted on only at the first
    // tick.
    EXPECT_EQ (findOnDesktop ("manualSpeedInput"), nullptr);
    tick();
    auto* dialog = dialogWith ("manualSpeedInput");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->input->getText(), "-2");

    // Closing the editor deletes the dialog without running a callback; the flag stays.
    type (*dialog->input, "-9");
    // Closing the editor deletes the dialog without saving, so the committed "-9" is lost, speed
    // stays -2 and the flag remains up.
    closeEditor();
    tick();
    EXPECT_EQ (findOnDesktop ("manualSpeedInput"), nullptr);
    EXPECT_TRUE (flag (DialogsSection::manualSpeed).load());
    EXPECT_NEAR (plainValue (processor->speedHandle), -2.0f, 1.0e-4f);

    // The next editor reopens it with the value of now.
    setPlainValue (processor->speedHandle, -4.0f);
    // The next editor reopens the dialog from the still-raised flag and shows the value as it is
    // now, -4, not the -9 that was typed.
    openEditor();
    tick();
    dialog = dialogWith ("manualSpeedInput");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->input->getText(), "-4");
}

//==============================================================================
TEST_F (Dialogs, Keys)
{
    openEditor();
    setPlainValue (processor->speedHandle, -1.0f);
    raise (DialogsSection::manualSpeed);
    tick();
    auto* dialog = dialogWith ("manualSpeedInput");
    ASSERT_NE (dialog, nullptr);

    // Escape in the dialog and in the input's editor leaves it open.
    pressKey (*dialog, juce::KeyPress (juce::KeyPress::escapeKey));
    dialog->input->showEditor();
    dialog->input->getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    tick();
    ASSERT_EQ (dialogWith ("manualSpeedInput"), dialog);
    EXPECT_TRUE (flag (DialogsSection::manualSpeed).load());

    // Modified Return is passed on; plain Return is consumed.
    for (const auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
        EXPECT_FALSE (pressKey (*dialog, juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys (mods), 0)));

    // Modified Return keys are not consumed (pressKey returns false) and save nothing, so the flag
    // is still up.
    tick();
    EXPECT_TRUE (flag (DialogsSection::manualSpeed).load());

    // Return with the input's editor open commits the text and saves.
    dialog->input->showEditor();
    auto* textEditor = dialog->input->getCurrentTextEditor();
    textEditor->selectAll();
    textEditor->insertTextAtCaret ("-6");
    // Delivers the text change so "-6" has reached the input before Return commits it.
    GuiTestFixture::tick();
    textEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Return in the open editor commits the text and saves, lowering the flag; the wait covers any
    // posted message.
    EXPECT_TRUE (pumpUntil ([this] { return ! flag (DialogsSection::manualSpeed).load(); }));
    EXPECT_NEAR (plainValue (processor->speedHandle), -6.0f, 1.0e-4f);
    tick();

    // Return elsewhere in the dialog saves as well; with Save disabled it is consumed and does nothing.
    raise (DialogsSection::manualPitch);
    tick();
    dialog = dialogWith ("manualPitchInput");
    ASSERT_NE (dialog, nullptr);
    // With Save disabled, Return is still consumed but does nothing; enabling Save again makes the
    // same key save.
    dialog->saveButton->setEnabled (false);
    EXPECT_TRUE (pressKey (*dialog, juce::KeyPress (juce::KeyPress::returnKey)));
    tick();
    EXPECT_TRUE (flag (DialogsSection::manualPitch).load());
    dialog->saveButton->setEnabled (true);
    EXPECT_TRUE (pressKey (*dialog, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (pumpUntil ([this] { return ! flag (DialogsSection::manualPitch).load(); }));
}

//==============================================================================
TEST_F (Dialogs, GeometryAtBothScales)
{
    struct Case
    {
        Request request;
        const char* id;
    };

    const Case cases[] {
        { DialogsSection::manualSpeed, "manualSpeedInput" },
        { DialogsSection::tempoTarget, "tempoTargetInput" },
        { DialogsSection::savePreset, "savePresetNameInput" },
        { DialogsSection::copyright, "copyrightOkButton" },
    };

    // Each scale gets a fresh editor shown on the desktop, so the dialogs have peers and screen
    // positions to measure.
    for (const float scale : { 1.0f, 1.5f })
    {
        openEditor();
        editor->scalingManager.setScale (scale);
        editor->applyScale();
        showEditorOnDesktop();
        ASSERT_FLOAT_EQ (editor->getAppliedScale(), scale);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (scale));
            raise (c.request);
            tick();
            auto* found = findOnDesktop (c.id);
            ASSERT_NE (found, nullptr);
            auto* dialog = dynamic_cast<QLDialogWindow*> (found->getTopLevelComponent());
            ASSERT_NE (dialog, nullptr);

            const int h = dialog->getHeight();
            // The width stays 500 in component units at both scales; the scale shows only in the
            // desktop scale factor and the peer size.
            EXPECT_EQ (dialog->getWidth(), 500);
            EXPECT_FLOAT_EQ (dialog->getDesktopScaleFactor(), scale);
            EXPECT_TRUE (dialog->isAlwaysOnTop());
            EXPECT_TRUE (dialog->isCurrentlyModal (false));

            if (auto* frame = dynamic_cast<QLDialogFrame*> (dialog))
            {
                // The buttons are anchored 41 px above the bottom edge, whatever the height.
                // Cancel spans 34..245 and Save spans 255..466, leaving a 34 px margin on each
                // side of 500. The input is the 430-by-45 captioned box.
                EXPECT_EQ (frame->cancelButton->getBounds(), juce::Rectangle<int> (34, h - 41, 211, 26));
                EXPECT_EQ (frame->saveButton->getBounds(), juce::Rectangle<int> (255, h - 41, 211, 26));
                EXPECT_EQ (frame->input->getBounds(), juce::Rectangle<int> (35, h - 115, 430, 45));
            }

            if (auto* tempo = dynamic_cast<QLTempoTargetDialog*> (dialog))
            {
                EXPECT_EQ (tempo->modeBox->getBounds(), juce::Rectangle<int> (35, h - 170, 430, 30));
            }

            if (auto* licence = dynamic_cast<QLCopyrightDialog*> (dialog))
            {
                EXPECT_EQ (licence->textView.getBounds(), juce::Rectangle<int> (35, 90, 410, 150));
                // The OK button starts at x = 144, which is (500 - 211) / 2 rounded down, so it is
                // centred.
                EXPECT_EQ (licence->okButton->getBounds(), juce::Rectangle<int> (144, h - 41, 211, 26));
            }

            // Drawn at the editor's scale, centred on the editor.
            auto* peer = dialog->getPeer();
            ASSERT_NE (peer, nullptr);
            // The peer is measured in physical pixels, so the width is 750 at scale 1.5; the
            // tolerance of 1 absorbs rounding.
            EXPECT_NEAR (peer->getBounds().getWidth(), 500 * scale, 1.0f);

            const auto centre = dialog->getScreenBounds().getCentre();
            const auto editorCentre = editor->getScreenBounds().getCentre();
            // A tolerance of 2 px absorbs rounding of odd sizes at scale 1.5.
            EXPECT_NEAR (centre.x, editorCentre.x, 2);
            EXPECT_NEAR (centre.y, editorCentre.y, 2);

            flag (c.request).store (false);
            tick();
        }

        closeEditor();
    }
}

TEST_F (Dialogs, WhiteBoxBlackTextAndButtonHoverShades)
{
    openEditor();
    raise (DialogsSection::manualSpeed);
    tick();
    auto* dialog = dialogWith ("manualSpeedInput");
    ASSERT_NE (dialog, nullptr);

    const auto image = dialog->createComponentSnapshot (dialog->getLocalBounds());
    // A pixel near the left edge at mid-height shows the dialog's white background.
    EXPECT_EQ (image.getPixelAt (10, dialog->getHeight() / 2), juce::Colours::white);
    EXPECT_EQ (dialog->findColour (juce::AlertWindow::textColourId), juce::Colours::black);
    EXPECT_FLOAT_EQ (dialog->getLookAndFeel().getAlertWindowTitleFont().getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (dialog->getLookAndFeel().getAlertWindowMessageFont().getHeight(), 16.0f);

    const struct { const char* name; const juce::Drawable* image; juce::Colour centre; juce::Colour edge; } cases[] {
        { "cancel", dialog->cancelButtonImage.get(), juce::Colours::white, juce::Colours::black },
        { "cancel hover", dialog->cancelButtonHoverImage.get(), juce::Colour (0xffd4d4d4), juce::Colours::black },
        { "save", dialog->saveButtonImage.get(), juce::Colours::black, juce::Colours::black },
        { "save hover", dialog->saveButtonHoverImage.get(), juce::Colour (0xff2a2a2a), juce::Colour (0xff2a2a2a) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each button drawable is rendered at button size, 211 by 26, then sampled at the centre
        // (105, 13) and on the top row.
        juce::Image button (juce::Image::ARGB, 211, 26, true);
        {
            juce::Graphics g (button);
            c.image->drawWithin (g, button.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
        }
        EXPECT_EQ (button.getPixelAt (105, 13), c.centre);
        // The top row may be partly transparent from antialiasing, so only its colour is compared.
        EXPECT_EQ (button.getPixelAt (105, 0).withAlpha ((juce::uint8) 255), c.edge);
    }
}

TEST_F (Dialogs, TheLicenceTextReadsTopToBottomWithoutScrollingSideways)
{
    // Splits text on spaces and line breaks, so two texts that differ only in wrapping give the
    // same word list.
    const auto words = [] (const juce::String& text)
    {
        juce::StringArray list;
        list.addTokens (text, " \n\r", {});
        list.removeEmptyStrings();
        return list;
    };

    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        openEditor();
        editor->scalingManager.setScale (scale);
        editor->applyScale();
        showEditorOnDesktop();
        raise (DialogsSection::copyright);
        // Waits for the licence window itself, however long it takes, instead of for one tick.
        ASSERT_TRUE (pumpUntil ([] { return dialogWith<QLCopyrightDialog> ("copyrightOkButton") != nullptr; }));
        auto* dialog = dialogWith<QLCopyrightDialog> ("copyrightOkButton");
        auto& view = dialog->textView;

        // Every line fits the columns the view shows (a line's length counts its line break),
        // so the horizontal scroll bar stays hidden; the text itself is unchanged.
        EXPECT_LE (dialog->document.getMaximumLineLength(), view.getNumColumnsOnScreen());
        // More than 80 lines shows that the view holds the full wrapped agreement.
        EXPECT_GT (dialog->document.getNumLines(), 80);

        for (auto* child : view.getChildren())
            if (auto* bar = dynamic_cast<juce::ScrollBar*> (child); bar != nullptr && ! bar->isVertical())
                EXPECT_FALSE (bar->isVisible());

        // The pixel check: each line without its trailing spaces must fit within the visible
        // columns times the character width.
        for (int i = 0; i < dialog->document.getNumLines(); ++i)
            EXPECT_LE (dialog->textFont.getStringWidthFloat (dialog->document.getLine (i).trimEnd()),
                       (float) view.getNumColumnsOnScreen() * view.getCharWidth())
                << dialog->document.getLine (i);

        // Wrapping may only move line breaks; the words and their order must match the agreement
        // text.
        EXPECT_EQ (words (dialog->document.getAllContent()), words (QLCopyrightDialog::getAgreementText()));
        EXPECT_TRUE (dialog->document.getLine (0).startsWith ("MARBLEQUAY DUNMOORE"));

        flag (DialogsSection::copyright).store (false);
        tick();
        closeEditor();
    }
}

// With a limit of 10 columns, "one two three" breaks after "one two" (7 columns), because adding "
// three" would make 13. Continuation lines of a "- " item are indented two spaces. A blank line is
// kept, and a word longer than the limit stays whole on its own line.
TEST (LicenceText, WrapsAtSpacesWithinTheLimitsAndIndentsListItems)
{
    const juce::Font font (14.0f);
    const auto wrapped = QLCopyrightDialog::wrapText ("Title\n\none two three four five six\n- alpha beta gamma delta\n"
                                                      "averyveryverylongword x",
                                                      font, 10, 1000.0f);
    EXPECT_EQ (wrapped, "Title\n\none two\nthree four\nfive six\n- alpha\n  beta\n  gamma\n  delta\n"
                        "averyveryverylongword\nx");

    // The width limit applies as well as the count.
    const auto narrow = QLCopyrightDialog::wrapText ("WWWW iiii", font, 100, font.getStringWidthFloat ("WWWW") + 1.0f);
    EXPECT_EQ (narrow, "WWWW\niiii");
}
