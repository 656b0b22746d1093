// The editor's edit operations against a real processor: clamping, transactions, gestures,
// presets, target tempo and the texts the sections show.
#include "GuiTestFixture.h"

#include "PresetManager.h"
#include "UndoableStateCommand.h"

#include <cmath>
#include <limits>

namespace
{
using Editor = PluginProcessorEditor;

// Describes one of the three draggable parameters so each test can loop over speed, pitch and
// stretch through member pointers. Start, middle and finish are the plain values a drag test sets
// first, passes through and ends on.
struct Family
{
    const char* name;
    // Pointer to the processor member that holds this parameter's handle, applied as
    // processor.get()->*handle.
    ParameterHandle PluginProcessor::*handle;
    // The tests use the flags this way: the first asks the processor to catch up, and the second
    // opens a new undo transaction. With the second false, the change joins the previous
    // transaction.
    void (Editor::*set) (float, bool, bool);
    void (Editor::*begin)();
    void (Editor::*update) (float);
    void (Editor::*end)();
    // Name of the undo transaction that a set or a finished drag is expected to record.
    const char* transaction;
    float start, middle, finish;
};

// Speed moves down from 0, pitch up from 0 and stretch down from 0.8. So middle and finish each
// differ from start, and every drag really changes the value.
const Family families[] {
    { "speed", &PluginProcessor::speedHandle, &Editor::setSpeedSemitones, &Editor::beginSpeedDrag, &Editor::updateSpeedDrag,
      &Editor::endSpeedDrag, "Speed Change", 0.0f, -1.5f, -3.0f },
    { "pitch", &PluginProcessor::pitchHandle, &Editor::setPitchSemitones, &Editor::beginPitchDrag, &Editor::updatePitchDrag,
      &Editor::endPitchDrag, "Pitch Change", 0.0f, 4.0f, 7.5f },
    { "stretch", &PluginProcessor::stretchHandle, &Editor::setStretchFactor, &Editor::beginStretchDrag,
      &Editor::updateStretchDrag, &Editor::endStretchDrag, "Stretch Change", 0.8f, 0.7f, 0.6f },
};

class EditorActions : public GuiTestFixture
{
protected:
    // One entry per undo transaction the editor's manager holds, by name.
    juce::StringArray undoNames() { return editor->undoManager.getUndoDescriptions(); }
    // The processor's count of state changes; tests compare it before and after an action to see
    // whether the action reported a change.
    int counter() const { return processor->stateChangeCounter.load(); }
};
} // namespace

TEST_F (EditorActions, SettersClampAndRecordEvenAnUnchangedValue)
{
    struct Case
    {
        const Family& family;
        float value, expected;
    };

    // Speed clamps into [-12, 0], pitch into [-12, 12] and stretch into [0.5, 1]. For example, a
    // speed of 3 semitones becomes 0 and a stretch of 0.1 becomes 0.5, while 0.75 lies inside the
    // range and stays.
    const Case cases[] { { families[0], 3.0f, 0.0f },   { families[0], -20.0f, -12.0f }, { families[1], 20.0f, 12.0f },
                         { families[1], -13.0f, -12.0f }, { families[2], 2.0f, 1.0f },   { families[2], 0.1f, 0.5f },
                         { families[2], 0.75f, 0.75f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.family.name) + " " + juce::String (c.value));
        // A fresh editor per case starts with an empty history, so the two-entry check below
        // counts only this case's calls.
        openEditor();
        // Cleared first so the check below proves that the setter itself marks the preset dirty.
        processor->presetModel.isPresetDirty.store (false);
        const int before = counter();

        (editor.get()->*c.family.set) (c.value, false, true);

        EXPECT_NEAR (plainValue (processor.get()->*c.family.handle), c.expected, 1.0e-4f);
        EXPECT_EQ (undoNames(), juce::StringArray (c.family.transaction));
        EXPECT_TRUE (processor->presetModel.isPresetDirty.load());
        EXPECT_EQ (counter(), before + 1);

        // The same value again is still a step of its own.
        (editor.get()->*c.family.set) (c.value, false, true);
        EXPECT_EQ (undoNames().size(), 2);
    }
}

TEST_F (EditorActions, CatchUpFlagAndSharedTransaction)
{
    openEditor();
    // With the catch-up flag false the request stays off; the next call, with true, sets it.
    editor->setSpeedSemitones (-2.0f, false, true);
    EXPECT_FALSE (processor->catchUpRequested.load());

    editor->setSpeedSemitones (-4.0f, true, true);
    EXPECT_TRUE (processor->catchUpRequested.load());

    // A setter outside a new transaction joins the previous one; one undo reverts both.
    editor->setPitchSemitones (5.0f, false, false);
    // Only two names: the pitch change added no transaction of its own, so the second "Speed
    // Change" covers both the -4 speed and the 5 pitch.
    EXPECT_EQ (undoNames(), juce::StringArray ({ "Speed Change", "Speed Change" }));
    // Undo reverts that second transaction as a whole: speed returns to the -2 of the first, and
    // pitch returns to its default 0.
    editor->undoManager.undo();
    EXPECT_NEAR (plainValue (processor->speedHandle), -2.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor->pitchHandle), 0.0f, 1.0e-4f);

    // A post action made by a closed editor does nothing.
    auto postAction = editor->makeSpeedPostAction (true);
    // Cleared after the action was made with catch-up true, so any store the action made later
    // would show up.
    processor->catchUpRequested.store (false);
    closeEditor();
    postAction();
    EXPECT_FALSE (processor->catchUpRequested.load());
}

TEST_F (EditorActions, ADragIsOneGestureAndAtMostOneTransaction)
{
    for (const auto& family : families)
    {
        SCOPED_TRACE (family.name);
        openEditor();
        auto& handle = processor.get()->*family.handle;
        // Set directly, outside the undo history, so undo has a distinct value to return to.
        setPlainValue (handle, family.start);

        {
            // Counts the gesture begins and ends the parameter sees while this scope lives.
            GestureCounter gestures (*handle.parameter);
            (editor.get()->*family.begin)();
            (editor.get()->*family.update) (family.middle);
            EXPECT_NEAR (plainValue (handle), family.middle, 1.0e-4f);
            (editor.get()->*family.update) (family.finish);
            EXPECT_NEAR (plainValue (handle), family.finish, 1.0e-4f);
            // Updates during a drag record nothing; the transaction appears only when the drag
            // ends.
            EXPECT_TRUE (undoNames().isEmpty());
            (editor.get()->*family.end)();

            EXPECT_EQ (undoNames(), juce::StringArray (family.transaction));
            EXPECT_EQ (gestures.begins, 1);
            EXPECT_EQ (gestures.ends, 1);
            EXPECT_FALSE (handle.gestureActive);
        }

        // A single undo restores start, so the whole drag, middle value included, was one step.
        editor->undoManager.undo();
        EXPECT_NEAR (plainValue (handle), family.start, 1.0e-4f);

        // Back where it started: a gesture but no step.
        GestureCounter gestures (*handle.parameter);
        (editor.get()->*family.begin)();
        (editor.get()->*family.update) (family.middle);
        (editor.get()->*family.update) (family.start);
        (editor.get()->*family.end)();
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        // A drag that ends on its starting value still begins and ends one gesture, but it records
        // no step.
        EXPECT_FALSE (editor->undoManager.canUndo());
    }
}

TEST_F (EditorActions, ClosingTheEditorMidDragEndsTheGestureOnce)
{
    for (const auto& family : families)
    {
        SCOPED_TRACE (family.name);
        openEditor();
        auto& handle = processor.get()->*family.handle;
        GestureCounter gestures (*handle.parameter);

        (editor.get()->*family.begin)();
        (editor.get()->*family.update) (family.middle);
        // The drag is still open here, so closing the editor has to end the gesture; the counts
        // show it is ended exactly once.
        closeEditor();

        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_FALSE (handle.gestureActive);
    }
}

TEST_F (EditorActions, TogglesAreNotUndoable)
{
    openEditor();
    const int before = counter();

    // Each toggle flips its flag in the processor's effects model; the second toggleGainStage
    // below flips it back.
    editor->toggleGainStage();
    editor->toggleLimiter();

    EXPECT_TRUE (processor->processingEffectsModel.disableGainReduction.load());
    EXPECT_TRUE (processor->processingEffectsModel.disableLimiter.load());
    // Toggles bypass the undo history, the preset's dirty flag and the state counter alike.
    EXPECT_FALSE (editor->undoManager.canUndo());
    EXPECT_FALSE (processor->presetModel.isPresetDirty.load());
    EXPECT_EQ (counter(), before);

    editor->toggleGainStage();
    EXPECT_FALSE (processor->processingEffectsModel.disableGainReduction.load());
}

TEST_F (EditorActions, PlaybackModeRecordsOnlyRealChanges)
{
    openEditor();
    // The default mode is 1, as the undo at the end of this test shows.
    editor->setPlaybackMode (4);
    EXPECT_EQ (processor->playbackModeModel.playbackMode.load(), 4);
    EXPECT_EQ (undoNames(), juce::StringArray ("Playback Mode Change"));

    // Repeating 4 changes nothing, and 2, 0 and 6 are not taken either: the mode stays 4 and there
    // is still one transaction.
    for (int mode : { 4, 2, 0, 6 })
        editor->setPlaybackMode (mode);

    EXPECT_EQ (undoNames().size(), 1);
    EXPECT_EQ (processor->playbackModeModel.playbackMode.load(), 4);

    editor->undoManager.undo();
    EXPECT_EQ (processor->playbackModeModel.playbackMode.load(), 1);
}

TEST_F (EditorActions, SavingAndLoadingPresetsClearTheHistory)
{
    openEditor();
    editor->setSpeedSemitones (-5.0f, false, true);
    const int before = counter();

    // The spaces around the name are trimmed away.
    EXPECT_TRUE (editor->savePreset ("  Night Drive  ").wasOk());
    EXPECT_EQ (processor->presetModel.presetName, "Night Drive");
    EXPECT_FALSE (processor->presetModel.isPresetDirty.load());
    // A successful save marks the preset clean, empties the history and counts as one state
    // change.
    EXPECT_FALSE (editor->undoManager.canUndo());
    EXPECT_EQ (counter(), before + 1);

    // The preset file keeps neither the key nor the tempo of the track.
    const auto file = editor->presetManager->getPresetFile ("Night Drive", userPresetLocation);
    // The preset file is XML, and the processor's internal state is a child element within it.
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    const auto* internal = xml->getChildByName ("InternalState");
    ASSERT_NE (internal, nullptr);
    EXPECT_EQ (internal->getChildByName ("KeyTree"), nullptr);
    EXPECT_EQ (internal->getChildByName ("OriginalTempoTree"), nullptr);

    // The same name again gets the next free number.
    EXPECT_TRUE (editor->savePreset ("Night Drive").wasOk());
    // "Night Drive" already exists, so the second save is stored as "Night Drive 2".
    EXPECT_EQ (processor->presetModel.presetName, "Night Drive 2");

    editor->setSpeedSemitones (-1.0f, false, true);
    // Loading restores the -5 saved with the first preset, overwrites the -1 set just before, and
    // clears the history.
    editor->loadPreset ("Night Drive");
    EXPECT_NEAR (plainValue (processor->speedHandle), -5.0f, 1.0e-4f);
    EXPECT_FALSE (editor->undoManager.canUndo());

    // A name that sanitises to nothing, or a preset that does not exist, changes nothing.
    editor->setSpeedSemitones (-2.0f, false, true);
    // "   " trims to an empty name, so the save fails.
    EXPECT_TRUE (editor->savePreset ("   ").failed());
    editor->loadPreset ("No Such Preset");
    // Neither call touched the speed of -2 or the undo step that set it.
    EXPECT_NEAR (plainValue (processor->speedHandle), -2.0f, 1.0e-4f);
    EXPECT_TRUE (editor->undoManager.canUndo());
}

TEST_F (EditorActions, AFailedSaveChangesNothingAndSaysWhy)
{
    openEditor();
    editor->setSpeedSemitones (-5.0f, false, true);
    processor->presetModel.presetName = "Before";

    // A file where the user preset folder should be makes every save fail.
    const auto folder = editor->presetManager->userFolder;
    // The user folder is removed and a plain file is written at its path.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    const int before = counter();
    // The save fails because the folder's path is taken by a file.
    EXPECT_TRUE (editor->savePreset ("Lost").failed());

    // The name, dirty flag, undo history and counter all keep their values from before the save.
    EXPECT_EQ (processor->presetModel.presetName, "Before");
    EXPECT_TRUE (processor->presetModel.isPresetDirty.load());
    EXPECT_TRUE (editor->undoManager.canUndo());
    EXPECT_EQ (counter(), before);
    // The infobar gives the reason after a fixed prefix.
    EXPECT_TRUE (editor->getInfobarMessage().startsWith ("The preset could not be saved: "));

    // Removes the blocking file so that later tests can create the folder again.
    folder.deleteFile();
}

TEST_F (EditorActions, NothingThatNeedsTheSpindownOffActsWhileSpinningDown)
{
    openEditor();
    // Saved before spinning down, so the preset exists to be loaded.
    ASSERT_TRUE (editor->savePreset ("Spun").wasOk());
    editor->setSpeedSemitones (-3.0f, false, true);
    // With the spin-down at 1, the editor refuses both the preset load and the target tempo below.
    setPlainValue (processor->spindownHandle, 1.0f);

    editor->loadPreset ("Spun");
    editor->setTargetTempo (60.0f, Editor::targetTempoRedoSpeedKey);

    // Still -3 with one step, the setter's, so neither the load nor the tempo change acted.
    EXPECT_NEAR (plainValue (processor->speedHandle), -3.0f, 1.0e-4f);
    EXPECT_EQ (editor->undoManager.getUndoDescriptions().size(), 1);
}

TEST_F (EditorActions, TargetTempo)
{
    struct Case
    {
        const char* name;
        int mode;
        float originalTempo, speed, pitch, stretch, bpm;
        // Selects how the target tempo is reached; the "unknown key" case appends a character to a
        // real key.
        const juce::String& key;
        float expectedSpeed, expectedPitch, expectedStretch;
        const char* transaction; // null: nothing recorded
    };

    // "simple, new speed" wants 60 from 120, a ratio of 0.5, which gives 12 * log2 (0.5) = -12
    // semitones of speed with pitch reset to 0. "keep pitch" at 100 gives 12 * log2 (100 / 120) ≈
    // -3.1564 for speed, and pitch becomes 1 - 2 + 3.1564 = 2.1564, so speed plus pitch stays at
    // -1. At 150 the speed would be about +3.86, which clamps to 0.
    const Case cases[] {
        { "simple, new speed", 1, 120.0f, -2.0f, 1.0f, 1.0f, 60.0f, Editor::targetTempoRedoSpeedKey, -12.0f, 0.0f, 1.0f, "Pitch Change" },
        { "simple, keep pitch", 1, 120.0f, -2.0f, 1.0f, 1.0f, 100.0f, Editor::targetTempoKeepPitchKey, -3.1564f, 2.1564f, 1.0f, "Speed Change" },
        { "simple, faster clamps", 1, 120.0f, -2.0f, 0.0f, 1.0f, 150.0f, Editor::targetTempoRedoSpeedKey, 0.0f, 0.0f, 1.0f, "Pitch Change" },
        { "stretch, new speed", 5, 120.0f, 0.0f, 3.0f, 1.0f, 90.0f, Editor::targetTempoRedoSpeedKey, 0.0f, 0.0f, 0.75f, "Pitch Change" },
        { "stretch, keep pitch", 5, 120.0f, 0.0f, 3.0f, 1.0f, 90.0f, Editor::targetTempoKeepPitchKey, 0.0f, 3.0f, 0.75f, "Stretch Change" },
        { "stretch without tempo", 5, 0.0f, 0.0f, 3.0f, 1.0f, 90.0f, Editor::targetTempoKeepPitchKey, 0.0f, 3.0f, 1.0f, nullptr },
        { "unknown key", 1, 120.0f, -2.0f, 1.0f, 1.0f, 60.0f, Editor::targetTempoRedoSpeedKey + "x", -2.0f, 1.0f, 1.0f, nullptr },
        { "no tempo", 1, 120.0f, -2.0f, 1.0f, 1.0f, 0.0f, Editor::targetTempoRedoSpeedKey, -2.0f, 1.0f, 1.0f, nullptr },
        { "not a number", 1, 120.0f, -2.0f, 1.0f, 1.0f, std::nanf (""), Editor::targetTempoKeepPitchKey, -2.0f, 1.0f, 1.0f, nullptr },
    };

    // In mode 5 the ratio goes to stretch instead: 90 / 120 = 0.75 with speed left at 0, and the
    // new-speed key resets pitch while keep-pitch leaves it at 3. A case with no original tempo,
    // an unknown key, or a target of 0 or NaN changes nothing and records nothing.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        openEditor();
        // Model values are stored and parameters are set outside the undo history, so the only
        // transaction afterwards is the one setTargetTempo records.
        processor->playbackModeModel.playbackMode.store (c.mode);
        processor->originalTempoModel.originalTempo.store (c.originalTempo);
        setPlainValue (processor->speedHandle, c.speed);
        setPlainValue (processor->pitchHandle, c.pitch);
        setPlainValue (processor->stretchHandle, c.stretch);

        editor->setTargetTempo (c.bpm, c.key);

        EXPECT_NEAR (plainValue (processor->speedHandle), c.expectedSpeed, 1.0e-3f);
        EXPECT_NEAR (plainValue (processor->pitchHandle), c.expectedPitch, 1.0e-3f);
        EXPECT_NEAR (plainValue (processor->stretchHandle), c.expectedStretch, 1.0e-3f);

        if (c.transaction == nullptr)
            EXPECT_TRUE (undoNames().isEmpty());
        else
            EXPECT_EQ (undoNames(), juce::StringArray (c.transaction));
    }
}

TEST_F (EditorActions, KeyNames)
{
    struct Case
    {
        int key;
        float semitones, pitch;
        const char* expected;
    };

    // Key plus semitones plus pitch is named from the nearest keys. Totals 0.2 from a whole
    // semitone (0.8, -0.8) name one key, while totals 0.25 or 0.3 away name both neighbours, so 0
    // - 0.3 lies between B and C. Key 11 + 0.5 = 11.5 wraps to "B / C", and 9 - 12 - 3 = -6 wraps
    // to 6, F#. NaN and infinity give an empty text.
    const Case cases[] { { 0, -0.3f, 0.0f, "B / C" }, { 0, -1.3f, 0.0f, "Bb / B" }, { 0, 0.8f, 0.0f, "C#" },
                         { 11, 0.5f, 0.0f, "B / C" }, { 0, 0.0f, 0.25f, "C / C#" }, { 0, 0.0f, 0.0f, "C" },
                         { 0, -12.0f, 0.0f, "C" }, { 0, -0.8f, 0.0f, "B" }, { 9, -12.0f, -3.0f, "F#" },
                         { 0, std::nanf (""), 0.0f, "" }, { 0, INFINITY, 0.0f, "" },
                         // Stored indices at the int limits name their key modulo 12 (G and E).
                         { std::numeric_limits<int>::max(), 1.0f, 0.0f, "G#" }, { std::numeric_limits<int>::max(), 0.0f, 0.5f, "G / G#" },
                         { std::numeric_limits<int>::min(), -1.0f, 0.0f, "Eb" }, { std::numeric_limits<int>::min(), -0.5f, 0.0f, "Eb / E" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " " + juce::String (c.semitones) + " " + juce::String (c.pitch));
        EXPECT_EQ (Editor::formatKeyName (c.key, c.semitones, c.pitch), c.expected);
    }

    // The resulting key ignores the speed in stretch mode.
    openEditor();
    processor->keyModel.originalKey.store (9);
    // Original key A (9) with speed -3 gives 6, F#; in mode 5 the speed is left out and the key
    // stays A.
    setPlainValue (processor->speedHandle, -3.0f);
    EXPECT_EQ (editor->getResultingKeyText(), "F#");
    processor->playbackModeModel.playbackMode.store (5);
    EXPECT_EQ (editor->getResultingKeyText(), "A");
}

TEST_F (EditorActions, PlaybackDescriptionWhilePlaying)
{
    openEditor();
    // A speed of -12 halves the tempo: 120 becomes 60 BPM, and the speed reads 0.50x.
    processor->originalTempoModel.originalTempo.store (120.0f);
    setPlainValue (processor->speedHandle, -12.0f);
    setPlainValue (processor->pitchHandle, -2.5f);

    setPlaying (true);
    processBlocks (1);
    // The tempo is published from the audio side, so the test pumps messages until 60 shows up.
    pumpUntil ([this] { return processor->resultingTempo.load() == 60.0f; });

    EXPECT_FLOAT_EQ (processor->resultingTempo.load(), 60.0f);
    EXPECT_FLOAT_EQ (processor->currentTempo.load(), 60.0f);
    EXPECT_EQ (editor->getPlaybackDescription(),
               "The current playback speed is 0.50x, with tempo 60.00 BPM, pitched down 2.50 semitones.");

    setPlainValue (processor->pitchHandle, 0.0f);
    // A pitch of zero is described as pitched up.
    EXPECT_TRUE (editor->getPlaybackDescription().contains ("pitched up 0.00 semitones."));

    setPlaying (false);
    processBlocks (1);
    // With the host stopped, the description is empty.
    EXPECT_EQ (editor->getPlaybackDescription(), "");
}

TEST_F (EditorActions, InfobarMessage)
{
    openEditor();
    editor->setInfobarMessage ("Hovered");
    EXPECT_EQ (editor->getInfobarMessage(), "Hovered");
    editor->clearInfobarMessage();
    EXPECT_TRUE (editor->getInfobarMessage().isEmpty());

    // The link target ends with the page name given as a query value.
    const auto url = Editor::makeLinkUrl ("about");
    EXPECT_TRUE (url.toString (true).startsWith ("https://"));
    EXPECT_TRUE (url.toString (true).endsWith ("=about"));
}
