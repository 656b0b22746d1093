// Renders the editor to PNG files for people to look at: the main screen in each playback mode
// and the splash, at scale 1.0 and 1.5, the simple and stretch sections with an arrow and a
// slider under the mouse, the top strip in each pill state and with a hovered pill (whole
// editor and a close-up of the strip), the chop screen with hovered controls, the info bar in
// its states, the settings menu open over the editor, and the advertisement panel (with and
// without link and image, fed by the loopback test server).
// Usage: MarblequayDunmooreScreenshots <output folder>
#include "ScreenshotProgram.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include "AdEndpoint.h"
#include "AdvertisementTexts.h"
#include "Infobar.h"
#include "LoopbackServer.h"
#include "PluginProcessor.h"
#include "PluginInterface.h"
#include "PluginProcessorEditor.h"
#include "ScalingManager.h"
#include "SettingsManager.h"

#include <X11/Xlib.h>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
// Xvfb runs no window manager, so some of the window hints JUCE sets fail; they do not matter here.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

// Returns false when the file cannot be opened or when encoding fails. It prints nothing, so the
// callers report.
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}

// Output levels as a minute of music would leave them, for the level view.
void feedLevels (LevelHistory& history)
{
    juce::AudioBuffer<float> block (2, 512);

    for (int i = 0; i < 120; ++i)
    {
        const float beat = std::exp (-(float) (i % 8) * 0.45f);
        const float swell = 0.55f + 0.25f * std::sin ((float) i * 0.21f);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.05f + 0.55f * beat * swell, 512);

        for (int k = 0; k < 5; ++k)
            history.push (block);
    }
}

// Builds an editor for the given processor and pumps 150 ms so it settles. It then captures the
// editor at scale 1 and writes one file.
bool render (PluginProcessor& processor, const juce::File& file)
{
    PluginProcessorEditor editor (processor);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const bool ok = writePng (image, file);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << " (" << image.getWidth() << "x"
              << image.getHeight() << ")" << std::endl;
    return ok;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool writeEditor (PluginProcessorEditor& editor, const juce::File& file)
{
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const bool ok = writePng (image, file);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << std::endl;
    return ok;
}

// Waits until the info bar draws the help text of the hovered control.
bool waitForHelpText (PluginProcessorEditor& editor)
{
    // Succeeds only when the message is not empty and the bar shows exactly that text, so a stale
    // or default text does not count.
    auto& bar = editor.pluginInterface->infobar;
    const bool shown = screenshots::pumpUntil ([&]
    {
        return editor.getInfobarMessage().isNotEmpty() && bar.getDisplayedText() == editor.getInfobarMessage();
    });

    if (! shown)
        std::cout << "FAILED to see the help text in the info bar" << std::endl;

    return shown;
}

// The info bar: the default message with the mouse over its link, a one-liner from the version
// label, and the playback description while the host plays.
bool renderInfobar (const juce::File& output, const juce::String& suffix)
{
    // Uses two separate processors: the first for the link hover and the one-liner, the second for
    // the playing state.
    bool ok = true;

    {
        PluginProcessor processor;
        processor.initialTempoPending.store (false);
        PluginProcessorEditor editor (processor);
        pump (100);

        auto& bar = editor.pluginInterface->infobar;
        // The point is the middle of the link area for the text shown at that moment. mouseMove is
        // called directly on the bar, so no real pointer moves.
        const auto p = bar.getLinkArea (bar.getDisplayedText()).getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        bar.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                         0.0f, &bar, &bar, now, p, now, 0, false));
        ok = writeEditor (editor, output.getChildFile ("infobar-link-hover-" + suffix + ".png")) && ok;

        // After asking for the next one-liner, the editor's info bar message must match the
        // displayed text before the picture is taken.
        bar.showNextOneLiner();
        ok = waitForHelpText (editor) && ok;
        ok = writeEditor (editor, output.getChildFile ("infobar-one-liner-" + suffix + ".png")) && ok;
    }

    {
        PluginProcessor processor;
        processor.initialTempoPending.store (false);
        processor.hostIsPlaying.store (true);
        processor.originalTempoModel.originalTempo.store (120.0f);
        // The processor is set to playing at an original tempo of 120 with pitch -2.5 before the
        // editor exists. The loop then waits until the bar shows the editor's playback
        // description.
        processor.pitchHandle.parameter->setValueNotifyingHost (processor.pitchHandle.parameter->convertTo0to1 (-2.5f));
        PluginProcessorEditor editor (processor);
        auto& bar = editor.pluginInterface->infobar;
        const bool described = screenshots::pumpUntil ([&]
        {
            return editor.getPlaybackDescription().isNotEmpty() && bar.getDisplayedText() == editor.getPlaybackDescription();
        });

        if (! described)
            std::cout << "FAILED to see the playback description in the info bar" << std::endl;

        // Nothing is written unless the description appeared.
        ok = described && writeEditor (editor, output.getChildFile ("infobar-playing-" + suffix + ".png")) && ok;
    }

    return ok;
}

// Searches depth first, testing the root before its children and the children in order. The first
// component whose ID matches is returned.
juce::Component* findById (juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;

    for (auto* child : root.getChildren())
        if (auto* match = findById (*child, id))
            return match;

    return nullptr;
}

// hovered must be a component ID inside the editor. The speed, pitch and stretch values are plain
// parameter values.
struct HoverShot
{
    const char* name;
    int mode;
    float speed, pitch, stretch;
    const char* hovered; // a value section's child, hovered as the mouse would
};

// A value section with non-default values and one control under the mouse: the hover image
// of a button or the slider, and the help text in the info bar.
bool renderHover (const HoverShot& shot, const juce::String& suffix, const juce::File& output)
{
    PluginProcessor processor;
    processor.initialTempoPending.store (false);
    processor.playbackModeModel.playbackMode.store (shot.mode);
    processor.hostIsPlaying.store (true);
    processor.secondsBehindLive.store (12.34f);
    feedLevels (*processor.levelHistory);

    const auto set = [] (const ParameterHandle& h, float v)
    { h.parameter->setValueNotifyingHost (h.parameter->convertTo0to1 (v)); };
    set (processor.speedHandle, shot.speed);
    set (processor.pitchHandle, shot.pitch);
    set (processor.stretchHandle, shot.stretch);

    PluginProcessorEditor editor (processor);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    auto* target = findById (editor, shot.hovered);

    if (target == nullptr)
    {
        std::cout << "FAILED to find " << shot.hovered << std::endl;
        return false;
    }

    const auto centre = target->getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    // The enter event is sent straight to the target in its own coordinates, at its centre. A
    // button also gets its over state set directly, so its hover image shows.
    target->mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, {},
                                          juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                          target, target, now, centre, now, 0, false));

    if (auto* button = dynamic_cast<juce::Button*> (target))
        button->setState (juce::Button::buttonOver);

    const bool helpShown = waitForHelpText (editor);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto file = output.getChildFile ("editor-" + juce::String (shot.name) + "-" + suffix + ".png");
    // No file is written when the help text never appeared.
    const bool ok = helpShown && writePng (image, file);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << std::endl;
    return ok;
}

// A state of the top strip: what the processor holds, and which control the mouse is over.
struct TopStripState
{
    const char* name;
    std::function<void (PluginProcessor&)> setUp;
    const char* hovered;
};

// The whole editor and the strip's own rows (with the mode bar under them) for each state.
bool renderTopStrip (const juce::File& output, const juce::String& suffix, float scale)
{
    // Describes six states: three without hover and three that hover a button and so also wait for
    // its help text.
    const TopStripState states[] {
        { "stopped", [] (PluginProcessor& p) { p.hostTempoDiffers.store (false); }, nullptr },
        { "serial-behind", [] (PluginProcessor& p)
          {
              p.reverbModel.useReverb.store (true);
              p.reverbModel.reverbType.store (1);
              p.hostIsPlaying.store (true);
              p.secondsBehindLive.store (3.2f);
              p.keyModel.originalKey.store (9);
              p.speedParameter->setValueNotifyingHost (p.speedParameter->convertTo0to1 (-5.1955f));
              p.pitchParameter->setValueNotifyingHost (p.pitchParameter->convertTo0to1 (0.4f));
              p.hostTempoDiffers.store (true);
          }, nullptr },
        { "parallel-spindown", [] (PluginProcessor& p)
          {
              p.reverbModel.useReverb.store (true);
              p.reverbModel.reverbType.store (2);
              p.hostIsPlaying.store (true);
              p.secondsBehindLive.store (1.0f);
              p.spindownParameter->setValueNotifyingHost (1.0f);
              p.hostTempoDiffers.store (false);
          }, nullptr },
        { "chop-hover-halftime", [] (PluginProcessor& p)
          {
              p.playbackModeModel.playbackMode.store (4);
              p.hostIsPlaying.store (true);
              p.secondsBehindLive.store (1.0f);
              p.hostTempoDiffers.store (false);
          }, "halftimeButton" },
        { "hover-forward", [] (PluginProcessor& p)
          {
              p.hostIsPlaying.store (true);
              p.secondsBehindLive.store (4.0f);
              p.speedParameter->setValueNotifyingHost (p.speedParameter->convertTo0to1 (-3.0f));
              p.hostTempoDiffers.store (false);
          }, "forwardButton" },
        { "hover-key-arrow", [] (PluginProcessor& p)
          {
              p.keyModel.originalKey.store (1);
              p.pitchParameter->setValueNotifyingHost (p.pitchParameter->convertTo0to1 (-1.5f));
              p.hostTempoDiffers.store (false);
          }, "workingKeyUpButton" },
    };

    bool ok = true;

    for (const auto& state : states)
    {
        PluginProcessor processor;
        processor.initialTempoPending.store (false);
        state.setUp (processor);
        feedLevels (*processor.levelHistory);

        PluginProcessorEditor editor (processor);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);

        // A missing hovered button counts as a failure and skips both files for that state.
        if (state.hovered != nullptr)
        {
            auto* button = dynamic_cast<juce::Button*> (findById (editor, state.hovered));

            if (button == nullptr)
            {
                std::cout << "FAILED to find " << state.hovered << std::endl;
                ok = false;
                continue;
            }

            {
                const auto now = juce::Time::getCurrentTime();
                const auto centre = button->getLocalBounds().getCentre().toFloat();
                // The call goes through juce::Component, so Component's access to mouseEnter
                // applies, while virtual dispatch still reaches the button's own handler.
                static_cast<juce::Component*> (button)->mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, {},
                                                      juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                                      button, button, now, centre, now, 0, false));
                button->setState (juce::Button::buttonOver);
            }

            ok = waitForHelpText (editor) && ok;
        }

        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const auto name = juce::String ("top-") + state.name + "-" + suffix;
        ok = writePng (image, output.getChildFile ("editor-" + name + ".png")) && ok;

        // Crops the top 72 units, scaled and rounded up: 72 rows at 1.0 and 108 rows at 1.5.
        const auto strip = image.getClippedImage ({ 0, 0, image.getWidth(), (int) std::ceil (72.0f * scale) });
        const bool written = writePng (strip, output.getChildFile (name + ".png"));
        std::cout << (written ? "wrote " : "FAILED ") << output.getChildFile (name + ".png").getFullPathName() << std::endl;
        ok = written && ok;
    }

    return ok;
}

// The settings menu open over the editor on the desktop, with the effects submenu showing the
// gain stage switched off. The menu windows are drawn onto the editor's picture where they sit.
bool renderSettingsMenu (const juce::File& file)
{
    PluginProcessor processor;
    processor.initialTempoPending.store (false);
    processor.processingEffectsModel.disableGainReduction.store (true);

    PluginProcessorEditor editor (processor);
    editor.setTopLeftPosition (40, 40);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    pump (200);

    auto& bar = editor.pluginInterface->infobar;
    juce::Desktop::setMousePosition (bar.getLogoButton().getScreenBounds().getCentre());
    pump (50);
    bar.getSettingsMenu().showMenu (&bar);

    // Any visible desktop component other than the editor counts as a menu window.
    const auto isMenuWindow = [&editor] (juce::Component* c) { return c != &editor && c->isVisible(); };

    const auto menuWindows = [&]
    {
        std::vector<juce::Component*> found;

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); isMenuWindow (c))
                found.push_back (c);

        return found;
    };

    // Each window is waited for: a loaded machine can take far longer than usual to open one.
    screenshots::pumpUntil ([&] { return ! menuWindows().empty() && menuWindows().back()->isShowing(); });
    const auto opened = menuWindows();
    juce::Component* topMenu = opened.empty() ? nullptr : opened.back();

    // Hovering "Pre-Post Processing Effects" (the eighth row, counting separators) opens its submenu.
    if (topMenu != nullptr && topMenu->getNumChildComponents() > 7)
    {
        juce::Desktop::setMousePosition (topMenu->getChildComponent (7)->getScreenBounds().getCentre());
        // Two windows means the submenu has opened next to the main menu.
        screenshots::pumpUntil ([&] { return menuWindows().size() >= 2; });
        pump (100);
    }

    const auto editorArea = editor.getScreenBounds();
    auto area = editorArea;
    // area grows to the union of the editor and every menu window, so the canvas holds all of
    // them. Any part not covered shows dark grey.
    struct Window { juce::Image image; juce::Rectangle<int> physical; };
    std::vector<Window> windows;

    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
    {
        auto* c = juce::Desktop::getInstance().getComponent (i);

        if (! isMenuWindow (c))
            continue;

        const float s = c->getDesktopScaleFactor();
        const auto physical = c->getScreenBounds();  // already in pixels for a scaled desktop window
        windows.push_back ({ c->createComponentSnapshot (c->getLocalBounds(), true, s), physical });
        area = area.getUnion (physical);
    }

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);

    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::darkgrey);
        // Each window is drawn relative to area's top-left. With the editor at (40, 40) and a menu
        // reaching x 20, the editor lands at x 20 on the canvas.
        g.drawImageAt (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f),
                       editorArea.getX() - area.getX(), editorArea.getY() - area.getY());

        for (const auto& w : windows)
            g.drawImageAt (w.image, w.physical.getX() - area.getX(), w.physical.getY() - area.getY());
    }

    // The menus are dismissed and the editor removed from the desktop before the editor goes out
    // of scope.
    juce::PopupMenu::dismissAllActiveMenus();
    pump (100);
    editor.removeFromDesktop();

    // Succeeds only when both the menu and its submenu were captured.
    const bool ok = windows.size() >= 2 && writePng (image, file);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << " (" << windows.size() << " menu windows)"
              << std::endl;
    return ok;
}

// The chop screen with its controls hovered: a wedge of the window selector (with its text in
// the info bar), the smoothing button and an arrow.
bool renderChopHovers (const juce::File& output, const juce::String& suffix)
{
    PluginProcessor processor;
    processor.initialTempoPending.store (false);
    processor.playbackModeModel.playbackMode.store (4);
    processor.speedHandle.parameter->setValueNotifyingHost (processor.speedHandle.parameter->convertTo0to1 (-3.5f));
    processor.pitchHandle.parameter->setValueNotifyingHost (processor.pitchHandle.parameter->convertTo0to1 (2.0f));
    feedLevels (*processor.levelHistory);

    PluginProcessorEditor editor (processor);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);

    auto* selector = findById (editor, "chopWindowSelector");
    auto* smooth = dynamic_cast<juce::Button*> (findById (editor, "chopSmoothButton"));
    auto* arrow = dynamic_cast<juce::Button*> (findById (editor, "chopSpeedUpArrow"));

    if (selector == nullptr || smooth == nullptr || arrow == nullptr)
    {
        std::cout << "FAILED to find the chop controls" << std::endl;
        return false;
    }

    const juce::Point<float> wedge (40.0f, 40.0f);
    const auto now = juce::Time::getCurrentTime();
    selector->mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), wedge, {}, 1.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, selector, selector, now, wedge, now, 0, false));
    smooth->setState (juce::Button::buttonOver);

    if (arrow != nullptr)
        arrow->setState (juce::Button::buttonOver);

    const bool helpShown = waitForHelpText (editor);
    const auto file = output.getChildFile ("editor-chop-hover-" + suffix + ".png");
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const bool ok = helpShown && writePng (image, file);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << std::endl;
    return ok;
}

// The editor with the advertisement panel open over the splash, once the server's reply is in.
bool renderAdvertisements (const juce::File& output)
{
    LoopbackServer server;

    if (! server.isRunning())
    {
        std::cout << "FAILED to start the test server" << std::endl;
        return false;
    }

    AdEndpoint endpoint;
    endpoint.serviceAddress = server.address ("/ad");
    endpoint.viewAddress = server.address ("/view");
    endpoint.allowLoopbackHttp = true;
    AdEndpoint::ScopedOverride scoped (endpoint);
    SettingsManager().setValue (AdvertisementTexts::getUserValueKey(), "screenshot");

    bool ok = true;

    for (const bool link : { true, false })
    {
        for (const bool image : { true, false })
        {
            // The var takes a reference to the DynamicObject and keeps it alive. An empty string
            // stands for no image or no link in the reply.
            auto* reply = new juce::DynamicObject();
            juce::var json (reply);
            reply->setProperty ("ad_public_id", "shot");
            reply->setProperty ("ad_copy", "Hear the new reverb in every mode");
            reply->setProperty ("ad_copy_highlighted", "new reverb");
            reply->setProperty ("image_url", image ? server.address ("/png?w=320&h=180") : juce::String());
            reply->setProperty ("link_url", link ? "https://example.com/offer" : "");
            reply->setProperty ("link_button_text", link ? "Learn more" : "");
            server.setRoute ("ad", juce::JSON::toString (json, true));

            PluginProcessor processor;
            PluginProcessorEditor editor (processor);

            // Waits up to 300 x 10 ms, 3 seconds, for the panel, then 100 ms more so it can finish
            // drawing.
            for (int i = 0; i < 300 && ! processor.adPanelVisible.load(); ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            const auto file = output.getChildFile (juce::String ("advertisement-") + (link ? "link" : "nolink") + "-"
                                                   + (image ? "image" : "noimage") + ".png");
            const auto snapshot = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
            // A file is written only if the panel became visible.
            const bool written = processor.adPanelVisible.load() && writePng (snapshot, file);
            std::cout << (written ? "wrote " : "FAILED ") << file.getFullPathName() << std::endl;
            ok = written && ok;
        }
    }

    return ok;
}
} // namespace

// Returns 2 without an output folder, 1 if any picture fails, and 0 otherwise. For each scale it
// renders the splash, the three modes, the hovers, the info bar, the settings menu, the top strip
// and the chop hovers.
int main (int argc, char** argv)
{
    const auto output = screenshots::outputFolder (argc, argv);

    if (output == juce::File())
        return 2;

    const auto home = screenshots::useThrowAwayHome ("mqd-shots-home");

    if (std::getenv ("DISPLAY") != nullptr)
    {
        XInitThreads();
        XSetErrorHandler (ignoreXErrors);
    }

    bool ok = true;

    {
        juce::ScopedJuceInitialiser_GUI juce;

        const std::pair<int, const char*> modes[] { { 1, "simple" }, { 4, "chop" }, { 5, "stretch" } };

        for (const float scale : { 1.0f, 1.5f })
        {
            ScalingManager().setScale (scale);
            const auto suffix = juce::String (scale == 1.0f ? "1.0x" : "1.5x");

            {
                PluginProcessor processor;
                // This processor is left as built, so the editor shows its opening splash.
                ok = render (processor, output.getChildFile ("splash-" + suffix + ".png")) && ok;
            }

            for (const auto& [mode, name] : modes)
            {
                PluginProcessor processor;
                processor.initialTempoPending.store (false);
                processor.playbackModeModel.playbackMode.store (mode);
                processor.hostIsPlaying.store (true);
                processor.secondsBehindLive.store (12.34f);
                feedLevels (*processor.levelHistory);
                ok = render (processor, output.getChildFile ("editor-" + juce::String (name) + "-" + suffix + ".png")) && ok;
            }

            const HoverShot hoverShots[] {
                { "simple-hover-arrow", 1, -3.5f, 2.0f, 1.0f, "speedUpArrow" },
                { "simple-hover-slider", 1, -3.5f, 2.0f, 1.0f, "pitchSlider" },
                { "stretch-hover-arrow", 5, 0.0f, -1.5f, 0.75f, "stretchDownArrow" },
                { "stretch-hover-slider", 5, 0.0f, -1.5f, 0.75f, "stretchSlider" },
            };

            for (const auto& shot : hoverShots)
                ok = renderHover (shot, suffix, output) && ok;

            ok = renderInfobar (output, suffix) && ok;
            ok = renderSettingsMenu (output.getChildFile ("settings-menu-" + suffix + ".png")) && ok;
            ok = renderTopStrip (output, suffix, scale) && ok;
            ok = renderChopHovers (output, suffix) && ok;
        }

        // Advertisements are rendered once, at scale 1, after the scale loop.
        ScalingManager().setScale (1.0f);
        ok = renderAdvertisements (output) && ok;
    }

    home.deleteRecursively();
    return ok ? 0 : 1;
}
