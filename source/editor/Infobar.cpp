/*
 * Runs the info bar. A 16 ms timer pulls the editor's custom message and playback description and
 * picks one text to show: the custom message first, then the playback text, then the default
 * message. It repaints only the strip whose text changed. Hovering the version shows one-liners in
 * turn, and hovering the logo shows the settings text or, with Shift held, the build date.
 * Clicking the logo opens settings, copies debug info with Shift, or saves a screenshot with Alt;
 * while the default message shows, it works as a link.
 */
#include "Infobar.h"

#include "BinaryData.h"
#include "BuildDate.h"
#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"
#include "ProductTexts.h"

namespace
{
const juce::String settingsHoverText ("View plugin settings.");
const juce::String screenshotTakenText ("Screenshot Taken!");
const juce::String screenshotFailedText ("The screenshot could not be saved.");
// Shown instead of taking a screenshot while screenshotWriter reports full.
const juce::String screenshotBusyText ("A screenshot is still being written.");

std::unique_ptr<juce::Drawable> loadSvg (const void* data, int size)
{
    // Returns null when the SVG data does not parse.
    return juce::Drawable::createFromImageData (data, (size_t) size);
}
} // namespace

Infobar::Infobar (PluginProcessorEditor& owner)
    : editor (owner),
      messageFont (Fonts::make (fonts->fredokaLight(), 14.0f)),
      versionFont (Fonts::make (fonts->light(), 11.0f))
{
    // Opaque because paint fills the whole bar.
    setOpaque (true);

    settingsMenu = std::make_unique<SettingsMenu> (editor);
    logoImage = loadSvg (BinaryData::small_logo_name_svg, BinaryData::small_logo_name_svgSize);
    logoHoverImage = loadSvg (BinaryData::small_logo_name_hover_svg, BinaryData::small_logo_name_hover_svgSize);

    // A logo that fails to parse becomes an empty composite, so logoButton and resized always have
    // a drawable to use.
    if (logoImage == nullptr)
        logoImage = std::make_unique<juce::DrawableComposite>();

    versionText = ProductTexts::getVersionText();
    // The version image must exist before createButtons, which dereferences it for versionButton.
    rebuildVersionImage();
    createButtons();

    // The bar starts with the text that would show now, so the first tick does not repaint it.
    displayedText = getShownText();
    startTimer (16);
}

Infobar::~Infobar()
{
    // The timer stops first, so no tick runs while members are torn down. The buttons and the menu
    // are then reset explicitly, before the drawables they were given.
    stopTimer();
    settingsMenu.reset();
    logoButton.reset();
    versionButton.reset();
}

void Infobar::rebuildVersionImage()
{
    // Makes a new DrawableText each time, so versionButton has to be given the new image
    // afterwards, as timerCallback does.
    versionImage = std::make_unique<juce::DrawableText>();
    versionImage->setText (versionText);
    versionImage->setFont (versionFont.withHeight (11.0f), true);
    versionImage->setColour (versionColour);
    versionImage->setJustification (juce::Justification::left);
    versionImage->setBoundingBox (juce::Parallelogram<float> ({ 0.0f, 0.0f }, { 30.0f, 0.0f }, { 0.0f, 20.0f }));
}

void Infobar::createButtons()
{
    const juce::Colour labelColour (0xff000000);

    // Clicking the version does nothing; only hover has an effect.
    versionButton = std::make_unique<SvgButton> ("VersionText", juce::String(), *versionImage, messageFont, 14.0f,
                                                 labelColour, 0.0f, 0.0f, false, [] {}, 3.0f);
    // Each hover shows the next one-liner, and leaving clears the message.
    versionButton->setOnMouseEnter ([this] { showNextOneLiner(); });
    versionButton->setOnMouseExit ([this] { editor.clearInfobarMessage(); });
    versionButton->setComponentID ("versionText");

    // A click reads the modifiers held at click time.
    logoButton = std::make_unique<SvgButton> ("QuillText", juce::String(), *logoImage, messageFont, 14.0f, labelColour,
                                              0.0f, 0.0f, false,
                                              [this] { performSettingsGesture (juce::ModifierKeys::currentModifiers); }, 3.0f);

    if (logoHoverImage != nullptr)
        logoButton->setHoverImage (*logoHoverImage);

    // logoHovered also decides whether a screenshot result is shown.
    logoButton->setOnMouseEnter ([this] { logoHovered = true; showSettingsHoverText(); });
    logoButton->setOnMouseExit ([this] { logoHovered = false; editor.clearInfobarMessage(); });
    logoButton->setComponentID ("settingsLogoButton");

    addAndMakeVisible (*logoButton);
    addAndMakeVisible (*versionButton);
}

//==============================================================================
const juce::StringArray& Infobar::getOneLiners()
{
    static const juce::StringArray lines {
        "Why was the audio engineer a good detective? He could always track the signal.",
        "How many singers does it take to change a light bulb? None, we'll fix it in the mix.",
        "Why did the audio engineer join a dating app? To find someone on the same frequency.",
        "Why couldn't the audio engineer laugh? Her humour was limited.",
        "An audio engineer dropped a subwoofer on his foot today. Said it megahertz.",
        "Why did the singer bring a ladder to the studio? To reach the high notes.",
        "What did the audio engineer say to the lazy musician? 'You need to amp up your game.'",
        "Why did the sound tech die at the zoo? He tried to mic the lion for 'better roar fidelity.'",
        "Why was the audio engineer banned from the bakery? He wouldn't stop compressing the dough.",
        "Why did the audio engineer bring a telescope to the studio? She needed more space in the mix.",
        "Why did the audio engineer break up with the microphone? Too much feedback in the relationship.",
        "meow meow meow meow, meow meow meow meow, meow meow meow meow meow meow meow meow",
    };

    return lines;
}

void Infobar::showNextOneLiner()
{
    const auto& lines = getOneLiners();
    editor.setInfobarMessage (lines[oneLinerIndex]);
    // Wraps around: after the twelfth and last line, the index returns to 0.
    oneLinerIndex = (oneLinerIndex + 1) % lines.size();
}

void Infobar::showSettingsHoverText()
{
    // With Ctrl held, the settings hover text is not shown.
    if (! juce::ModifierKeys::currentModifiers.isCtrlDown())
        editor.setInfobarMessage (settingsHoverText);
}

void Infobar::performSettingsGesture (juce::ModifierKeys mods)
{
    // Shift takes priority over Alt; with neither held, the settings menu opens.
    if (mods.isShiftDown())
    {
        juce::SystemClipboard::copyTextToClipboard (editor.pluginProcessor.getDebugInfoText());
        return;
    }

    if (mods.isAltDown())
    {
        // Clears any current message, so only the screenshot outcome appears.
        editor.clearInfobarMessage();

        // Like the logo's own hover text, the outcome shows only while the logo is hovered.
        auto show = [self = juce::Component::SafePointer<Infobar> (this)] (const juce::String& text)
        {
            // The safe pointer makes a result that arrives after the bar is deleted do nothing.
            if (auto* bar = self.getComponent(); bar != nullptr && bar->logoHovered)
                bar->editor.setInfobarMessage (text);
        };

        if (editor.screenshotWriter.isFull())
        {
            // The busy text is shown on a later message loop turn, after this gesture has
            // returned.
            juce::MessageManager::callAsync ([show] { show (screenshotBusyText); });
            return;
        }

        editor.takeScreenshot ([show] (bool written) { show (written ? screenshotTakenText : screenshotFailedText); });
        return;
    }

    settingsMenu->showMenu (this);
}

//==============================================================================
juce::String Infobar::getShownText() const
{
    if (customMessage.isNotEmpty())
        return customMessage;

    if (playbackText.isNotEmpty())
        return playbackText;

    return ProductTexts::getDefaultInfobarMessage();
}

bool Infobar::isDefaultMessageShown() const
{
    // The link is keyed to the displayed text matching the default, so a custom message with the
    // same text also works as the link.
    return displayedText == ProductTexts::getDefaultInfobarMessage();
}

juce::Rectangle<int> Infobar::getLinkArea (const juce::String& text) const
{
    const int w = getWidth();
    // The strip is centred and as tall as the bar, and its width is the text width plus 20 px,
    // capped at the bar width. In a 742 px bar, a 300 px text gives a width of 320 and x = 211.
    const float width = juce::jmin (messageFont.getStringWidthFloat (text) + 20.0f, (float) w);
    return { juce::roundToInt (((float) w - width) * 0.5f), 0, juce::roundToInt (width), getHeight() };
}

void Infobar::updateBuildDateHint (bool logoHovered, bool shiftDown, bool ctrlDown)
{
    // Acts only when the hint's state changes, so the message is not set again on every tick. On
    // leaving the hint, the settings text returns if the logo is still hovered and Ctrl is up;
    // otherwise the message is left as it is.
    const bool shownNow = logoHovered && shiftDown;

    if (shownNow == buildDateShown)
        return;

    buildDateShown = shownNow;

    if (shownNow)
        editor.setInfobarMessage ("Build Date: " + getBuildDateText());
    else if (logoHovered && ! ctrlDown)
        editor.setInfobarMessage (settingsHoverText);
}

void Infobar::timerCallback()
{
    // The keys are asked from the system only while they can matter.
    const bool logoHovered = logoButton->isMouseOver (true);
    // Away from the logo with no hint showing, empty modifiers are used, which keeps the hint off.
    const auto mods = logoHovered || buildDateShown ? juce::ModifierKeys::getCurrentModifiersRealtime() : juce::ModifierKeys();
    updateBuildDateHint (logoHovered, mods.isShiftDown(), mods.isCtrlDown());

    customMessage = editor.getInfobarMessage();
    playbackText = editor.getPlaybackDescription();

    const auto text = getShownText();

    if (text != displayedText)
    {
        // Repaints the old text's strip, the new text's strip, or their union. A 200 px text
        // replacing a 300 px one repaints the old 320 px strip, which already contains the new 220
        // px strip.
        if (displayedText.isEmpty())
            repaint (getLinkArea (text));
        else if (text.isEmpty())
            repaint (getLinkArea (displayedText));
        else
            repaint (getLinkArea (displayedText).getUnion (getLinkArea (text)));

        displayedText = text;
    }

    // The link hover ends as soon as the default text is no longer shown.
    if (linkHovered && ! isDefaultMessageShown())
        setLinkHovered (false);

    const auto version = ProductTexts::getVersionText();

    // When the version text changes, the image is rebuilt and the button is resized in place.
    if (version != versionText)
    {
        versionText = version;
        rebuildVersionImage();
        versionButton->setImages (*versionImage, nullptr);
        versionButton->setBoundsToImage ((float) versionButton->getX(), (float) versionButton->getY());
    }
}

//==============================================================================
void Infobar::setLinkHovered (bool shouldBeHovered)
{
    // Nothing changes unless the hover state actually flips.
    if (shouldBeHovered == linkHovered)
        return;

    linkHovered = shouldBeHovered;
    setMouseCursor (linkHovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint (getLinkArea (displayedText));
}

void Infobar::mouseMove (const juce::MouseEvent& e)
{
    // Hover counts only over the centred text strip, and only while the default message shows.
    setLinkHovered (isDefaultMessageShown() && getLinkArea (displayedText).contains (e.getPosition()));
}

void Infobar::mouseExit (const juce::MouseEvent&)
{
    setLinkHovered (false);
}

void Infobar::mouseUp (const juce::MouseEvent& e)
{
    // The link opens only on a release over it, with no drag and not with the right button.
    if (! linkHovered || ! isDefaultMessageShown() || e.mouseWasDraggedSinceMouseDown() || e.mods.isRightButtonDown())
        return;

    // Clearing the hover first resets the cursor and the underline.
    setLinkHovered (false);
    editor.openLinkInBrowser (ProductTexts::getInfobarLinkSource());
}

void Infobar::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (textColour);
    auto font = messageFont;
    // The underline marks the link while it is hovered.
    font.setUnderline (linkHovered && isDefaultMessageShown());
    g.setFont (font);

    const int x = juce::roundToInt ((float) (getWidth() - textBoxWidth) * 0.5f);
    // The text box is centred across the width and sits 11 px lower than flush with the bar's
    // bottom.
    const int y = getHeight() - textBoxHeight + 11;
    g.drawText (displayedText, x, y, textBoxWidth, textBoxHeight, juce::Justification::centred, true);
}

void Infobar::resized()
{
    const int logoWidth = getDrawableWidth (*logoImage);
    const int logoHeight = getDrawableHeight (*logoImage);
    // The logo sits 20 px from the right edge and 8 px from the bottom; the version stays at (17,
    // 5).
    logoButton->setBoundsToImage ((float) (getWidth() - logoWidth - 20), (float) (getHeight() - logoHeight - 8));
    versionButton->setBoundsToImage (17.0f, 5.0f);
}
