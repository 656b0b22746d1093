/*
 * Builds undoable actions for parameter and model edits, for use with an undo manager.
 * SimpleAction runs a stored callback on perform and another on undo. Parameter actions apply a
 * before or after state tree to the processor's live parameter, wrapping the write in a host
 * change gesture unless one is already open. Model actions read the old value from the processor
 * when they are created, so each must be made before the model is changed. On perform and undo
 * they swap the atomics back and forth.
 */
#include "UndoableStateCommand.h"
#include "PluginProcessor.h"
#include "StateTree.h"

namespace UndoableStateCommand
{
SimpleAction::SimpleAction (std::function<void()> perform, std::function<void()> undo)
    : performFunction (std::move (perform)), undoFunction (std::move (undo))
{
}

SimpleAction::~SimpleAction() = default;

// Reports success even when no callback is set, so an action is never refused for lacking one.
bool SimpleAction::perform()
{
    if (performFunction)
        performFunction();

    return true;
}

bool SimpleAction::undo()
{
    if (undoFunction)
        undoFunction();

    return true;
}

// Every action counts as one unit toward the undo manager's size limit.
int SimpleAction::getSizeInUnits()
{
    return 1;
}

// Returning null means actions are never merged, so each edit stays its own undo step.
juce::UndoableAction* SimpleAction::createCoalescedAction (juce::UndoableAction*)
{
    return nullptr;
}

namespace
{
using TreeApplier = bool (*) (const juce::ValueTree&, juce::RangedAudioParameter*);

// Writes the tree inside a change gesture of its own, unless one (a drag) is already open:
// then the write joins it and closing it is left to whoever opened it.
void applyInGesture (ParameterHandle& handle, TreeApplier applier, const juce::ValueTree& tree)
{
    const bool wasOpen = handle.gestureActive;
    auto* parameter = handle.parameter;

    if (! wasOpen && parameter != nullptr)
    {
        handle.gestureActive = true;
        parameter->beginChangeGesture();
    }

    applier (tree, parameter);

    // The flag is checked again so that the gesture is ended only while the handle still marks it
    // open.
    if (! wasOpen && parameter != nullptr && handle.gestureActive)
    {
        handle.gestureActive = false;
        parameter->endChangeGesture();
    }
}

// The handle is a pointer to member, so each perform or undo reaches the processor's live handle
// rather than one fixed when the action was made.
std::unique_ptr<juce::UndoableAction> makeParameterAction (PluginProcessor& processor, ParameterHandle PluginProcessor::*handle,
                                                           TreeApplier applier, juce::ValueTree before, juce::ValueTree after,
                                                           std::function<void()> postAction)
{
    // A raw pointer is captured, so the processor must outlive every action made here.
    auto* p = &processor;

    auto apply = [p, handle, applier, postAction] (const juce::ValueTree& tree)
    {
        applyInGesture (p->*handle, applier, tree);

        if (postAction)
            postAction();
    };

    // Perform applies the after tree and undo the before tree; postAction, when given, runs after
    // each of them.
    return std::make_unique<SimpleAction> ([apply, after] { apply (after); },
                                           [apply, before] { apply (before); });
}
} // namespace

std::unique_ptr<juce::UndoableAction> makeSpeedAction (PluginProcessor& processor, const juce::ValueTree& before,
                                                       const juce::ValueTree& after, std::function<void()> postAction)
{
    return makeParameterAction (processor, &PluginProcessor::speedHandle, applySpeedTree, before, after, std::move (postAction));
}

std::unique_ptr<juce::UndoableAction> makePitchAction (PluginProcessor& processor, const juce::ValueTree& before,
                                                       const juce::ValueTree& after, std::function<void()> postAction)
{
    return makeParameterAction (processor, &PluginProcessor::pitchHandle, applyPitchTree, before, after, std::move (postAction));
}

std::unique_ptr<juce::UndoableAction> makeStretchAction (PluginProcessor& processor, const juce::ValueTree& before,
                                                         const juce::ValueTree& after, std::function<void()> postAction)
{
    return makeParameterAction (processor, &PluginProcessor::stretchHandle, applyStretchTree, before, after, std::move (postAction));
}

std::unique_ptr<juce::UndoableAction> makeSpindownAction (PluginProcessor& processor, const juce::ValueTree& after)
{
    // The before state is built from the live parameter at this call, so the action must be made
    // before the spindown parameter changes.
    return makeParameterAction (processor, &PluginProcessor::spindownHandle, applySpindownTree,
                                makeSpindownTree (processor.spindownHandle), after, {});
}

std::unique_ptr<juce::UndoableAction> makeKeyAction (PluginProcessor& processor, const Model::Key& after)
{
    auto* p = &processor;
    const int newKey = after.originalKey.load();
    // The old key is taken now. If the model were already updated, undo would restore the new key.
    const int oldKey = processor.keyModel.originalKey.load();

    return std::make_unique<SimpleAction> ([p, newKey] { p->keyModel.originalKey.exchange (newKey); },
                                           [p, oldKey] { p->keyModel.originalKey.exchange (oldKey); });
}

std::unique_ptr<juce::UndoableAction> makeChopAction (PluginProcessor& processor, const Model::Chop& after)
{
    auto* p = &processor;
    const Model::Chop newChop (after);
    const Model::Chop oldChop (processor.chopModel);

    // The two fields are written one after the other with separate exchanges.
    const auto store = [p] (const Model::Chop& chop)
    {
        p->chopModel.chopLengthId.exchange (chop.chopLengthId.load());
        p->chopModel.chopSmoothMs.exchange (chop.chopSmoothMs.load());
    };

    return std::make_unique<SimpleAction> ([store, newChop] { store (newChop); },
                                           [store, oldChop] { store (oldChop); });
}

std::unique_ptr<juce::UndoableAction> makeReverbAction (PluginProcessor& processor, const Model::Reverb& after)
{
    auto* p = &processor;
    const Model::Reverb newReverb (after);
    // The old reverb settings are copied at creation time, as with the other model actions.
    const Model::Reverb oldReverb (processor.reverbModel);

    const auto store = [p] (const Model::Reverb& reverb)
    {
        p->reverbModel.useReverb.exchange (reverb.useReverb.load());
        p->reverbModel.reverbType.exchange (reverb.reverbType.load());
    };

    return std::make_unique<SimpleAction> ([store, newReverb] { store (newReverb); },
                                           [store, oldReverb] { store (oldReverb); });
}

std::unique_ptr<juce::UndoableAction> makePlaybackModeAction (PluginProcessor& processor, const Model::PlaybackMode& after)
{
    auto* p = &processor;
    const int newMode = after.playbackMode.load();
    // The current mode is read now and becomes the value that undo restores.
    const int oldMode = processor.playbackModeModel.playbackMode.load();

    return std::make_unique<SimpleAction> ([p, newMode] { p->playbackModeModel.playbackMode.exchange (newMode); },
                                           [p, oldMode] { p->playbackModeModel.playbackMode.exchange (oldMode); });
}
} // namespace UndoableStateCommand
