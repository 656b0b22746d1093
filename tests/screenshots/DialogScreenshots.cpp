// Renders each modal dialog over the editor that asked for it, at scale 1.0 and 1.5, to PNG
// files for people to look at. Usage: MarblequayDunmooreDialogScreenshots <output folder>
#include "ScreenshotProgram.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include "DialogsSection.h"
#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"
#include "ScalingManager.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <functional>
#include <iostream>

namespace
{
// Replaces Xlib's default error handler, which would end the process on an X error.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

// Runs the message loop for the given time so that timers and queued updates take effect.
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Returns false when the file cannot be opened or the encoding fails. Either way it prints one
// line that names the file and the image size.
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    const bool ok = stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << " (" << image.getWidth() << "x"
              << image.getHeight() << ")" << std::endl;
    return ok;
}

// Describes one picture: the word used in its file name, the request flag that opens its dialog,
// and an optional step run on the open dialog.
struct Shot
{
    const char* name;
    DialogsSection::Request request;
    std::function<bool (QLDialogWindow&)> prepare; // optional: typing, hovering; false when it failed
};

// Converts a plain parameter value to the parameter's 0..1 range and sets it as a host-notified
// change.
void setPlain (const ParameterHandle& handle, float value)
{
    handle.parameter->setValueNotifyingHost (handle.parameter->convertTo0to1 (value));
}

// The editor's picture with the dialog drawn over it where it opens: centred, at the same scale.
bool render (const Shot& shot, float scale, const juce::File& file)
{
    // Each shot gets a fresh processor and editor, so nothing from the previous shot carries over.
    // Only the manualStretch shot runs in mode 5. All the others run in mode 1.
    PluginProcessor processor;
    processor.initialTempoPending.store (false);
    processor.playbackModeModel.playbackMode.store (shot.request == DialogsSection::manualStretch ? 5 : 1);
    processor.currentTempo.store (118.0f);
    processor.originalTempoModel.originalTempo.store (118.0f);
    setPlain (processor.speedHandle, -3.0f);
    setPlain (processor.pitchHandle, 2.5f);
    setPlain (processor.stretchHandle, 0.75f);

    PluginProcessorEditor editor (processor);
    pump (150);
    // Raising the request flag is what makes the dialog section open the dialog.
    DialogsSection::getRequestFlag (processor, shot.request).store (true);

    QLDialogWindow* dialog = nullptr;
    auto& desktop = juce::Desktop::getInstance();

    // The dialog opens from the section's timer: waited for, as a loaded machine may be slow.
    screenshots::pumpUntil ([&]
    {
        // Scans every desktop window and keeps the last showing dialog it finds.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* d = dynamic_cast<QLDialogWindow*> (desktop.getComponent (i)); d != nullptr && d->isShowing())
                dialog = d;

        return dialog != nullptr;
    });

    if (dialog == nullptr)
    {
        std::cout << "FAILED no dialog for " << shot.name << std::endl;
        return false;
    }

    // The prepare step runs only when one is set. On failure, the flag is lowered and the loop
    // pumped, the same cleanup as after writing.
    if (shot.prepare && ! shot.prepare (*dialog))
    {
        std::cout << "FAILED to prepare " << shot.name << std::endl;
        DialogsSection::getRequestFlag (processor, shot.request).store (false);
        pump (50);
        return false;
    }

    pump (100);

    // The editor is captured at scale 1 and the dialog at the shot's scale. The dialog is then
    // centred on the editor's picture.
    auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto dialogImage = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, scale);

    {
        juce::Graphics g (image);
        // Centring example: a 300 x 200 dialog over a 742 x 446 picture gets its top-left corner
        // at (221, 123).
        const auto area = dialogImage.getBounds().withCentre (image.getBounds().getCentre());
        g.drawImageAt (dialogImage, area.getX(), area.getY());

        // Windows the dialog opened (a drop-down's menu), where they sit relative to it.
        const auto dialogOnScreen = dialog->getScreenBounds();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* other = desktop.getComponent (i);

            if (other == dialog || ! other->isVisible())
                continue;

            // Dividing by the global scale gives each window's scale relative to the desktop, so
            // its snapshot matches its pixels on screen.
            const auto otherScale = other->getDesktopScaleFactor() / desktop.getGlobalScaleFactor();
            const auto otherImage = other->createComponentSnapshot (other->getLocalBounds(), true, otherScale);
            // The offset is taken from the dialog's screen position and added to where the dialog
            // was drawn. A menu that opens 40 below the dialog's top is drawn 40 below area's top.
            const auto offset = other->getScreenBounds().getPosition() - dialogOnScreen.getPosition();
            g.drawImageAt (otherImage, area.getX() + offset.x, area.getY() + offset.y);
        }
    }

    const bool ok = writePng (image, file);
    DialogsSection::getRequestFlag (processor, shot.request).store (false);
    pump (50);
    return ok;
}

// Works only on a QLDialogFrame and returns false for any other dialog, or when the input gives no
// text editor. It replaces the whole text. With keepEditorOpen it selects characters 0 to 4, so
// the picture shows a live selection. Otherwise it calls the input's inputAttemptWhenModal after
// pumping.
bool typeInto (QLDialogWindow& dialog, const juce::String& text, bool keepEditorOpen)
{
    auto* frame = dynamic_cast<QLDialogFrame*> (&dialog);

    if (frame == nullptr)
        return false;

    frame->input->showEditor();
    auto* editor = frame->input->getCurrentTextEditor();

    if (editor == nullptr)
        return false;

    editor->selectAll();
    editor->insertTextAtCaret (text);

    if (keepEditorOpen)
        editor->setHighlightedRegion ({ 0, 4 });

    pump (20);

    if (! keepEditorOpen)
        frame->input->inputAttemptWhenModal();

    return true;
}
} // namespace

// Returns 2 without an output folder, 1 when any shot fails, and 0 otherwise. Because render is
// called before && ok, every shot still runs after a failure.
int main (int argc, char** argv)
{
    const auto output = screenshots::outputFolder (argc, argv);

    if (output == juce::File())
        return 2;

    // The run uses a throw-away home folder, which is deleted after JUCE shuts down at the end of
    // the inner scope.
    const auto home = screenshots::useThrowAwayHome ("mqd-dialog-shots-home");

    if (std::getenv ("DISPLAY") != nullptr)
    {
        // XInitThreads must come before other Xlib calls. Both calls are made only when a display
        // is named.
        XInitThreads();
        XSetErrorHandler (ignoreXErrors);
    }

    const Shot shots[] {
        { "speed", DialogsSection::manualSpeed, {} },
        { "pitch", DialogsSection::manualPitch, {} },
        { "chop-speed", DialogsSection::manualChopSpeed, {} },
        { "chop-pitch", DialogsSection::manualChopPitch, {} },
        { "stretch", DialogsSection::manualStretch, {} },
        { "tempo", DialogsSection::tempoTarget, {} },
        { "save-preset", DialogsSection::savePreset, [] (QLDialogWindow& d) { return typeInto (d, "Night Drive", false); } },
        { "save-preset-editing", DialogsSection::savePreset, [] (QLDialogWindow& d) { return typeInto (d, "Night Drive", true); } },
        { "tempo-menu", DialogsSection::tempoTarget, [] (QLDialogWindow& d)
          {
              if (auto* tempo = dynamic_cast<QLTempoTargetDialog*> (&d))
              {
                  // The menu opens as a separate desktop window. The step succeeds once any window
                  // other than the dialog is showing.
                  tempo->modeBox->showPopup();

                  // The drop-down's menu is a window of its own, waited for.
                  return screenshots::pumpUntil ([&d]
                  {
                      auto& desktop = juce::Desktop::getInstance();

                      for (int i = 0; i < desktop.getNumComponents(); ++i)
                          if (auto* c = desktop.getComponent (i); c != &d && c->isShowing())
                              return true;

                      return false;
                  });
              }

              return false;
          } },
        { "licence", DialogsSection::copyright, {} },
    };

    bool ok = true;

    {
        juce::ScopedJuceInitialiser_GUI juce;

        for (const float scale : { 1.0f, 1.5f })
        {
            // The scale is set before the shots, so each editor and dialog created below is built
            // under it.
            ScalingManager().setScale (scale);
            const auto suffix = juce::String (scale == 1.0f ? "1.0x" : "1.5x");

            for (const auto& shot : shots)
                ok = render (shot, scale, output.getChildFile ("dialog-" + juce::String (shot.name) + "-" + suffix + ".png")) && ok;
        }
    }

    home.deleteRecursively();
    return ok ? 0 : 1;
}
