// Renders the shared widgets to PNG files for people to look at: icon buttons, pills in each
// state, sliders, the level view with levels, and the value-button menu, at scale 1.0 and 1.5.
// Usage: MarblequayDunmooreWidgetGallery <output folder>
#include "ScreenshotProgram.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include "BinaryData.h"
#include "Fonts.h"
#include "LevelHistory.h"
#include "WaveformComponent.h"
#include "editor/widgets/PitchSliderCLAF.h"
#include "editor/widgets/QuillDrawableButton.h"
#include "editor/widgets/QuillSlider.h"
#include "editor/widgets/SliderContextMenu.h"
#include "editor/widgets/SpeedSliderCLAF.h"
#include "editor/widgets/SvgButton.h"

#include <X11/Xlib.h>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
// Without a window manager some window properties JUCE sets are unknown to the X server;
// those errors are harmless for rendering.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

// Deletes any earlier file first, because a JUCE FileOutputStream opened on an existing file
// writes after its old contents. Prints one line for every file, written or failed, and returns
// false if the stream did not open or the PNG could not be encoded.
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    const bool ok = stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << " (" << image.getWidth() << "x"
              << image.getHeight() << ")" << std::endl;
    return ok;
}

// Parses embedded SVG bytes into a Drawable. The constructor dereferences every result, so each
// resource it names is expected to parse.
std::unique_ptr<juce::Drawable> svg (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}

// Copies the drawable and swaps pure white for the given colour, leaving the original white for
// the plain buttons. The white arrows then show the hover grey without a pointer over them.
std::unique_ptr<juce::Drawable> recoloured (const juce::Drawable& d, juce::Colour colour)
{
    auto copy = d.createCopy();
    copy->replaceColour (juce::Colours::white, colour);
    return copy;
}

// Fills a level ring with a decaying, pulsing envelope, as music would.
void feedLevels (LevelHistory& history)
{
    // Two channels of 512 samples, with every sample in a block at one constant level.
    juce::AudioBuffer<float> block (2, 512);

    // 300 steps of 5 pushes each, so 1500 blocks in all. The level is 0.05 + 0.55 × beat × swell.
    // Beat is 1 when i % 8 is 0 and about 0.04 when it is 7, and swell runs from 0.3 to 0.8. The
    // peak is therefore about 0.05 + 0.55 × 0.8 = 0.49, and the quietest step is just above 0.05.
    for (int i = 0; i < 300; ++i)
    {
        const float beat = std::exp (-(float) (i % 8) * 0.45f);
        const float swell = 0.55f + 0.25f * std::sin ((float) i * 0.21f);
        block.clear();

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.05f + 0.55f * beat * swell, 512);

        // Each level is pushed five times, so one beat step spans five history entries instead of
        // one.
        for (int k = 0; k < 5; ++k)
            history.push (block);
    }
}

// Grey one-line label, drawn left-aligned and vertically centred. Text that is too long is cut off
// without an ellipsis.
struct Caption : public juce::Component
{
    explicit Caption (const juce::String& t) : text (t) {}

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (0xff878787));
        g.setFont (Fonts::make (Fonts::sofiaSansLight(), 11.0f, 0.06f));
        g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, false);
    }

    juce::String text;
};

// A fixed 742 × 470 canvas laid out by hand. It owns every child through its vectors, so each
// widget lives exactly as long as the gallery.
class Gallery : public juce::Component
{
public:
    Gallery()
    {
        // Marked opaque because paint fills every pixel with the background.
        setOpaque (true);
        setSize (742, 470);

        // Icon buttons: arrows plain and hovered, the logo, dialog buttons.
        const auto left = svg (BinaryData::big_white_arrow_left_svg, BinaryData::big_white_arrow_left_svgSize);
        const auto right = svg (BinaryData::big_white_arrow_right_svg, BinaryData::big_white_arrow_right_svgSize);
        const auto logo = svg (BinaryData::small_logo_name_svg, BinaryData::small_logo_name_svgSize);
        const auto logoHover = svg (BinaryData::small_logo_name_hover_svg, BinaryData::small_logo_name_hover_svgSize);
        // Used in place of white in the arrow copies to give the hovered look.
        const auto hoverGrey = juce::Colour (0xffc9c9ca);

        addButton (std::make_unique<SvgButton> ("left", "", *left, juce::Font(), 12.0f, juce::Colours::white, 24, 40, false, nullptr, 0.0f));
        addButton (std::make_unique<SvgButton> ("leftHover", "", *recoloured (*left, hoverGrey), juce::Font(), 12.0f, juce::Colours::white, 56, 40, false, nullptr, 0.0f));
        addButton (std::make_unique<SvgButton> ("right", "", *right, juce::Font(), 12.0f, juce::Colours::white, 88, 40, false, nullptr, 0.0f));
        addButton (std::make_unique<SvgButton> ("rightHover", "", *recoloured (*right, hoverGrey), juce::Font(), 12.0f, juce::Colours::white, 120, 40, false, nullptr, 0.0f));
        addButton (std::make_unique<SvgButton> ("logo", "", *logo, juce::Font(), 12.0f, juce::Colours::white, 160, 47, false, nullptr, 0.0f));
        addButton (std::make_unique<SvgButton> ("logoHover", "", *logoHover, juce::Font(), 12.0f, juce::Colours::white, 230, 47, false, nullptr, 0.0f));

        const auto dialogFont = Fonts::make (Fonts::sofiaSansRegular(), 14.0f, 0.04f);
        const auto fill = juce::Colour (0xff16662b);
        const auto save = createRoundedButtonBackground (211.0f, 26.0f, 2.0f, fill, {}, 0.0f);
        const auto cancel = createRoundedButtonBackground (211.0f, 26.0f, 2.0f, juce::Colour (0xff2a2a2a),
                                                           juce::Colour (0xff555555), 1.0f);

        auto saveButton = std::make_unique<SvgButton> ("save", "Save", *save, dialogFont, 14.0f, juce::Colours::white, 300, 42, false, nullptr, 0.0f);
        saveButton->rasterise = false;
        addButton (std::move (saveButton));
        // This is the caption's disabled dialog button, the only one passing true in that
        // position.
        auto cancelButton = std::make_unique<SvgButton> ("cancel", "Cancel", *cancel, dialogFont, 14.0f, juce::Colours::white, 520, 42, true, nullptr, 0.0f);
        cancelButton->rasterise = false;
        addButton (std::move (cancelButton));
        // The busy button is filled with the save button's hover colour and put into its busy
        // state before being shown.
        auto busyButton = std::make_unique<SvgButton> ("busy", "OK", *createRoundedButtonBackground (80.0f, 26.0f, 2.0f, getHoverColour (fill), {}, 0.0f),
                                                       dialogFont, 14.0f, juce::Colours::white, 300, 74, false, nullptr, 0.0f);
        busyButton->rasterise = false;
        busyButton->setBusy (true);
        addButton (std::move (busyButton));

        // Pills in every look.
        const auto pillFont = juce::Font (Fonts::sofiaSansRegular());
        // Each call parses a fresh icon, because every pill takes ownership of its icon when
        // addPill moves it in.
        const auto reverb = [] { return svg (BinaryData::small_white_reverb_icon_svg, BinaryData::small_white_reverb_icon_svgSize); };
        const auto spindown = [] { return svg (BinaryData::small_white_spindown_icon_svg, BinaryData::small_white_spindown_icon_svgSize); };
        const auto forward = [] { return svg (BinaryData::small_white_forward_icon_svg, BinaryData::small_white_forward_icon_svgSize); };

        // The pill order matches its caption: caption, caption on, off, on, hovered, disabled,
        // enabled. The two Forward pills differ only in the disabled flag.
        addPill ("RPM", juce::String::fromUTF8 ("33\xe2\x85\x93"), nullptr, false, false, false);
        addPill ("Halftime", juce::String::fromUTF8 ("\xc2\xbd"), nullptr, true, false, false);
        addPill ("Reverb", {}, reverb(), false, false, false);
        addPill ("Serial", {}, reverb(), true, false, false);
        addPill ("Spindown", {}, spindown(), false, true, false);
        addPill ("Forward", {}, forward(), false, false, true);
        addPill ("Forward", {}, forward(), false, false, false);

        // Sliders: speed and stretch glow from the thumb to their origin, pitch from the centre.
        addSlider (createSpeedSliderLookAndFeel(), -12.0, 0.0, 0.0, -5.0, { 24, 178, 209, 40 });
        // Sliders sit in two rows at y 178 and 222, in columns at x 24, 266 and 508. The values
        // cover both sides of the centre, the centre itself, a halfway speed (0.75 between 0.5 and
        // 1.0) and the bottom of a range (-12).
        addSlider (createPitchSliderLookAndFeel(), -12.0, 12.0, 0.0, 3.5, { 266, 178, 209, 40 });
        addSlider (createPitchSliderLookAndFeel(), -12.0, 12.0, 0.0, -7.25, { 508, 178, 209, 40 });
        addSlider (createSpeedSliderLookAndFeel(), 0.5, 1.0, 1.0, 0.75, { 24, 222, 209, 40 });
        addSlider (createPitchSliderLookAndFeel(), -12.0, 12.0, 0.0, 0.0, { 266, 222, 209, 40 });
        addSlider (createSpeedSliderLookAndFeel(), -12.0, 0.0, 0.0, -12.0, { 508, 222, 209, 40 });

        // The level view with a history of levels.
        feedLevels (history);
        // Full width, matching the 742 entries the history was created with.
        waveform.setBounds (0, 290, 742, 137);
        addAndMakeVisible (waveform);
        // Polled once here, because main takes the snapshot straight after construction without
        // running the message loop.
        waveform.pollLevels();

        // Each caption sits above its section: 10 above the buttons at 40, 90 above the pills at
        // 110, 162 above the sliders at 178, 274 above the level view at 290.
        addCaption ("Icon buttons (plain, hovered), logo, dialog buttons (enabled, disabled, busy)", 10);
        addCaption ("Pills: caption, caption on, off, on, hovered, disabled, enabled", 90);
        addCaption ("Sliders", 162);
        addCaption ("Level view", 274);
    }

    // Detaches every slider from its look-and-feel. The look-and-feel vector is declared before
    // the slider vector, so it is destroyed after the sliders anyway.
    ~Gallery() override
    {
        for (auto& s : sliders)
            s->setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff0d0f0e));
    }

private:
    void addButton (std::unique_ptr<SvgButton> b)
    {
        addAndMakeVisible (*b);
        buttons.push_back (std::move (b));
    }

    void addPill (const juce::String& label, const juce::String& caption, std::unique_ptr<juce::Drawable> icon,
                  bool on, bool hovered, bool disabled)
    {
        // Places pills by how many already exist: the first at x 24, the seventh at 24 + 6 × 52 =
        // 336.
        const float x = 24.0f + (float) pills.size() * 52.0f;
        auto pill = std::make_unique<QuillDrawableButton> (label, label, juce::Font (Fonts::sofiaSansRegular()), x, 110.0f,
                                                           disabled, nullptr, 0.0f, caption, std::move (icon), 5.0f, 46.0f, 28.0f);
        pill->setStateAndLabel (on, label);

        // Hover is forced through the button state, since no pointer is over the pill when the
        // snapshot is taken.
        if (hovered)
            pill->setState (juce::Button::buttonOver);

        addAndMakeVisible (*pill);
        pills.push_back (std::move (pill));
    }

    void addSlider (std::unique_ptr<GlowSliderLookAndFeel> lf, double lo, double hi, double origin, double value,
                    juce::Rectangle<int> bounds)
    {
        auto slider = std::make_unique<QuillSlider>();
        // The 0.01 step lets values such as 3.5 and -7.25 land exactly.
        slider->setRange (lo, hi, 0.01);
        slider->setDoubleClickReturnValue (true, origin);
        slider->setValue (value, juce::dontSendNotification);
        slider->setLookAndFeel (lf.get());
        slider->setBounds (bounds);
        addAndMakeVisible (*slider);
        // A JUCE component only points at its look-and-feel, so the gallery keeps the object alive
        // alongside the slider.
        lookAndFeels.push_back (std::move (lf));
        sliders.push_back (std::move (slider));
    }

    void addCaption (const juce::String& text, int y)
    {
        auto c = std::make_unique<Caption> (text);
        c->setBounds (24, y, 700, 16);
        addAndMakeVisible (*c);
        captions.push_back (std::move (c));
    }

    std::vector<std::unique_ptr<SvgButton>> buttons;
    std::vector<std::unique_ptr<QuillDrawableButton>> pills;
    std::vector<std::unique_ptr<GlowSliderLookAndFeel>> lookAndFeels;
    std::vector<std::unique_ptr<QuillSlider>> sliders;
    std::vector<std::unique_ptr<Caption>> captions;
    // Declared before the waveform, which is built from it, so the history is constructed first
    // and destroyed last.
    LevelHistory history { 742 };
    WaveformComponent waveform { history };
};

// The value-button menu as it opens, rendered from its window.
bool renderMenu (const juce::File& file, float scale)
{
    // A real on-desktop owner at (200, 200) gives the menu somewhere on screen to open from.
    juce::Component owner;
    owner.setBounds (200, 200, 120, 40);
    owner.addToDesktop (0);
    owner.setVisible (true);

    SliderContextMenu::show (&owner, [] {}, [] {});

    bool ok = false;

    // The menu opened by show is expected to be the modal component. If none is modal, nothing is
    // written and false is returned.
    if (auto* menu = juce::Component::getCurrentlyModalComponent())
        ok = writePng (menu->createComponentSnapshot (menu->getLocalBounds(), true, scale), file);

    // The message loop gets 50 ms to process the dismissal before the owner leaves the desktop and
    // the next scale opens a new menu.
    juce::PopupMenu::dismissAllActiveMenus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    owner.removeFromDesktop();
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    // The exit code is 2 for a missing argument, 1 if any image failed, and 0 otherwise.
    const auto output = screenshots::outputFolder (argc, argv);

    if (output == juce::File())
        return 2;
    bool ok = true;

    // Xlib is only set up when there is a display. XInitThreads must come before any other Xlib
    // call.
    if (std::getenv ("DISPLAY") != nullptr)
    {
        XInitThreads();
        XSetErrorHandler (ignoreXErrors);
    }

    {
        // Scoped so JUCE shuts down after both galleries and menus are gone, and before main
        // returns.
        juce::ScopedJuceInitialiser_GUI juce;

        // Each scale builds a fresh gallery, so nothing carries over between the 1.0x and 1.5x
        // images.
        for (const float scale : { 1.0f, 1.5f })
        {
            const auto suffix = juce::String (scale == 1.0f ? "1.0x" : "1.5x");
            Gallery gallery;
            // The render comes first in the && expression, so every file is still attempted after
            // a failure, while ok stays false once any step fails.
            ok = writePng (gallery.createComponentSnapshot (gallery.getLocalBounds(), true, scale),
                           output.getChildFile ("widgets-" + suffix + ".png")) && ok;
            ok = renderMenu (output.getChildFile ("value-menu-" + suffix + ".png"), scale) && ok;
        }
    }

    return ok ? 0 : 1;
}
