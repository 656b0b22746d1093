/*
 * Turns the processor's atomic request flags into modal dialog windows. A 16 ms timer snapshots
 * each flag into requestFlags and watches stateChangeCounter; on any change, updateDialogs
 * compares requestFlags with appliedFlags. It opens a dialog for each rising flag and closes one
 * for each falling flag. Each show method builds its dialog through the show template and wires
 * its buttons to run the editor's operation and then lower the flag with clearFlag. The window
 * itself is therefore deleted on a later tick. Callbacks hold SafePointers, so one that fires
 * after the section is gone does nothing.
 */
#include "DialogsSection.h"

#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"

#include <cmath>

namespace
{
// getValue is normalised 0 to 1, and convertFrom0to1 maps it back to the parameter's own range; a
// handle without a parameter reads as 0.
float plainValue (const ParameterHandle& handle)
{
    if (handle.parameter == nullptr)
        return 0.0f;

    return handle.parameter->convertFrom0to1 (handle.parameter->getValue());
}

// The top-left corner, in the dialog's own scaled units, that centres a dialog of this size
// on the editor and keeps it on the editor's display.
juce::Point<int> centredPosition (const juce::Component& editorComponent, juce::Rectangle<int> dialogSize, float scale)
{
    // Worked through with scale 1.5: a 300 by 200 dialog takes 450 by 300 on screen. Centred on an
    // editor whose centre is (500, 400), it starts at (275, 250). That point is then kept 12
    // pixels inside the display's user area and divided back by 1.5 to (183, 167).
    const auto editorArea = editorComponent.getScreenBounds();
    const auto size = (dialogSize.toFloat() * scale).getSmallestIntegerContainer();
    auto area = size.withCentre (editorArea.getCentre());

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (editorArea))
    {
        const auto limits = display->userArea.reduced (12);
        // The jmax keeps each upper bound at or above the lower one, so a dialog larger than the
        // display is pinned to the top-left limit.
        area = area.withPosition (juce::jlimit (limits.getX(), juce::jmax (limits.getX(), limits.getRight() - area.getWidth()), area.getX()),
                                  juce::jlimit (limits.getY(), juce::jmax (limits.getY(), limits.getBottom() - area.getHeight()), area.getY()));
    }

    return (area.getPosition().toFloat() / scale).roundToInt();
}
} // namespace

DialogsSection::DialogsSection (PluginProcessorEditor& owner)
    : editor (owner)
{
    // Clicks pass through this component and its children; at 1 by 1 it only hosts the timer and
    // the dialogs.
    setInterceptsMouseClicks (false, false);
    requestFlags.fill (false);
    appliedFlags.fill (false);
    lastStateChangeCount = 0;
    setSize (designBounds.getWidth(), designBounds.getHeight());
    // The first tick opens any dialog whose flag is already set, since appliedFlags starts all
    // false.
    startTimer (timerIntervalMs);
}

DialogsSection::~DialogsSection()
{
    // The timer stops first, so no tick can reopen a dialog while the slots are being emptied.
    stopTimer();

    for (int i = 0; i < numRequests; ++i)
        closeDialog ((Request) i);
}

//==============================================================================
std::atomic<bool>& DialogsSection::getRequestFlag (PluginProcessor& processor, Request request)
{
    // manualStretch falls through to the return after the switch, which keeps every path returning
    // a reference.
    switch (request)
    {
        case tempoTarget:     return processor.tempoTargetDialogRequested;
        case copyright:       return processor.copyrightDialogRequested;
        case savePreset:      return processor.savePresetDialogRequested;
        case manualSpeed:     return processor.manualSpeedEditDialogRequested;
        case manualPitch:     return processor.manualPitchEditDialogRequested;
        case manualChopSpeed: return processor.manualChopSpeedEditDialogRequested;
        case manualChopPitch: return processor.manualChopPitchEditDialogRequested;
        case manualStretch:
        case numRequests:     break;
    }

    return processor.manualStretchEditDialogRequested;
}

QLDialogWindow* DialogsSection::getDialog (Request request) const
{
    switch (request)
    {
        case tempoTarget:     return tempoTargetDialog.get();
        case copyright:       return copyrightDialog.get();
        case savePreset:      return savePresetDialog.get();
        case manualSpeed:     return manualSpeedEditDialog.get();
        case manualPitch:     return manualPitchEditDialog.get();
        case manualChopSpeed: return manualChopSpeedEditDialog.get();
        case manualChopPitch: return manualChopPitchEditDialog.get();
        case manualStretch:   return manualStretchEditDialog.get();
        case numRequests:     break;
    }

    return nullptr;
}

juce::String DialogsSection::limitPresetNameLength (const juce::String& name)
{
    // Leading spaces go first, then the name is cut to 100 characters. Characters are then dropped
    // from the end until the UTF-8 form fits 200 bytes: 100 three-byte characters (300 bytes)
    // shrink to 66 characters (198 bytes). Trailing spaces are kept.
    auto limited = name.trimStart();

    if (limited.length() > maxPresetNameCharacters)
        limited = limited.substring (0, maxPresetNameCharacters);

    while (limited.getNumBytesAsUTF8() > (size_t) maxPresetNameBytes)
        limited = limited.dropLastCharacters (1);

    return limited;
}

juce::String DialogsSection::getStretchPrompt()
{
    // With exponents -1 and 0 this reads "from 0.50 to 1.00", each bound printed with two
    // decimals.
    return "Specify the desired stretch factor, from " + juce::String (std::pow (2.0, -1.0), 2) + " to "
         + juce::String (std::pow (2.0, 0.0), 2) + ".";
}

//==============================================================================
void DialogsSection::timerCallback()
{
    auto& processor = editor.pluginProcessor;
    bool changed = false;

    for (int i = 0; i < numRequests; ++i)
    {
        // Only the snapshot is updated here; dialogs change solely in updateDialogs.
        const bool flag = getRequestFlag (processor, (Request) i).load();

        if (flag != requestFlags[(size_t) i])
        {
            requestFlags[(size_t) i] = flag;
            changed = true;
        }
    }

    const int count = processor.stateChangeCounter.load();

    // A counter change triggers updateDialogs even with no flag moved, but it acts only where
    // requestFlags differ from appliedFlags, so nothing opens or closes then.
    if (count != lastStateChangeCount)
    {
        lastStateChangeCount = count;
        changed = true;
    }

    if (changed)
        updateDialogs();
}

void DialogsSection::updateDialogs()
{
    juce::Component::SafePointer<DialogsSection> self (this);

    // Opening or closing a dialog runs other components' code, so the loop stops if this section
    // has been deleted meanwhile.
    for (int i = 0; i < numRequests && self != nullptr; ++i)
    {
        const auto index = (size_t) i;
        const bool previous = appliedFlags[index];
        // appliedFlags is written before the dialog is opened or closed, so a nested updateDialogs
        // treats the request as already handled.
        appliedFlags[index] = requestFlags[index];

        if (previous == appliedFlags[index])
            continue;

        if (appliedFlags[index])
            showDialog ((Request) i);
        else
            closeDialog ((Request) i);
    }
}

void DialogsSection::closeDialog (Request request)
{
    // An empty slot is ignored, so closing twice or closing a request never opened does nothing;
    // the modal state ends before deletion.
    auto close = [] (auto& slot)
    {
        if (slot == nullptr)
            return;

        slot->exitModalState (0);
        slot.reset();
    };

    switch (request)
    {
        case tempoTarget:     close (tempoTargetDialog); break;
        case copyright:       close (copyrightDialog); break;
        case savePreset:      close (savePresetDialog); break;
        case manualSpeed:     close (manualSpeedEditDialog); break;
        case manualPitch:     close (manualPitchEditDialog); break;
        case manualChopSpeed: close (manualChopSpeedEditDialog); break;
        case manualChopPitch: close (manualChopPitchEditDialog); break;
        case manualStretch:   close (manualStretchEditDialog); break;
        case numRequests:     break;
    }
}

void DialogsSection::showDialog (Request request)
{
    switch (request)
    {
        case tempoTarget:     showTempoTargetDialog(); break;
        case copyright:       showCopyrightDialog(); break;
        case savePreset:      showSavePresetDialog(); break;
        case manualSpeed:     showManualSpeedEditDialog(); break;
        case manualPitch:     showManualPitchEditDialog(); break;
        case manualChopSpeed: showManualChopSpeedEditDialog(); break;
        case manualChopPitch: showManualChopPitchEditDialog(); break;
        case manualStretch:   showManualStretchEditDialog(); break;
        case numRequests:     break;
    }
}

void DialogsSection::clearFlag (juce::Component::SafePointer<DialogsSection> section, Request request)
{
    // Only the processor's flag is lowered; the timer sees the fall on a later tick and closes the
    // dialog, so no dialog is deleted from inside its own button callback.
    if (section != nullptr)
        getRequestFlag (section->editor.pluginProcessor, request).exchange (false);
}

//==============================================================================
template <typename Dialog, typename Configure>
void DialogsSection::show (std::unique_ptr<Dialog>& slot, const juce::String& title, const juce::String& prompt,
                           Configure&& configure)
{
    // The editor passed to the constructor may be null without an AudioProcessorEditor ancestor;
    // positioning below is then skipped too.
    auto* editorComponent = findParentComponentOfClass<juce::AudioProcessorEditor>();

    // The old dialog in the slot is deleted before its replacement is created.
    slot.reset();
    slot = std::make_unique<Dialog> (title, prompt, editorComponent);
    auto& dialog = *slot;

    dialog.setOpaque (false);
    // configure runs before createComponents, so callbacks and starting values are set before the
    // components are built; the scale is read from the editor at each opening.
    configure (dialog);
    dialog.scale = editor.getAppliedScale();
    dialog.setEscapeKeyCancels (false);
    dialog.createComponents();
    dialog.setAlwaysOnTop (true);
    dialog.installLookAndFeels();

    // The position is computed in the dialog's unscaled units, since centredPosition divides the
    // screen position by the scale.
    if (auto* target = findParentComponentOfClass<juce::AudioProcessorEditor>())
        dialog.setTopLeftPosition (centredPosition (*target, dialog.getLocalBounds(), dialog.scale));

    // The section deletes the dialog itself when its flag falls: one owner.
    dialog.enterModalState (true, nullptr, false);
    dialog.toFront (true);
}

void DialogsSection::showCopyrightDialog()
{
    juce::Component::SafePointer<DialogsSection> self (this);

    // The licence dialog has only OK, which lowers its flag.
    show (copyrightDialog, "Licence Agreement", {}, [self] (QLCopyrightDialog& dialog)
    {
        dialog.onOk = [self] { clearFlag (self, copyright); };
    });
}

void DialogsSection::showSavePresetDialog()
{
    juce::Component::SafePointer<DialogsSection> self (this);

    show (savePresetDialog, "Save Preset", "Specify the name of the preset.", [self] (QLSavePresetDialog& dialog)
    {
        dialog.onSave = [self] (const juce::String& name)
        {
            if (self != nullptr)
            {
                // The name is trimmed and shortened before saving. self is checked again before
                // the infobar message, because savePreset runs editor code in between.
                const auto result = self->editor.savePreset (limitPresetNameLength (name));

                if (result.failed() && self != nullptr)
                    self->editor.setInfobarMessage ("The preset could not be saved: " + result.getErrorMessage());
            }

            clearFlag (self, savePreset);
        };
        dialog.onCancel = [self] { clearFlag (self, savePreset); };
        // Each opening starts with an empty name.
        dialog.presetName = {};
    });
}

void DialogsSection::showTempoTargetDialog()
{
    juce::Component::SafePointer<DialogsSection> self (this);
    // The tempo is read once when the dialog opens and serves as both its initial and its target
    // value.
    const float tempo = editor.pluginProcessor.currentTempo.load();

    show (tempoTargetDialog, "Target Tempo", "Specify the desired tempo, the speed will be modified automatically.",
          [self, tempo] (QLTempoTargetDialog& dialog)
          {
              dialog.onSave = [self] (float bpm, const juce::String& modeKey)
              {
                  if (self != nullptr)
                      self->editor.setTargetTempo (bpm, modeKey);

                  clearFlag (self, tempoTarget);
              };
              dialog.onCancel = [self] { clearFlag (self, tempoTarget); };
              dialog.initialTempo = tempo;
              dialog.targetTempo = tempo;
          });
}

namespace
{
template <typename Dialog, typename Apply>
auto configureValueDialog (juce::Component::SafePointer<DialogsSection> self, float initialValue, Apply apply,
                           void (*clear) (juce::Component::SafePointer<DialogsSection>))
{
    // Save applies the number only while the section exists, and both Save and Cancel end with
    // clear, which lowers that dialog's flag. apply and clear are captureless lambdas, so each
    // show method passes its own operation and flag.
    return [self, initialValue, apply, clear] (Dialog& dialog)
    {
        dialog.onSave = [self, apply, clear] (float v)
        {
            if (self != nullptr)
                apply (*self, v);

            clear (self);
        };
        dialog.onCancel = [self, clear] { clear (self); };
        dialog.value = initialValue;
    };
}
} // namespace

void DialogsSection::showManualSpeedEditDialog()
{
    // The starting value is the speed parameter's plain value, read when the dialog opens.
    auto& e = editor;
    show (manualSpeedEditDialog, "Manual Speed Edit", "Specify the desired speed in semitones.",
          configureValueDialog<QLManualSpeedEditDialog> (this, plainValue (e.pluginProcessor.speedHandle),
                                                         [] (DialogsSection& s, float v) { s.editor.setSpeedSemitones (v, true, true); },
                                                         [] (juce::Component::SafePointer<DialogsSection> s) { clearFlag (s, manualSpeed); }));
}

void DialogsSection::showManualPitchEditDialog()
{
    auto& e = editor;
    show (manualPitchEditDialog, "Manual Pitch Edit", "Specify the desired pitch in semitones.",
          configureValueDialog<QLManualPitchEditDialog> (this, plainValue (e.pluginProcessor.pitchHandle),
                                                         [] (DialogsSection& s, float v) { s.editor.setPitchSemitones (v, true, true); },
                                                         [] (juce::Component::SafePointer<DialogsSection> s) { clearFlag (s, manualPitch); }));
}

void DialogsSection::showManualChopSpeedEditDialog()
{
    auto& e = editor;
    // Starts from the speed parameter and saves through setSpeedSemitones like the speed dialog,
    // but under its own flag.
    show (manualChopSpeedEditDialog, "Manual Chop Speed Edit", "Specify the desired chop speed in semitones.",
          configureValueDialog<QLManualChopSpeedEditDialog> (this, plainValue (e.pluginProcessor.speedHandle),
                                                             [] (DialogsSection& s, float v) { s.editor.setSpeedSemitones (v, true, true); },
                                                             [] (juce::Component::SafePointer<DialogsSection> s) { clearFlag (s, manualChopSpeed); }));
}

void DialogsSection::showManualChopPitchEditDialog()
{
    auto& e = editor;
    show (manualChopPitchEditDialog, "Manual Chop Pitch Edit", "Specify the desired chop pitch in semitones.",
          configureValueDialog<QLManualChopPitchEditDialog> (this, plainValue (e.pluginProcessor.pitchHandle),
                                                             [] (DialogsSection& s, float v) { s.editor.setPitchSemitones (v, true, true); },
                                                             [] (juce::Component::SafePointer<DialogsSection> s) { clearFlag (s, manualChopPitch); }));
}

void DialogsSection::showManualStretchEditDialog()
{
    auto& e = editor;
    // The prompt comes from getStretchPrompt and the starting value from the stretch parameter.
    show (manualStretchEditDialog, "Manual Stretch Edit", getStretchPrompt(),
          configureValueDialog<QLManualStretchEditDialog> (this, plainValue (e.pluginProcessor.stretchHandle),
                                                           [] (DialogsSection& s, float v) { s.editor.setStretchFactor (v, true, true); },
                                                           [] (juce::Component::SafePointer<DialogsSection> s) { clearFlag (s, manualStretch); }));
}
