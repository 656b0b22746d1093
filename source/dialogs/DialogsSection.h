#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

#include "QLCopyrightDialog.h"
#include "QLManualChopPitchEditDialog.h"
#include "QLManualChopSpeedEditDialog.h"
#include "QLManualPitchEditDialog.h"
#include "QLManualSpeedEditDialog.h"
#include "QLManualStretchEditDialog.h"
#include "QLSavePresetDialog.h"
#include "QLTempoTargetDialog.h"

class PluginProcessor;
class PluginProcessorEditor;

// Invisible host of the modal dialogs. Polls the processor's request flags: a rising flag
// opens its dialog as an always-on-top desktop window centred on the editor, a falling flag
// closes and deletes it. The dialogs' buttons run the editor's operation and clear the flag;
// they never close a dialog themselves. The section is the only owner of its dialogs.
class DialogsSection : public juce::Component,
                       private juce::Timer
{
public:
    explicit DialogsSection (PluginProcessorEditor& editor);
    ~DialogsSection() override;

    static inline const juce::Rectangle<int> designBounds { 0, 0, 1, 1 };
    static constexpr int timerIntervalMs = 16;

    // Longest preset name handed on, in characters and in UTF-8 bytes, so that the file name
    // with a number and the extension stays within common file-system limits.
    static constexpr int maxPresetNameCharacters = 100;
    static constexpr int maxPresetNameBytes = 200;
    static juce::String limitPresetNameLength (const juce::String& name);

    // The stretch dialog's prompt, built from the stretch range.
    static juce::String getStretchPrompt();

    // In the order updateDialogs visits them.
    enum Request
    {
        tempoTarget,
        copyright,
        savePreset,
        manualSpeed,
        manualPitch,
        manualChopSpeed,
        manualChopPitch,
        manualStretch,
        numRequests
    };

    static std::atomic<bool>& getRequestFlag (PluginProcessor& processor, Request request);

    // The open dialog of a request, or null.
    QLDialogWindow* getDialog (Request request) const;

private:
    void timerCallback() override;
    void updateDialogs();
    void closeDialog (Request request);
    void showDialog (Request request);

    template <typename Dialog, typename Configure>
    void show (std::unique_ptr<Dialog>& slot, const juce::String& title, const juce::String& prompt, Configure&& configure);

    void showCopyrightDialog();
    void showSavePresetDialog();
    void showTempoTargetDialog();
    void showManualSpeedEditDialog();
    void showManualPitchEditDialog();
    void showManualChopSpeedEditDialog();
    void showManualChopPitchEditDialog();
    void showManualStretchEditDialog();

    // Clears a request flag from a dialog callback, if this section still exists.
    static void clearFlag (juce::Component::SafePointer<DialogsSection> section, Request request);

    PluginProcessorEditor& editor;
    std::unique_ptr<QLTempoTargetDialog> tempoTargetDialog;
    std::unique_ptr<QLCopyrightDialog> copyrightDialog;
    std::unique_ptr<QLSavePresetDialog> savePresetDialog;
    std::unique_ptr<QLManualSpeedEditDialog> manualSpeedEditDialog;
    std::unique_ptr<QLManualPitchEditDialog> manualPitchEditDialog;
    std::unique_ptr<QLManualChopSpeedEditDialog> manualChopSpeedEditDialog;
    std::unique_ptr<QLManualChopPitchEditDialog> manualChopPitchEditDialog;
    std::unique_ptr<QLManualStretchEditDialog> manualStretchEditDialog;
    std::array<bool, numRequests> requestFlags {};
    std::array<bool, numRequests> appliedFlags {};
    int lastStateChangeCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogsSection)
};
