#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

#include "Model.h"

class PluginProcessor;

// Undoable edits of the processor's state. Parameter edits apply state sub-trees inside a
// host change gesture; model edits are atomic stores into the processor's records.
namespace UndoableStateCommand
{
// Transaction names the editor records the actions under.
namespace TransactionName
{
inline const juce::String speedChange { "Speed Change" };
inline const juce::String pitchChange { "Pitch Change" };
inline const juce::String stretchChange { "Stretch Change" };
inline const juce::String playbackModeChange { "Playback Mode Change" };
inline const juce::String spindownStart { "Spindown Start" };
inline const juce::String spindownCancel { "Spindown Cancel" };
inline const juce::String reverbChange { "Reverb Change" };
inline const juce::String keyChange { "Key Change" };
inline const juce::String chopLengthChange { "Chop Length Change" };
inline const juce::String chopSmoothChange { "Chop Smooth Change" };
} // namespace TransactionName

class SimpleAction : public juce::UndoableAction
{
public:
    SimpleAction (std::function<void()> perform, std::function<void()> undo);
    ~SimpleAction() override;

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override;

    std::function<void()> performFunction;
    std::function<void()> undoFunction;
};

// perform applies after, undo applies before; the post action runs after both.
std::unique_ptr<juce::UndoableAction> makeSpeedAction (PluginProcessor& processor, const juce::ValueTree& before,
                                                       const juce::ValueTree& after, std::function<void()> postAction);
std::unique_ptr<juce::UndoableAction> makePitchAction (PluginProcessor& processor, const juce::ValueTree& before,
                                                       const juce::ValueTree& after, std::function<void()> postAction);
std::unique_ptr<juce::UndoableAction> makeStretchAction (PluginProcessor& processor, const juce::ValueTree& before,
                                                         const juce::ValueTree& after, std::function<void()> postAction);

// undo restores the spin-down state found when the action is made.
std::unique_ptr<juce::UndoableAction> makeSpindownAction (PluginProcessor& processor, const juce::ValueTree& after);

// undo restores the record's values found in the processor when the action is made.
std::unique_ptr<juce::UndoableAction> makeKeyAction (PluginProcessor& processor, const Model::Key& after);
std::unique_ptr<juce::UndoableAction> makeChopAction (PluginProcessor& processor, const Model::Chop& after);
std::unique_ptr<juce::UndoableAction> makeReverbAction (PluginProcessor& processor, const Model::Reverb& after);
std::unique_ptr<juce::UndoableAction> makePlaybackModeAction (PluginProcessor& processor, const Model::PlaybackMode& after);
} // namespace UndoableStateCommand
