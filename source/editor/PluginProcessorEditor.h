#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

#include "ScalingManager.h"
#include "ScreenshotWriter.h"

class LinkLauncher;
class PluginProcessor;
class PluginInterface;
class PresetManager;
struct ParameterHandle;

// The plug-in window and the controller every GUI edit goes through. Edits are clamped,
// recorded as undoable actions under a transaction name, mark the preset dirty, bump the
// processor's state counter, refresh the serialised state and notify the host.
// Message thread only.
class PluginProcessorEditor : public juce::AudioProcessorEditor,
                              private juce::Timer
{
public:
    explicit PluginProcessorEditor (PluginProcessor& owner);
    ~PluginProcessorEditor() override;

    void parentHierarchyChanged() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    //==============================================================================
    // Window and scale.
    static constexpr int designWidth = 742;
    static constexpr int designHeight = 446;
    static constexpr float largeScale = 1.5f;
    static constexpr int displayMargin = 80;
    static constexpr int scaleCheckDelayMs = 300;
    static constexpr int timerIntervalMs = 16;

    // Fill under the interface: the info bar stops one design row short of the bottom edge.
    static inline const juce::Colour baseColour { 0xff1f1f1f };

    void applyScale();
    bool fitsOnDisplay (float scale) const;
    float getEffectiveScale (float scale) const;
    float getAppliedScale() const noexcept { return scalingManager.appliedScale; }

    // Whether a window of the design size at this scale, plus the margin, fits in a user area.
    static bool fitsInUserArea (juce::Rectangle<int> userArea, float scale);

    // Renders the editor now and writes it as a PNG into the screenshot folder in the background.
    // onDone (true when the whole file was written) runs later on the message thread, and not at
    // all once this editor has gone. Refused (false) while earlier shots still wait.
    void takeScreenshot (std::function<void (bool written)> onDone);
    juce::File getScreenshotFolder() const;
    static juce::String makeScreenshotFileName (juce::Time time);

    //==============================================================================
    // Undoable edits.
    void performUndoableAction (std::unique_ptr<juce::UndoableAction> action, const juce::String& transactionName);
    void performUndoableActionInCurrentTransaction (std::unique_ptr<juce::UndoableAction> action);

    void setSpeedSemitones (float value, bool catchUp, bool newTransaction);
    void setPitchSemitones (float value, bool catchUp, bool newTransaction);
    void setStretchFactor (float value, bool catchUp, bool newTransaction);

    void beginSpeedDrag();
    void updateSpeedDrag (float value);
    void endSpeedDrag();
    void beginPitchDrag();
    void updatePitchDrag (float value);
    void endPitchDrag();
    void beginStretchDrag();
    void updateStretchDrag (float value);
    void endStretchDrag();

    std::function<void()> makeSpeedPostAction (bool catchUp);
    std::function<void()> makePitchPostAction (bool catchUp);
    std::function<void()> makeStretchPostAction (bool catchUp);

    void setPlaybackMode (int mode);
    void toggleGainStage();
    void toggleLimiter();

    // Mode keys of the target tempo: new speed with the pitch reset, or new tempo keeping the pitch.
    static const juce::String targetTempoRedoSpeedKey;
    static const juce::String targetTempoKeepPitchKey;
    void setTargetTempo (float bpm, const juce::String& modeKey);

    // Applies the named preset and clears the history. A preset that cannot be read leaves the
    // state and the history as they were and shows its reason in the info bar. Ignored while
    // spinning down.
    juce::Result loadPreset (const juce::String& name);
    // The new name and the clean mark are stored only when the file was written; a failure
    // leaves the state and the history as they were and shows its reason in the info bar.
    juce::Result savePreset (const juce::String& name);

    //==============================================================================
    // Texts.
    // The note name of a key index, reduced modulo 12.
    static juce::String getKeyName (int keyIndex);
    static juce::String formatKeyName (int keyIndex, float semitoneShift, float pitchShift);
    juce::String getResultingKeyText() const;
    juce::String getPlaybackDescription() const;

    void setInfobarMessage (const juce::String& text);
    void clearInfobarMessage();

    // A hovered control's help text: shown now and built again on every tick for as long as no
    // other text replaces it, so that it follows the value it describes (after an undo or a
    // host change). The source must return an empty text once its control is gone.
    void setInfobarHelp (std::function<juce::String()> source);
    const juce::String& getInfobarMessage() const noexcept { return infobarMessage; }

    // The product page, tagged with where the link was clicked.
    static juce::URL makeLinkUrl (const juce::String& value);
    bool openLinkInBrowser (const juce::String& value);

    // Opens a web address through the launcher; false when it was refused or not started.
    bool openWebAddress (const juce::String& address);

    // Shows the data folder (with the preset folders) in the file browser, when it exists.
    bool openDataFolder();

    bool isSpinningDown() const;

    //==============================================================================
    PluginProcessor& pluginProcessor;
    ScalingManager scalingManager;
    bool scaleChecked = false;
    std::unique_ptr<PluginInterface> pluginInterface;
    juce::UndoManager undoManager;
    std::unique_ptr<PresetManager> presetManager;
    juce::String infobarMessage;
    std::function<juce::String()> infobarHelpSource;
    juce::ValueTree speedDragSnapshot, pitchDragSnapshot, stretchDragSnapshot;

    // Where screenshots go instead of the desktop when set (tests).
    juce::File screenshotFolderOverride;

    // Opens every link and folder; tests put a recording one in its place.
    std::shared_ptr<LinkLauncher> linkLauncher;

    ScreenshotWriter screenshotWriter;

private:
    struct ValueFamily;
    static const ValueFamily speedFamily, pitchFamily, stretchFamily;

    void timerCallback() override;
    void setValue (const ValueFamily& family, float value, bool catchUp, bool newTransaction);
    void beginDrag (const ValueFamily& family);
    void updateDrag (const ValueFamily& family, float value);
    void endDrag (const ValueFamily& family);
    std::function<void()> makePostAction (bool catchUp, bool reportLatency);
    void bumpStateChangeCounter();
    void notifyStateChanged();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessorEditor)
};
