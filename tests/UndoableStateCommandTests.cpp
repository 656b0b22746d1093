/*
 * Exercises the undoable actions made by UndoableStateCommand against a real processor. Speed,
 * pitch and stretch actions are built from before and after state trees. They write their
 * parameter inside a host gesture unless one is already open, and they run a post action on
 * perform, undo and redo. The spindown action captures the parameter's value when it is made. The
 * key, chop, reverb and playback mode actions store model records with no gestures and no change
 * to stateChangeCounter. SimpleAction weighs one unit and never merges, which ties the undo
 * manager's 30000-unit limit to an action count.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "StateTree.h"
#include "TestEnvironment.h"
#include "UndoableStateCommand.h"

namespace
{
namespace Names = UndoableStateCommand::TransactionName;

// Records the order of gesture begins, value writes and gesture ends on one parameter.
struct GestureLog : public juce::AudioProcessorParameter::Listener
{
    // The listener is added in the constructor and removed in the destructor, so each log must
    // live no longer than its parameter; the tests keep it scoped inside one test or one loop
    // pass.
    explicit GestureLog (juce::RangedAudioParameter* p) : parameter (p) { parameter->addListener (this); }
    ~GestureLog() override { parameter->removeListener (this); }

    // Every value change is logged, whatever the parameter index.
    void parameterValueChanged (int, float) override { events.add ("value"); }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

    // Counts the log entries equal to one event name, for checks where the full order is not
    // fixed.
    int count (const char* event) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e == event ? 1 : 0;
        return n;
    }

    juce::RangedAudioParameter* parameter;
    juce::StringArray events;
};

float plainValue (const ParameterHandle& handle)
{
    // Converts the normalised value through the parameter's range, so tests compare semitones and
    // stretch factors directly.
    return handle.parameter->convertFrom0to1 (handle.parameter->getValue());
}

// Each test gets a fresh processor. The undo manager keeps up to 30000 units and at least 30
// transactions.
struct UndoFixture : public ::testing::Test
{
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();
    juce::UndoManager undoManager { 30000, 30 };

    // Each action becomes its own named transaction. perform runs the action at once and takes
    // ownership of the released pointer.
    void record (std::unique_ptr<juce::UndoableAction> action, const juce::String& name)
    {
        undoManager.beginNewTransaction (name);
        undoManager.perform (action.release());
    }
};

// One table row drives each parameter test. handle points into PluginProcessor, maker builds a
// state tree from the handle's current value, and defaultValue is the fresh processor's value that
// undo should restore.
struct ParameterCase
{
    const char* label;
    ParameterHandle PluginProcessor::*handle;
    juce::ValueTree (*maker) (const ParameterHandle&);
    juce::Identifier property;
    std::unique_ptr<juce::UndoableAction> (*factory) (PluginProcessor&, const juce::ValueTree&, const juce::ValueTree&,
                                                      std::function<void()>);
    const juce::String& transaction;
    float newValue;
    float defaultValue;
};

const ParameterCase parameterCases[] = {
    { "speed", &PluginProcessor::speedHandle, makeSpeedTree, StateIds::speedSemitone,
      UndoableStateCommand::makeSpeedAction, Names::speedChange, -7.5f, 0.0f },
    { "pitch", &PluginProcessor::pitchHandle, makePitchTree, StateIds::pitchSemitone,
      UndoableStateCommand::makePitchAction, Names::pitchChange, 5.25f, 0.0f },
    { "stretch", &PluginProcessor::stretchHandle, makeStretchTree, StateIds::stretchFactor,
      UndoableStateCommand::makeStretchAction, Names::stretchChange, 0.75f, 1.0f },
};
} // namespace

TEST_F (UndoFixture, ParameterActionsWrapEachWriteInOneGestureAndRunThePostActionEveryTime)
{
    for (const auto& c : parameterCases)
    {
        // Reaches the case's handle on this processor through the pointer to member.
        auto& handle = (*processor).*c.handle;
        GestureLog log (handle.parameter);
        int posts = 0;

        const auto before = c.maker (handle);
        auto after = c.maker (handle);
        after.setProperty (c.property, (double) c.newValue, nullptr);

        // The post action counts its calls and raises catchUpRequested, so the test can see it ran
        // after the write.
        record (c.factory (*processor, before, after, [&] { ++posts; processor->catchUpRequested = true; }), c.transaction);

        EXPECT_EQ (undoManager.getUndoDescription(), c.transaction) << c.label;
        EXPECT_NEAR (plainValue (handle), c.newValue, 1.0e-4f) << c.label;
        // Exactly one gesture surrounds the single value write.
        EXPECT_EQ (log.events, juce::StringArray ({ "begin", "value", "end" })) << c.label;
        EXPECT_EQ (posts, 1) << c.label;

        // Undo raises the catch-up request again: the post action runs on undo as well.
        processor->catchUpRequested = false;
        ASSERT_TRUE (undoManager.undo());
        EXPECT_NEAR (plainValue (handle), c.defaultValue, 1.0e-4f) << c.label;
        EXPECT_TRUE (processor->catchUpRequested.load()) << c.label;
        EXPECT_EQ (posts, 2) << c.label;

        ASSERT_TRUE (undoManager.redo());
        EXPECT_NEAR (plainValue (handle), c.newValue, 1.0e-4f) << c.label;
        EXPECT_EQ (posts, 3) << c.label;

        // Perform, undo and redo each bring their own begin and end pair, and no gesture is left
        // flagged open afterwards.
        EXPECT_EQ (log.count ("begin"), 3) << c.label;
        EXPECT_EQ (log.count ("end"), 3) << c.label;
        EXPECT_FALSE (handle.gestureActive) << c.label;

        undoManager.clearUndoHistory();
    }
}

TEST_F (UndoFixture, ParameterActionJoinsAGestureThatIsAlreadyOpen)
{
    for (const auto& c : parameterCases)
    {
        auto& handle = (*processor).*c.handle;

        // A drag has opened its gesture; the action written at drag end must not close it.
        handle.gestureActive = true;
        handle.parameter->beginChangeGesture();

        GestureLog log (handle.parameter);
        auto after = c.maker (handle);
        after.setProperty (c.property, (double) c.newValue, nullptr);
        record (c.factory (*processor, c.maker (handle), after, {}), c.transaction);

        // Only the value is written; the action neither begins nor ends a gesture and leaves
        // gestureActive set.
        EXPECT_EQ (log.events, juce::StringArray ({ "value" })) << c.label;
        EXPECT_TRUE (handle.gestureActive) << c.label;
        EXPECT_NEAR (plainValue (handle), c.newValue, 1.0e-4f) << c.label;

        handle.gestureActive = false;
        handle.parameter->endChangeGesture();

        // Undo afterwards, with nothing open, brings its own gesture.
        ASSERT_TRUE (undoManager.undo());
        // The first "end" comes from the test's own endChangeGesture; undo then adds a full begin,
        // value, end.
        EXPECT_EQ (log.events, juce::StringArray ({ "value", "end", "begin", "value", "end" })) << c.label;
        undoManager.clearUndoHistory();
    }
}

// The before tree has the wrong type for a speed action and the after tree has no version
// property. Both are refused and the value stays at 0, yet each perform and undo still opens and
// closes a gesture and runs the post action.
TEST_F (UndoFixture, RefusedTreeStillOpensAndClosesItsGestureAndRunsThePostAction)
{
    auto& handle = processor->speedHandle;
    GestureLog log (handle.parameter);
    int posts = 0;

    juce::ValueTree noVersion (StateIds::speedTree);
    noVersion.setProperty (StateIds::speedSemitone, -3.0, nullptr);
    const juce::ValueTree wrongType (StateIds::pitchTree);

    record (UndoableStateCommand::makeSpeedAction (*processor, wrongType, noVersion, [&] { ++posts; }), Names::speedChange);
    ASSERT_TRUE (undoManager.undo());

    EXPECT_EQ (plainValue (handle), 0.0f);
    EXPECT_EQ (log.events, juce::StringArray ({ "begin", "end", "begin", "end" }));
    EXPECT_EQ (posts, 2);
}

TEST_F (UndoFixture, SpindownUndoRestoresTheValueCapturedWhenTheActionWasMade)
{
    // Spindown is turned on first, so the action created below captures "on" as its undo value.
    auto& handle = processor->spindownHandle;
    handle.parameter->setValueNotifyingHost (1.0f);

    GestureLog log (handle.parameter);
    auto after = makeSpindownTree (handle);
    after.setProperty (StateIds::isSpinningDown, false, nullptr);

    // Only an after tree is passed; the before state comes from the parameter itself. The 0.5
    // checks read the normalised value as on or off.
    record (UndoableStateCommand::makeSpindownAction (*processor, after), Names::spindownCancel);
    EXPECT_EQ (undoManager.getUndoDescription(), "Spindown Cancel");
    EXPECT_LT (handle.parameter->getValue(), 0.5f);

    // Whatever happens in between, undo puts back what was there when the action was made.
    handle.parameter->setValueNotifyingHost (0.0f);
    ASSERT_TRUE (undoManager.undo());
    EXPECT_GE (handle.parameter->getValue(), 0.5f);

    ASSERT_TRUE (undoManager.redo());
    EXPECT_LT (handle.parameter->getValue(), 0.5f);

    // Perform, undo and redo give three begin and end pairs.
    EXPECT_EQ (log.count ("begin"), 3);
    EXPECT_EQ (log.count ("end"), 3);
    EXPECT_FALSE (handle.gestureActive);

    // Starting from off: "Spindown Start".
    after.setProperty (StateIds::isSpinningDown, true, nullptr);
    record (UndoableStateCommand::makeSpindownAction (*processor, after), Names::spindownStart);
    EXPECT_EQ (undoManager.getUndoDescription(), "Spindown Start");
    EXPECT_GE (handle.parameter->getValue(), 0.5f);
    ASSERT_TRUE (undoManager.undo());
    EXPECT_LT (handle.parameter->getValue(), 0.5f);
}

// Model actions copy their record when they are made. Undo restores the processor's earlier values
// without touching the speed parameter or stateChangeCounter.
TEST_F (UndoFixture, ModelActionsStoreAndRestoreTheirRecordsWithoutGesturesOrNotifications)
{
    GestureLog speedLog (processor->speedHandle.parameter);
    const int counter = processor->stateChangeCounter.load();

    Model::Key key;
    key.originalKey = -1;
    Model::Chop chop;
    chop.chopLengthId = 2;
    chop.chopSmoothMs = 40.0f;
    Model::Reverb reverb;
    reverb.useReverb = true;
    reverb.reverbType = 2;
    Model::PlaybackMode mode;
    mode.playbackMode = 4;

    record (UndoableStateCommand::makeKeyAction (*processor, key), Names::keyChange);
    EXPECT_EQ (undoManager.getUndoDescription(), "Key Change");
    record (UndoableStateCommand::makeChopAction (*processor, chop), Names::chopSmoothChange);
    EXPECT_EQ (undoManager.getUndoDescription(), "Chop Smooth Change");
    record (UndoableStateCommand::makeReverbAction (*processor, reverb), Names::reverbChange);
    EXPECT_EQ (undoManager.getUndoDescription(), "Reverb Change");
    record (UndoableStateCommand::makePlaybackModeAction (*processor, mode), Names::playbackModeChange);
    EXPECT_EQ (undoManager.getUndoDescription(), "Playback Mode Change");

    const auto expectState = [&] (int k, int length, float smooth, bool useReverb, int type, int playback)
    {
        EXPECT_EQ (processor->keyModel.originalKey.load(), k);
        EXPECT_EQ (processor->chopModel.chopLengthId.load(), length);
        EXPECT_EQ (processor->chopModel.chopSmoothMs.load(), smooth);
        EXPECT_EQ (processor->reverbModel.useReverb.load(), useReverb);
        EXPECT_EQ (processor->reverbModel.reverbType.load(), type);
        EXPECT_EQ (processor->playbackModeModel.playbackMode.load(), playback);
    };

    expectState (-1, 2, 40.0f, true, 2, 4);

    // Changing the argument afterwards does not change the recorded action.
    key.originalKey = 7;

    while (undoManager.canUndo())
        undoManager.undo();

    // The values a fresh processor starts with, restored by undoing all four actions.
    expectState (0, 5, 6.0f, false, 1, 1);

    while (undoManager.canRedo())
        undoManager.redo();

    expectState (-1, 2, 40.0f, true, 2, 4);
    EXPECT_TRUE (speedLog.events.isEmpty());
    EXPECT_EQ (processor->stateChangeCounter.load(), counter);
}

// Each chop record is copied from the current model, so the steps go 5 to 6 and then 6 to 8. Undo
// walks back 8, 6, 5.
TEST_F (UndoFixture, ChainedActionsOnOneRecordUndoInReverseOrder)
{
    for (int step : { 1, 2 })
    {
        Model::Chop chop (processor->chopModel);
        chop.chopLengthId = chop.chopLengthId + step;
        record (UndoableStateCommand::makeChopAction (*processor, chop), Names::chopLengthChange);
    }

    EXPECT_EQ (undoManager.getUndoDescription(), "Chop Length Change");
    EXPECT_EQ (processor->chopModel.chopLengthId.load(), 8);
    undoManager.undo();
    EXPECT_EQ (processor->chopModel.chopLengthId.load(), 6);
    undoManager.undo();
    EXPECT_EQ (processor->chopModel.chopLengthId.load(), 5);
}

// perform and undo call the given functions and return true. A size of one unit and a null
// coalesced action make each SimpleAction count as one entry.
TEST (SimpleAction, CountsOneUnitAndNeverMerges)
{
    int performed = 0, undone = 0;
    UndoableStateCommand::SimpleAction action ([&] { ++performed; }, [&] { ++undone; });

    EXPECT_TRUE (action.perform());
    EXPECT_TRUE (action.undo());
    EXPECT_EQ (performed, 1);
    EXPECT_EQ (undone, 1);
    EXPECT_EQ (action.getSizeInUnits(), 1);

    UndoableStateCommand::SimpleAction next ([] {}, [] {});
    EXPECT_EQ (action.createCoalescedAction (&next), nullptr);

    // So the history holds 30000 actions before the oldest transactions go.
    juce::UndoManager manager (30000, 30);
    // 30001 one-unit transactions exceed the 30000-unit limit, so the oldest is dropped and 30000
    // undos remain.
    for (int i = 0; i < 30001; ++i)
    {
        manager.beginNewTransaction();
        manager.perform (new UndoableStateCommand::SimpleAction ([] {}, [] {}));
    }

    int undos = 0;
    while (manager.undo())
        ++undos;

    EXPECT_EQ (undos, 30000);
}

// Pins the exact texts, since the top strip tests compare undo descriptions against these strings.
TEST (UndoableStateCommand, TransactionNames)
{
    const juce::StringArray names { Names::speedChange, Names::pitchChange, Names::stretchChange, Names::playbackModeChange,
                                    Names::spindownStart, Names::spindownCancel, Names::reverbChange, Names::keyChange,
                                    Names::chopLengthChange, Names::chopSmoothChange };

    EXPECT_EQ (names, juce::StringArray ({ "Speed Change", "Pitch Change", "Stretch Change", "Playback Mode Change",
                                           "Spindown Start", "Spindown Cancel", "Reverb Change", "Key Change",
                                           "Chop Length Change", "Chop Smooth Change" }));
}
