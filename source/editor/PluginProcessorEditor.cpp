/*
 * Implements the editor window and the controller that every GUI edit goes through. Speed, pitch
 * and stretch edits share one code path, driven by a ValueFamily table entry. Each entry names the
 * processor handle, the functions that build and apply a state tree, the clamp range, the undo
 * transaction name, the action factory and the editor member that holds the tree at drag start. A
 * direct set records one undoable action. A drag writes to the parameter on each step and records
 * a single action from its start snapshot when it ends. A 16 ms timer publishes the resulting and
 * current tempo to the processor and rebuilds the hovered control's help text; presets, key and
 * tempo texts, screenshots and links are handled alongside.
 */
#include "PluginProcessorEditor.h"

#include "LinkLauncher.h"
#include "PluginInterface.h"
#include "PluginProcessor.h"
#include "PresetManager.h"
#include "ProductTexts.h"
#include "RealtimeManager.h"
#include "StateTree.h"
#include "UndoableStateCommand.h"
#include "XErrorGuard.h"

#include <cmath>

namespace
{
// Returns the parameter's value in its own units by converting its normalised value back with
// convertFrom0to1; a handle without a parameter reads as 0.
float plainValue (const ParameterHandle& handle)
{
    if (handle.parameter == nullptr)
        return 0.0f;

    return handle.parameter->convertFrom0to1 (handle.parameter->getValue());
}

// Flags only a non-parameter state change, so the host is told the state changed without any
// parameter details.
juce::AudioProcessor::ChangeDetails nonParameterChange()
{
    return juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true);
}
} // namespace

//==============================================================================
struct PluginProcessorEditor::ValueFamily
{
    // Selects which of the processor's handles this family edits.
    ParameterHandle PluginProcessor::*handle;
    // Builds a state tree holding the handle's current value.
    juce::ValueTree (*makeTree) (const ParameterHandle&);
    // Writes a tree's value straight into the parameter with no undo entry; only drag steps use
    // it.
    bool (*applyTree) (const juce::ValueTree&, juce::RangedAudioParameter*);
    // The tree property that carries the value, read and written by every path below.
    const juce::Identifier* property;
    // Clamp range applied to every set and drag value before it reaches a tree.
    float minimum, maximum;
    const juce::String* transactionName;
    // Builds the undoable action from the before and after trees plus the callback made by
    // makePostAction.
    std::unique_ptr<juce::UndoableAction> (*makeAction) (PluginProcessor&, const juce::ValueTree&, const juce::ValueTree&,
                                                         std::function<void()>);
    // Passed to makePostAction, so the action reports latency while the host is stopped.
    bool reportsLatency;
    // Editor member that holds the tree captured by beginDrag, for endDrag to compare against.
    juce::ValueTree PluginProcessorEditor::*snapshot;
};

// Speed is in semitones, clamped to -12..0, and reports latency.
const PluginProcessorEditor::ValueFamily PluginProcessorEditor::speedFamily {
    &PluginProcessor::speedHandle, makeSpeedTree, applySpeedTree, &StateIds::speedSemitone, -12.0f, 0.0f,
    &UndoableStateCommand::TransactionName::speedChange, UndoableStateCommand::makeSpeedAction, true,
    &PluginProcessorEditor::speedDragSnapshot
};

// Pitch is in semitones, clamped to -12..12, and does not report latency.
const PluginProcessorEditor::ValueFamily PluginProcessorEditor::pitchFamily {
    &PluginProcessor::pitchHandle, makePitchTree, applyPitchTree, &StateIds::pitchSemitone, -12.0f, 12.0f,
    &UndoableStateCommand::TransactionName::pitchChange, UndoableStateCommand::makePitchAction, false,
    &PluginProcessorEditor::pitchDragSnapshot
};

// Stretch is a factor clamped to 0.5..1.0 and reports latency.
const PluginProcessorEditor::ValueFamily PluginProcessorEditor::stretchFamily {
    &PluginProcessor::stretchHandle, makeStretchTree, applyStretchTree, &StateIds::stretchFactor, 0.5f, 1.0f,
    &UndoableStateCommand::TransactionName::stretchChange, UndoableStateCommand::makeStretchAction, true,
    &PluginProcessorEditor::stretchDragSnapshot
};

// setTargetTempo compares its mode key against these two values; any other key is ignored.
const juce::String PluginProcessorEditor::targetTempoRedoSpeedKey ("redoSpeed");
const juce::String PluginProcessorEditor::targetTempoKeepPitchKey ("keepPitch");

//==============================================================================
PluginProcessorEditor::PluginProcessorEditor (PluginProcessor& owner)
    : juce::AudioProcessorEditor (owner), pluginProcessor (owner), linkLauncher (std::make_shared<LinkLauncher>())
{
    XErrorGuard::install();
    setOpaque (true);
    // The interface exists before applyScale runs, because the size change lays it out through
    // resized.
    pluginInterface = std::make_unique<PluginInterface> (*this);
    addAndMakeVisible (*pluginInterface);

    presetManager = std::make_unique<PresetManager> (getDataFolder(), PresetManager::getDefaultExtension());
    presetManager->installDefaultPresets (makeDefaultPresetEntries(), getPluginVersionText());

    // Sets the size from the requested scale; nothing is placed yet, so fitsOnDisplay checks the
    // primary display. setBounds only calls resized on a size change, so resized is also called
    // directly.
    applyScale();
    repaint();
    resized();
    // A 16 ms interval gives about 60 ticks a second.
    startTimer (timerIntervalMs);
}

PluginProcessorEditor::~PluginProcessorEditor()
{
    // The timer stops first, so no tick reads the processor during teardown.
    stopTimer();

    // Closes any gesture left open by a drag that never reached endDrag, so the host is not left
    // with a begin that has no matching end.
    for (auto* handle : { &pluginProcessor.speedHandle, &pluginProcessor.pitchHandle, &pluginProcessor.stretchHandle })
    {
        if (handle->parameter != nullptr && handle->gestureActive)
        {
            handle->gestureActive = false;
            handle->parameter->endChangeGesture();
        }
    }
}

void PluginProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (baseColour);
}

void PluginProcessorEditor::resized()
{
    // The interface covers the whole editor and maps its own design coordinates onto this size.
    if (pluginInterface != nullptr)
        pluginInterface->setBounds (0, 0, getWidth(), getHeight());
}

//==============================================================================
void PluginProcessorEditor::applyScale()
{
    // Scales at or below 1, or too large for the display, fall back to 1. For example, 1.5 on a
    // 1280 x 720 user area needs 80 + 669 = 749 pixels of height, so 1 is used.
    float scale = scalingManager.requestedScale;

    if (scale <= 1.0f || ! fitsOnDisplay (scale))
        scale = 1.0f;

    scalingManager.appliedScale = scale;
    // Sizes are truncated; at 1.5 the window is 1113 x 669.
    setBounds (getX(), getY(), (int) ((float) designWidth * scale), (int) ((float) designHeight * scale));
}

bool PluginProcessorEditor::fitsInUserArea (juce::Rectangle<int> userArea, float scale)
{
    // The margin is added to the scaled design size in each direction; both width and height must
    // fit.
    return (float) userArea.getWidth() >= (float) displayMargin + (float) designWidth * scale
        && (float) userArea.getHeight() >= (float) displayMargin + (float) designHeight * scale;
}

bool PluginProcessorEditor::fitsOnDisplay (float scale) const
{
    const auto screenBounds = localAreaToGlobal (getLocalBounds());
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;

    // Uses the display under the editor once it is placed and has an area, and the primary display
    // otherwise, for example during construction.
    if ((isOnDesktop() || getParentComponent() != nullptr) && screenBounds.getWidth() > 0 && screenBounds.getHeight() > 0)
        display = displays.getDisplayForRect (screenBounds, false);
    else
        display = displays.getPrimaryDisplay();

    // With no display found, any scale is treated as fitting.
    if (display == nullptr)
        return true;

    return fitsInUserArea (display->userArea, scale);
}

// The same rule as applyScale with no side effects, so the allowed scale can be compared with the
// applied one.
float PluginProcessorEditor::getEffectiveScale (float scale) const
{
    if (scale <= 1.0f || ! fitsOnDisplay (scale))
        return 1.0f;

    return scale;
}

void PluginProcessorEditor::parentHierarchyChanged()
{
    // The check runs at most once, and only after the editor has a parent or sits on the desktop.
    if (scaleChecked || ! (getParentComponent() != nullptr || isOnDesktop()))
        return;

    juce::Component::SafePointer<PluginProcessorEditor> safeThis (this);

    // The delayed check goes through a safe pointer, so an editor deleted within the delay is
    // skipped.
    juce::Timer::callAfterDelay (scaleCheckDelayMs, [safeThis]
    {
        auto* editor = safeThis.getComponent();

        if (editor == nullptr || ! editor->isShowing())
            return;

        const auto screenBounds = editor->localAreaToGlobal (editor->getLocalBounds());

        // An editor with no area yet leaves scaleChecked false, so a later hierarchy change can
        // try again.
        if (screenBounds.getWidth() < 1 || screenBounds.getHeight() < 1)
            return;

        editor->scaleChecked = true;

        // Rescales only when the scale allowed on this display differs from the applied one. For
        // example, 1.5 fell back to 1 on the primary display but fits on the display the editor
        // now sits on.
        if (! juce::approximatelyEqual (editor->getEffectiveScale (editor->scalingManager.requestedScale),
                                        editor->scalingManager.appliedScale))
            editor->applyScale();
    });
}

//==============================================================================
void PluginProcessorEditor::timerCallback()
{
    // During a spindown, the current tempo is the resulting tempo times the engine's spindown
    // rate, unless a rebuild is pending. For example, 120 BPM at rate 0.5 shows 60.
    const float resulting = pluginProcessor.computeResultingTempo();
    float current = resulting;

    if (isSpinningDown() && pluginProcessor.engine != nullptr && ! pluginProcessor.engine->isRebuildPending())
        current = resulting * pluginProcessor.engine->getSpindownRate();

    // exchange serves as the atomic store here; the previous value is discarded.
    pluginProcessor.resultingTempo.exchange (resulting);
    pluginProcessor.currentTempo.exchange (current);

    // The help source is called again on each tick, so its text follows the value it describes.
    if (infobarHelpSource != nullptr)
        infobarMessage = infobarHelpSource();
}

//==============================================================================
juce::String PluginProcessorEditor::makeScreenshotFileName (juce::Time time)
{
    // The date plus whole seconds since the epoch; two shots within the same second get the same
    // name.
    return "Screenshot " + time.formatted ("%Y-%m-%d") + " " + juce::String (time.toMilliseconds() / 1000) + ".png";
}

juce::File PluginProcessorEditor::getScreenshotFolder() const
{
    // A non-default override wins; otherwise the desktop is used, or the home folder when there is
    // no desktop directory.
    if (screenshotFolderOverride != juce::File())
        return screenshotFolderOverride;

    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);

    if (desktop.isDirectory())
        return desktop;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void PluginProcessorEditor::takeScreenshot (std::function<void (bool)> onDone)
{
    const auto target = getScreenshotFolder().getChildFile (makeScreenshotFileName (juce::Time::getCurrentTime()));

    // Drops the result when the editor has gone or no callback was given.
    auto report = [self = juce::Component::SafePointer<PluginProcessorEditor> (this), onDone = std::move (onDone)] (bool written)
    {
        if (self != nullptr && onDone != nullptr)
            onDone (written);
    };

    // Refused while earlier shots still wait, so repeated clicks cannot pile images up.
    if (getWidth() <= 0 || getHeight() <= 0 || screenshotWriter.isFull())
    {
        // Refusals are also reported asynchronously, so the callback never runs inside
        // takeScreenshot.
        juce::MessageManager::callAsync ([report] { report (false); });
        return;
    }

    // Renders at four times the desktop scale and at least 1x. At desktop scale 1.25, a 742-wide
    // editor gives a 3710-wide image.
    const float scale = juce::jmax (4.0f * getDesktopScaleFactor(), 1.0f);
    screenshotWriter.write (createComponentSnapshot (getLocalBounds(), true, scale), target, std::move (report));
}

//==============================================================================
void PluginProcessorEditor::bumpStateChangeCounter()
{
    // Uses a separate load and store. It is called once per undoable action, drag step, preset
    // load and preset save; the two toggles do not call it.
    pluginProcessor.stateChangeCounter.store (pluginProcessor.stateChangeCounter.load() + 1);
}

void PluginProcessorEditor::notifyStateChanged()
{
    // The serialised state is refreshed before the host is notified, so a host that reads the
    // state on notice gets the new one.
    pluginProcessor.refreshSerializedInternalState();
    pluginProcessor.updateHostDisplay (nonParameterChange());
}

void PluginProcessorEditor::performUndoableAction (std::unique_ptr<juce::UndoableAction> action, const juce::String& transactionName)
{
    // Each call opens its own transaction, so each call is one undo step; perform takes ownership
    // of the released action.
    undoManager.beginNewTransaction (transactionName);
    undoManager.perform (action.release());

    // The preset is marked dirty here but not in performUndoableActionInCurrentTransaction.
    if (! pluginProcessor.presetModel.isPresetDirty.load())
        pluginProcessor.presetModel.isPresetDirty.store (true);

    bumpStateChangeCounter();
    notifyStateChanged();
}

void PluginProcessorEditor::performUndoableActionInCurrentTransaction (std::unique_ptr<juce::UndoableAction> action)
{
    // Joins the open transaction, so one undo reverts it together with the action before it.
    // setTargetTempo relies on this, and its first call has already marked the preset dirty.
    undoManager.perform (action.release());
    bumpStateChangeCounter();
    notifyStateChanged();
}

void PluginProcessorEditor::setValue (const ValueFamily& family, float value, bool catchUp, bool newTransaction)
{
    const auto& handle = pluginProcessor.*(family.handle);

    // Both trees come from the handle before the action runs; after differs only in the clamped
    // property. For example, a speed of 3 becomes 0 and a pitch of -20 becomes -12.
    auto after = family.makeTree (handle);
    after.setProperty (*family.property, (double) juce::jlimit (family.minimum, family.maximum, value), nullptr);
    const auto before = family.makeTree (handle);

    auto action = family.makeAction (pluginProcessor, before, after, makePostAction (catchUp, family.reportsLatency));

    if (newTransaction)
        performUndoableAction (std::move (action), *family.transactionName);
    else
        performUndoableActionInCurrentTransaction (std::move (action));
}

void PluginProcessorEditor::setSpeedSemitones (float value, bool catchUp, bool newTransaction)
{
    setValue (speedFamily, value, catchUp, newTransaction);
}

void PluginProcessorEditor::setPitchSemitones (float value, bool catchUp, bool newTransaction)
{
    setValue (pitchFamily, value, catchUp, newTransaction);
}

void PluginProcessorEditor::setStretchFactor (float value, bool catchUp, bool newTransaction)
{
    setValue (stretchFamily, value, catchUp, newTransaction);
}

std::function<void()> PluginProcessorEditor::makePostAction (bool catchUp, bool reportLatency)
{
    // The callback handed to the actions does nothing once the editor is gone. catchUp raises the
    // processor's flag, and latency is reported only while the host is stopped.
    juce::Component::SafePointer<PluginProcessorEditor> safeThis (this);

    return [safeThis, catchUp, reportLatency]
    {
        auto* editor = safeThis.getComponent();

        if (editor == nullptr)
            return;

        if (catchUp)
            editor->pluginProcessor.catchUpRequested.store (true);

        if (reportLatency && ! editor->pluginProcessor.hostIsPlaying.load())
            editor->pluginProcessor.reportLatencyWhileStopped();
    };
}

// Speed and stretch report latency and pitch does not, matching the family flags.
std::function<void()> PluginProcessorEditor::makeSpeedPostAction (bool catchUp)   { return makePostAction (catchUp, true); }
std::function<void()> PluginProcessorEditor::makePitchPostAction (bool catchUp)   { return makePostAction (catchUp, false); }
std::function<void()> PluginProcessorEditor::makeStretchPostAction (bool catchUp) { return makePostAction (catchUp, true); }

//==============================================================================
void PluginProcessorEditor::beginDrag (const ValueFamily& family)
{
    auto& handle = pluginProcessor.*(family.handle);
    // Captures the value at drag start; the gesture is begun only once, even when beginDrag is
    // called twice.
    this->*(family.snapshot) = family.makeTree (handle);

    if (handle.parameter != nullptr && ! handle.gestureActive)
    {
        handle.gestureActive = true;
        handle.parameter->beginChangeGesture();
    }
}

// Each step writes the clamped value straight into the parameter and bumps the counter. It adds no
// undo entry, does not mark the preset dirty, does not notify the host of a state change and never
// requests a catch-up.
void PluginProcessorEditor::updateDrag (const ValueFamily& family, float value)
{
    auto& handle = pluginProcessor.*(family.handle);

    auto tree = family.makeTree (handle);
    tree.setProperty (*family.property, (double) juce::jlimit (family.minimum, family.maximum, value), nullptr);
    family.applyTree (tree, handle.parameter);
    makePostAction (false, family.reportsLatency)();
    bumpStateChangeCounter();
}

void PluginProcessorEditor::endDrag (const ValueFamily& family)
{
    auto& handle = pluginProcessor.*(family.handle);
    const auto& snapshot = this->*(family.snapshot);
    const auto current = family.makeTree (handle);

    // A missing property reads as 0.
    const auto start = (float) (double) snapshot.getProperty (*family.property, 0.0);
    const auto end = (float) (double) current.getProperty (*family.property, 0.0);

    // One undo step covers the whole drag, from snapshot to current; an unchanged value records
    // nothing. The gesture is closed either way.
    if (start != end || std::isnan (start) || std::isnan (end))
        performUndoableAction (family.makeAction (pluginProcessor, snapshot, current, makePostAction (false, family.reportsLatency)),
                               *family.transactionName);

    if (handle.parameter != nullptr && handle.gestureActive)
    {
        handle.gestureActive = false;
        handle.parameter->endChangeGesture();
    }
}

void PluginProcessorEditor::beginSpeedDrag()               { beginDrag (speedFamily); }
void PluginProcessorEditor::updateSpeedDrag (float value)  { updateDrag (speedFamily, value); }
void PluginProcessorEditor::endSpeedDrag()                 { endDrag (speedFamily); }
void PluginProcessorEditor::beginPitchDrag()               { beginDrag (pitchFamily); }
void PluginProcessorEditor::updatePitchDrag (float value)  { updateDrag (pitchFamily, value); }
void PluginProcessorEditor::endPitchDrag()                 { endDrag (pitchFamily); }
void PluginProcessorEditor::beginStretchDrag()             { beginDrag (stretchFamily); }
void PluginProcessorEditor::updateStretchDrag (float value) { updateDrag (stretchFamily, value); }
void PluginProcessorEditor::endStretchDrag()               { endDrag (stretchFamily); }

//==============================================================================
bool PluginProcessorEditor::isSpinningDown() const
{
    const auto* parameter = pluginProcessor.spindownHandle.parameter;
    // The spindown counts as on at a normalised value of 0.5 or more.
    return parameter != nullptr && parameter->getValue() >= 0.5f;
}

void PluginProcessorEditor::setPlaybackMode (int mode)
{
    // Only modes 1, 4 and 5 are accepted, and only when they differ from the current mode;
    // anything else is ignored.
    if ((mode != 1 && mode != 4 && mode != 5) || mode == pluginProcessor.playbackModeModel.playbackMode.load())
        return;

    Model::PlaybackMode record;
    record.playbackMode.store (mode);
    performUndoableAction (UndoableStateCommand::makePlaybackModeAction (pluginProcessor, record),
                           UndoableStateCommand::TransactionName::playbackModeChange);
}

void PluginProcessorEditor::toggleGainStage()
{
    // The toggles copy the model, flip one flag and assign it back. They add no undo entry, do not
    // mark the preset dirty and do not bump the counter.
    Model::ProcessingEffects record (pluginProcessor.processingEffectsModel);
    record.disableGainReduction.store (! record.disableGainReduction.load());
    pluginProcessor.processingEffectsModel = record;
    notifyStateChanged();
}

void PluginProcessorEditor::toggleLimiter()
{
    Model::ProcessingEffects record (pluginProcessor.processingEffectsModel);
    record.disableLimiter.store (! record.disableLimiter.load());
    pluginProcessor.processingEffectsModel = record;
    notifyStateChanged();

    // Switching the limiter also reports latency while the host is stopped.
    if (! pluginProcessor.hostIsPlaying.load())
        pluginProcessor.reportLatencyWhileStopped();
}

void PluginProcessorEditor::setTargetTempo (float bpm, const juce::String& modeKey)
{
    const bool redoSpeed = modeKey == targetTempoRedoSpeedKey;
    const bool keepPitch = modeKey == targetTempoKeepPitchKey;

    if ((! redoSpeed && ! keepPitch) || isSpinningDown())
        return;

    const float tempo = pluginProcessor.originalTempoModel.originalTempo.load();

    // A tempo that is not a positive number has no speed; such a request changes nothing.
    if (! std::isfinite (bpm) || bpm <= 0.0f || ! std::isfinite (tempo))
        return;

    // In mode 5 the stretch factor is bpm / tempo, clamped by setValue to 0.5..1. For example, 100
    // / 120 gives 0.833, and 130 / 120 gives 1.
    if (pluginProcessor.playbackModeModel.playbackMode.load() == 5)
    {
        if (tempo <= 0.0f)
            return;

        const float ratio = bpm / tempo;

        if (redoSpeed)
        {
            // Resets the pitch in a new transaction and joins the stretch to it, so one undo
            // reverts both.
            setPitchSemitones (0.0f, false, true);
            setStretchFactor (ratio, true, false);
        }
        else
        {
            setStretchFactor (ratio, true, true);
        }

        return;
    }

    // Speed in semitones: tempo 120 at 60 BPM gives -12 * log2 (2) = -12, and 90 BPM gives about
    // -4.98.
    const float speed = -12.0f * std::log2 (tempo / bpm);

    if (redoSpeed)
    {
        setPitchSemitones (0.0f, false, true);
        setSpeedSemitones (speed, true, false);
        return;
    }

    const float startSpeed = plainValue (pluginProcessor.speedHandle);
    const float startPitch = plainValue (pluginProcessor.pitchHandle);
    // The speed is clamped here so that the pitch compensation uses the speed actually set.
    const float newSpeed = juce::jlimit (-12.0f, 0.0f, speed);
    setSpeedSemitones (newSpeed, true, true);
    // Keeps the heard pitch: a start speed of -2 with pitch 0, moved to -5, sets the pitch to 3 in
    // the same transaction. setValue then clamps it to -12..12.
    setPitchSemitones (startSpeed - newSpeed + startPitch, false, false);
}

//==============================================================================
juce::Result PluginProcessorEditor::loadPreset (const juce::String& name)
{
    // Refused without an info bar message.
    if (isSpinningDown())
        return juce::Result::fail ("Presets cannot be loaded during a spindown.");

    juce::ValueTree tree;
    auto result = presetManager != nullptr ? presetManager->loadPreset (name, tree)
                                           : juce::Result::fail ("No presets are available.");

    if (result.failed())
    {
        setInfobarMessage ("The preset could not be loaded: " + result.getErrorMessage());
        return result;
    }

    pluginProcessor.applyPresetState (tree);
    // The history is cleared after applying the preset, so no undo step crosses the load.
    undoManager.clearUndoHistory();
    bumpStateChangeCounter();
    return result;
}

juce::Result PluginProcessorEditor::savePreset (const juce::String& name)
{
    // The name is sanitised, then made unique by the preset manager before writing. A missing
    // manager also returns the empty-name message.
    auto presetName = PresetManager::sanitisePresetName (name);

    if (presetName.isEmpty() || presetManager == nullptr)
        return juce::Result::fail ("The preset name is empty.");

    presetName = presetManager->makeUniquePresetName (presetName);

    const auto state = PresetManager::makeUserPresetState (pluginProcessor.createStateTree(), presetName);
    const auto result = presetManager->savePreset (presetName, state, userPresetLocation);

    if (result.failed())
    {
        setInfobarMessage ("The preset could not be saved: " + result.getErrorMessage());
        return result;
    }

    Model::Preset record;
    record.isPresetDirty.store (false);
    record.presetName = presetName;
    pluginProcessor.presetModel = record;
    notifyStateChanged();

    undoManager.clearUndoHistory();
    bumpStateChangeCounter();
    return result;
}

//==============================================================================
juce::String PluginProcessorEditor::getKeyName (int keyIndex)
{
    static const char* const names[] { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };
    // Negative indices wrap: -1 maps to 11, "B", and 13 maps to 1, "C#".
    return names[((keyIndex % 12) + 12) % 12];
}

juce::String PluginProcessorEditor::formatKeyName (int keyIndex, float semitoneShift, float pitchShift)
{
    const float total = semitoneShift + pitchShift;

    // The 1e6 bound keeps the int cast below in range.
    if (! std::isfinite (total) || std::abs (total) > 1.0e6f)
        return {};

    // The total is truncated toward zero, so fraction lies in (-1, 1) and picks a neighbour or a
    // pair. For C, 2.5 gives "D / Eb", -0.5 gives "B / C" and -0.9 gives "B".
    const int whole = (int) total;
    const float fraction = total - (float) whole;

    // Any stored index is reduced first, so the sum stays far from the int limits.
    const int base = ((keyIndex % 12) + 12) % 12 + whole;

    if (fraction < -0.75f)
        return getKeyName (base - 1);

    if (fraction <= -0.25f)
        return getKeyName (base - 1) + " / " + getKeyName (base);

    if (fraction < 0.25f)
        return getKeyName (base);

    if (fraction <= 0.75f)
        return getKeyName (base) + " / " + getKeyName (base + 1);

    return getKeyName (base + 1);
}

juce::String PluginProcessorEditor::getResultingKeyText() const
{
    const int key = pluginProcessor.keyModel.originalKey.load();
    const float pitch = plainValue (pluginProcessor.pitchHandle);
    // In mode 5 the speed does not shift the key; only the pitch does.
    float shift = pluginProcessor.playbackModeModel.playbackMode.load() == 5 ? 0.0f : plainValue (pluginProcessor.speedHandle);

    if (isSpinningDown() && pluginProcessor.engine != nullptr && ! pluginProcessor.engine->isRebuildPending())
    {
        const auto& engine = *pluginProcessor.engine;

        if (engine.getSpindownEngineInUse() == 1)
        {
            const float rate = engine.getStftRate();
            const float maximum = RealtimeManager::getStftMaximumTimeFactor();
            // The STFT spindown lowers the key by 12 * log2 of its time factor: rate 1 adds 0, and
            // rate 0 adds -12 * log2 (maximum).
            shift += 12.0f * std::log2 (1.0f / ((1.0f - rate) * (maximum - 1.0f) + 1.0f));
        }
        else
        {
            const float rate = engine.getVarispeedRate();
            // Varispeed adds 12 * log2 (rate), floored at -48. For example, rate 0.5 adds -12, and
            // a rate at or below 0 gives -48.
            shift += rate <= 0.0f ? -48.0f : juce::jmax (12.0f * std::log2 (rate), -48.0f);
        }
    }

    return formatKeyName (key, shift, pitch);
}

juce::String PluginProcessorEditor::getPlaybackDescription() const
{
    const float tempo = pluginProcessor.originalTempoModel.originalTempo.load();

    // Empty while the host is stopped or the tempo is not positive; a NaN tempo also fails the
    // test.
    if (! pluginProcessor.hostIsPlaying.load() || ! (tempo > 0.0f))
        return {};

    const float resulting = pluginProcessor.resultingTempo.load();
    const float pitch = plainValue (pluginProcessor.pitchHandle);

    // For example, tempo 120 with resulting 90 reads "0.75x", with tempo 90.00 BPM; a pitch of 0
    // reads "up".
    return "The current playback speed is " + juce::String (resulting / tempo, 2) + "x, with tempo "
         + juce::String (resulting, 2) + " BPM, pitched " + (pitch >= 0.0f ? "up" : "down") + " "
         + juce::String (std::abs (pitch), 2) + " semitones.";
}

void PluginProcessorEditor::setInfobarMessage (const juce::String& text)
{
    // A fixed text drops the help source, so the next tick cannot overwrite it.
    infobarHelpSource = nullptr;
    infobarMessage = text;
}

void PluginProcessorEditor::clearInfobarMessage()
{
    infobarHelpSource = nullptr;
    infobarMessage = {};
}

void PluginProcessorEditor::setInfobarHelp (std::function<juce::String()> source)
{
    // The source is called at once, so its text shows before the next tick; a null source clears
    // the message.
    infobarMessage = source != nullptr ? source() : juce::String();
    infobarHelpSource = std::move (source);
}

juce::URL PluginProcessorEditor::makeLinkUrl (const juce::String& value)
{
    // Tags the product address with source, medium and the given content value as query
    // parameters.
    return juce::URL (ProductTexts::getProductAddress())
        .withParameter ("utm_source", "plugin")
        .withParameter ("utm_medium", "infobar")
        .withParameter ("utm_content", value);
}

bool PluginProcessorEditor::openLinkInBrowser (const juce::String& value)
{
    return openWebAddress (makeLinkUrl (value).toString (true));
}

bool PluginProcessorEditor::openWebAddress (const juce::String& address)
{
    // An empty address or a missing launcher returns false without launching anything.
    return address.isNotEmpty() && linkLauncher != nullptr && linkLauncher->open (address);
}

bool PluginProcessorEditor::openDataFolder()
{
    const auto folder = getDataFolder();

    // A folder with no path, one that is not a directory, or a missing launcher returns false.
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory() || linkLauncher == nullptr)
        return false;

    return linkLauncher->openFolder (folder, { folder });
}
