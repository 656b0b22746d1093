/*
 * Draws and drives the editor's top bar: title artwork, three readouts (working key, resulting
 * key, resulting tempo), a strip of pill buttons and small icon buttons around the readouts. Every
 * button is built through makeIconButton or makePill, which bind one TopSection member as the
 * click action and another as the infobar hover text, both guarded by a SafePointer. Clicks go
 * through the editor's undoable actions and setters, or raise an atomic request flag on the
 * processor. A 16 ms timer polls the processor's atomics into cached fields. A change to a cached
 * flag rebuilds the pill look and repaints everything, while a readout text change repaints only
 * its old and new text areas.
 */
#include "TopSection.h"

#include <BinaryData.h>

#include "PluginProcessor.h"
#include "PluginProcessorEditor.h"
#include "StateTree.h"
#include "UndoableStateCommand.h"

#include <cmath>
#include <limits>

namespace
{
// About 60 polls per second of the processor state in timerCallback.
constexpr int timerIntervalMs = 16;
// Compared with the processor's playbackMode atomic: chop mode disables the forward pill, and
// stretch mode switches halftime, 33 RPM, key fixing and tempo fixing over to the stretch factor.
constexpr int chopMode = 4;
constexpr int stretchMode = 5;
// This gap is counted once in the readout block's width, and again before the tempo hotspot and
// the icon column in resized.
constexpr float readoutMargin = 30.0f;
constexpr float readoutRightInset = 20.0f;
constexpr float stripOffset = 35.0f;
constexpr float readoutTop = 3.5f;
constexpr float readoutHeight = 32.0f;
constexpr float bigTextHeight = 20.0f;
constexpr float smallTextHeight = 8.0f;
constexpr float labelHeight = 10.0f;
constexpr float textKerning = 0.06f;
constexpr float areaPadding = 16.0f;
constexpr float iconButtonExtra = 3.0f;
// Halftime target in semitones; 12 * log2 (0.5) is -12, so in stretch mode a factor of 0.5 matches
// it.
constexpr float halftimeSemitones = -12.0f;
// Speed ratio for the 33 RPM pill; 12 * log2 (0.74074) is about -5.20 semitones, the value
// toggleRpm33 aims at.
constexpr float vinylRatio = 0.74074f;
// Semitone distance within which halftime or 33 RPM counts as already set, so that a click on the
// pill resets instead.
constexpr float matchTolerance = 0.01f;

// Small text drawn to the right of every key name and counted in its measured width.
const juce::String modeSuffix ("maj/min");

std::unique_ptr<juce::Drawable> loadSvg (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}

// Only exact white in the copy is replaced, so the hover image shows the hover colour wherever the
// icon is white.
std::unique_ptr<juce::Drawable> hoverCopy (const juce::Drawable& image, juce::Colour hover)
{
    auto copy = image.createCopy();
    copy->replaceColour (juce::Colours::white, hover);
    return copy;
}

// Fully transparent fill, which gives a hotspot button an invisible clickable area of the given
// size.
std::unique_ptr<juce::DrawableRectangle> transparentRectangle (float w, float h)
{
    auto rectangle = std::make_unique<juce::DrawableRectangle>();
    rectangle->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, w, h)));
    rectangle->setFill (juce::Colour (0x00000000));
    return rectangle;
}

// Glyphs are laid out with their baseline at the origin; callers read the bounding box and then
// move the glyphs into place.
juce::GlyphArrangement lineOfText (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs;
}

juce::Rectangle<float> boxOf (const juce::GlyphArrangement& glyphs)
{
    // Box over all glyphs (count -1), leaving out whitespace.
    return glyphs.getBoundingBox (0, -1, false);
}

float plainValue (const juce::RangedAudioParameter* parameter, float fallback)
{
    // Converts the normalised 0..1 value back to the parameter's own range; with no parameter the
    // caller's fallback is used.
    if (parameter == nullptr)
        return fallback;

    return parameter->convertFrom0to1 (parameter->getValue());
}

// Round to nearest with halves to even, in the default floating-point rounding mode.
int roundHalfEven (float value)
{
    // Example: 252.5 gives 252 and 253.5 gives 254.
    return (int) std::nearbyint (value);
}
} // namespace

//==============================================================================
TopSection::TopSection (PluginProcessorEditor& e)
    : editor (e)
{
    // Not opaque, so the parent paints behind the title and the strip.
    setOpaque (false);

    // Order matters: the create calls below dereference the loaded drawables and pass regularFont
    // and lightFont into the buttons, and the hover copies need their originals.
    loadDrawables();
    loadFonts();
    createWorkingKeyButtons();
    createRefreshTempoIconButton();
    createTargetTempoIconButton();
    createTopMiddleButtons();
    createFixingButtons();

    setInterceptsMouseClicks (true, true);
    // Sets the pill labels from the cached fields' starting values and places every child before
    // the first timer tick.
    applyCachedLook();
    resized();
    repaint();
    startTimer (timerIntervalMs);
}

TopSection::~TopSection()
{
    // Stops polling before the members the callback reads are destroyed.
    stopTimer();
}

//==============================================================================
float TopSection::getReadoutLeft (float width)
{
    // The readout block sits at the right: the three text columns, the icon column and the margin,
    // ending readoutRightInset (20) from the right edge.
    return width - (keyColumnWidth + resultingKeyColumnWidth + tempoColumnWidth + iconColumnWidth + readoutMargin)
         - readoutRightInset;
}

float TopSection::getStripLeft (float width)
{
    // Strip centred on the width and then moved 35 to the left; for example, width 800 and
    // stripWidth 200 give 265.
    return (width - stripWidth) / 2.0f - stripOffset;
}

//==============================================================================
void TopSection::loadDrawables()
{
    titleDivider = loadSvg (BinaryData::plugin_title_divider_svg, BinaryData::plugin_title_divider_svgSize);
    titleProductLine = loadSvg (BinaryData::plugin_title_product_line_svg, BinaryData::plugin_title_product_line_svgSize);
    titleProductName = loadSvg (BinaryData::plugin_title_product_name_svg, BinaryData::plugin_title_product_name_svgSize);
    titleProductNameBackdrop = loadSvg (BinaryData::plugin_title_product_name_bg_svg,
                                        BinaryData::plugin_title_product_name_bg_svgSize);
    arrowLeft = loadSvg (BinaryData::small_black_arrow_left_svg, BinaryData::small_black_arrow_left_svgSize);
    arrowRight = loadSvg (BinaryData::small_black_arrow_right_svg, BinaryData::small_black_arrow_right_svgSize);
    refreshIcon = loadSvg (BinaryData::small_white_refresh_icon_svg, BinaryData::small_white_refresh_icon_svgSize);
    targetIcon = loadSvg (BinaryData::small_white_target_icon_svg, BinaryData::small_white_target_icon_svgSize);
    reverbIcon = loadSvg (BinaryData::small_white_reverb_icon_svg, BinaryData::small_white_reverb_icon_svgSize);
    forwardIcon = loadSvg (BinaryData::small_white_forward_icon_svg, BinaryData::small_white_forward_icon_svgSize);
    // reverbIcon, forwardIcon and spindownIcon are moved into their pills in
    // createTopMiddleButtons, so they are empty afterwards and get no hover copies.
    spindownIcon = loadSvg (BinaryData::small_white_spindown_icon_svg, BinaryData::small_white_spindown_icon_svgSize);

    arrowLeftHover = hoverCopy (*arrowLeft, iconHoverColour);
    arrowRightHover = hoverCopy (*arrowRight, iconHoverColour);
    refreshIconHover = hoverCopy (*refreshIcon, iconHoverColour);
    targetIconHover = hoverCopy (*targetIcon, iconHoverColour);

    // Hotspot images span a readout column's width and the 32-pixel readout height.
    keyHotspotImage = transparentRectangle (resultingKeyColumnWidth, readoutHeight);
    tempoHotspotImage = transparentRectangle (tempoColumnWidth, readoutHeight);
}

void TopSection::loadFonts()
{
    regularFont = juce::Font (fonts->regular());
    lightFont = juce::Font (fonts->light());
}

template <typename ButtonType>
void TopSection::installHover (ButtonType& button, juce::String (TopSection::*hoverText)() const)
{
    // The hover text goes to the editor as a callable rather than a string, so it is computed from
    // the cached state when called and is empty once the section is gone; both lambdas check the
    // SafePointer, so a callback after deletion does nothing.
    juce::Component::SafePointer<TopSection> self (this);

    button.setOnMouseEnter ([self, hoverText]
    {
        if (self != nullptr)
            self->editor.setInfobarHelp ([self, hoverText]
            {
                auto* section = self.getComponent();
                return section != nullptr ? (section->*hoverText)() : juce::String();
            });
    });

    button.setOnMouseExit ([self]
    {
        if (self != nullptr)
            self->editor.clearInfobarMessage();
    });
}

std::unique_ptr<SvgButton> TopSection::makeIconButton (const juce::String& componentId, const juce::String& name,
                                                       const juce::Drawable& image, const juce::Drawable* hover, float y,
                                                       void (TopSection::*action)(),
                                                       juce::String (TopSection::*hoverText)() const)
{
    // The click calls the given member through a SafePointer. hover may be null, as for the
    // transparent hotspots, and then no hover image is set.
    juce::Component::SafePointer<TopSection> self (this);

    auto button = std::make_unique<SvgButton> (name, juce::String(), image, regularFont, 14.0f, juce::Colour (0xff000000),
                                               0.0f, y, false,
                                               [self, action]
                                               {
                                                   if (self != nullptr)
                                                       (self.getComponent()->*action)();
                                               },
                                               iconButtonExtra);
    button->setComponentID (componentId);

    if (hover != nullptr)
        button->setHoverImage (*hover);

    installHover (*button, hoverText);
    return button;
}

std::unique_ptr<QuillDrawableButton> TopSection::makePill (const juce::String& componentId, const juce::String& name,
                                                           const juce::String& label, const juce::String& caption,
                                                           std::unique_ptr<juce::Drawable> icon, float iconY,
                                                           void (TopSection::*action)(),
                                                           juce::String (TopSection::*hoverText)() const)
{
    // The icon's ownership moves into the pill, which is pillWidth by pillHeight and uses
    // lightFont.
    juce::Component::SafePointer<TopSection> self (this);

    auto pill = std::make_unique<QuillDrawableButton> (name, label, lightFont, 0.0f, 10.0f, false,
                                                       [self, action]
                                                       {
                                                           if (self != nullptr)
                                                               (self.getComponent()->*action)();
                                                       },
                                                       0.0f, caption, std::move (icon), iconY, pillWidth, pillHeight);
    pill->setComponentID (componentId);
    installHover (*pill, hoverText);
    return pill;
}

void TopSection::createWorkingKeyButtons()
{
    workingKeyDownButton = makeIconButton ("workingKeyDownButton", "LeftButton", *arrowLeft, arrowLeftHover.get(), 10.0f,
                                           &TopSection::workingKeyDown, &TopSection::workingKeyDownText);
    workingKeyUpButton = makeIconButton ("workingKeyUpButton", "RightButton", *arrowRight, arrowRightHover.get(), 10.0f,
                                         &TopSection::workingKeyUp, &TopSection::workingKeyUpText);
    addAndMakeVisible (*workingKeyDownButton);
    addAndMakeVisible (*workingKeyUpButton);
}

void TopSection::createRefreshTempoIconButton()
{
    refreshTempoButton = makeIconButton ("refreshTempoButton", "RefreshButton", *refreshIcon, refreshIconHover.get(), 0.0f,
                                         &TopSection::refreshTempo, &TopSection::refreshTempoText);
    // Added hidden; applyCachedLook shows it only while the host tempo differs from the stored
    // one.
    addChildComponent (*refreshTempoButton);
}

void TopSection::createTargetTempoIconButton()
{
    targetTempoButton = makeIconButton ("targetTempoButton", "TargetTempoButton", *targetIcon, targetIconHover.get(), 0.0f,
                                        &TopSection::requestTargetTempo, &TopSection::targetTempoText);
    addAndMakeVisible (*targetTempoButton);
}

void TopSection::createTopMiddleButtons()
{
    reverbButton = makePill ("reverbButton", "ReverbButton", "Reverb", {}, std::move (reverbIcon), 4.0f,
                             &TopSection::cycleReverb, &TopSection::reverbText);
    // Captions are built with fromUTF8 so their non-ASCII bytes are read as UTF-8.
    halftimeButton = makePill ("halftimeButton", "HalftimeButton", "Halftime", juce::String::fromUTF8 ("\xc2\xbd"), nullptr,
                               0.0f, &TopSection::toggleHalftime, &TopSection::halftimeText);
    spindownButton = makePill ("spindownButton", "spindDownButton", "Spindown", {}, std::move (spindownIcon), 5.0f,
                               &TopSection::toggleSpindown, &TopSection::spindownText);
    rpm33Button = makePill ("rpm33Button", "33RpmButton", "RPM", juce::String::fromUTF8 ("33\xe2\x85\x93"), nullptr, 0.0f,
                            &TopSection::toggleRpm33, &TopSection::rpm33Text);
    forwardButton = makePill ("forwardButton", "ForwardButton", "Forward", {}, std::move (forwardIcon), 5.0f,
                              &TopSection::requestForward, &TopSection::getForwardHoverText);

    for (auto* pill : { reverbButton.get(), halftimeButton.get(), spindownButton.get(), rpm33Button.get(),
                        forwardButton.get() })
        addAndMakeVisible (*pill);
}

void TopSection::createFixingButtons()
{
    keyFixerHotspot = makeIconButton ("keyFixerHotspot", "KeyFixerButton", *keyHotspotImage, nullptr, 0.0f,
                                      &TopSection::fixKey, &TopSection::keyFixerText);
    tempoFixerHotspot = makeIconButton ("tempoFixerHotspot", "TempoFixerButton", *tempoHotspotImage, nullptr, 0.0f,
                                        &TopSection::fixTempo, &TopSection::tempoFixerText);
    addAndMakeVisible (*keyFixerHotspot);
    addAndMakeVisible (*tempoFixerHotspot);
}

//==============================================================================
void TopSection::resized()
{
    const float w = (float) getWidth();
    const float readoutLeft = getReadoutLeft (w);
    const float stripLeft = getStripLeft (w);

    // Float positions are cast to int, so fractions are dropped toward zero.
    auto place = [] (juce::Component& c, float x, float y) { c.setTopLeftPosition ((int) x, (int) y); };

    // Key arrows sit at the left and right edges of the working-key column, 15 pixels high at y 8.
    workingKeyDownButton->setBounds ((int) readoutLeft, 8, workingKeyDownButton->getWidth(), 15);
    workingKeyUpButton->setBounds ((int) (readoutLeft + keyColumnWidth - (float) workingKeyUpButton->getWidth()), 8,
                                   workingKeyUpButton->getWidth(), 15);

    // The key hotspot is centred on the resulting-key column, which paint draws after the key and
    // icon columns.
    place (*keyFixerHotspot,
           readoutLeft + keyColumnWidth + iconColumnWidth
               + (resultingKeyColumnWidth - (float) keyFixerHotspot->getWidth()) / 2.0f,
           3.0f);
    place (*tempoFixerHotspot,
           readoutLeft + keyColumnWidth + resultingKeyColumnWidth + readoutMargin
               + (tempoColumnWidth - (float) tempoFixerHotspot->getWidth()) / 2.0f,
           3.0f);

    // Icon column: refresh above at y 6 and target below at y 20, both centred in iconColumnWidth
    // and starting 5 pixels past the margin.
    const float iconLeft = readoutLeft + keyColumnWidth + resultingKeyColumnWidth + tempoColumnWidth + readoutMargin + 5.0f;
    place (*refreshTempoButton, iconLeft + (iconColumnWidth - (float) refreshTempoButton->getWidth()) / 2.0f, 6.0f);
    place (*targetTempoButton, iconLeft + (iconColumnWidth - (float) targetTempoButton->getWidth()) / 2.0f, 20.0f);

    int index = 0;

    // Left-to-right order differs from creation order: RPM, Halftime, Reverb, Spindown, Forward,
    // each pillWidth apart at y 5.
    for (auto* pill : { rpm33Button.get(), halftimeButton.get(), reverbButton.get(), spindownButton.get(),
                        forwardButton.get() })
        place (*pill, stripLeft + pillWidth * (float) index++, 5.0f);
}

//==============================================================================
void TopSection::paint (juce::Graphics& g)
{
    auto drawAt = [&g] (const juce::Drawable& d, float x, float y)
    {
        d.draw (g, 1.0f, juce::AffineTransform::translation (x, y));
    };

    // Centres a drawable on y = 19.5; one that is 10 pixels tall starts at 14.5.
    auto middle = [] (const juce::Drawable& d) { return 19.5f - (float) getDrawableHeight (d) / 2.0f; };

    drawAt (*titleProductLine, 21.0f, middle (*titleProductLine) + 0.5f);
    drawAt (*titleDivider, 82.0f, middle (*titleDivider));
    drawAt (*titleProductName, 93.0f, middle (*titleProductName));
    drawAt (*titleProductNameBackdrop, 93.0f, middle (*titleProductNameBackdrop) + 1.2f);

    // Readouts from the left: working key, an icon-column gap, resulting key, another gap, then
    // tempo; all start at y 3.5 and are 32 high.
    const float readoutLeft = getReadoutLeft ((float) getWidth());
    drawWorkingKey (g, readoutLeft, readoutTop, keyColumnWidth, readoutHeight);
    drawResultingKey (g, readoutLeft + keyColumnWidth + iconColumnWidth, readoutTop, resultingKeyColumnWidth, readoutHeight);
    drawResultingTempo (g, readoutLeft + keyColumnWidth + iconColumnWidth + resultingKeyColumnWidth + iconColumnWidth,
                        readoutTop, tempoColumnWidth, readoutHeight);

    // The pills are child components, so they paint over this strip.
    drawMiddleStrip (g);
}

void TopSection::drawColumnLabel (juce::Graphics& g, const juce::String& label, float x, float y, float w, float h) const
{
    g.setColour (juce::Colours::white);
    g.setFont (lightFont.withHeight (labelHeight).withExtraKerningFactor (textKerning));
    // The label fills the bottom labelHeight of the column box; with y 3.5 and h 32 it spans y 25
    // to 35 after the int cast.
    g.drawText (label, juce::Rectangle<int> ((int) x, (int) (y + h - labelHeight), (int) w, (int) labelHeight),
                juce::Justification::centred, false);
}

void TopSection::drawKeyColumn (juce::Graphics& g, const juce::String& keyText, const juce::String& label,
                                float x, float y, float w, float h) const
{
    g.setColour (juce::Colours::white);
    const auto bigFont = lightFont.withHeight (bigTextHeight);
    const auto smallFont = lightFont.withHeight (smallTextHeight).withExtraKerningFactor (textKerning);

    auto key = lineOfText (bigFont, keyText);
    auto suffix = lineOfText (smallFont, modeSuffix);
    const auto a = boxOf (key);
    const auto b = boxOf (suffix);

    // Key name and suffix are centred as a pair, and the key's box is moved so that its left edge
    // is x0 and its top is y.
    const float x0 = x + (w - (a.getWidth() + b.getWidth())) / 2.0f;
    key.moveRangeOfGlyphs (0, -1, x0 - a.getX(), y - a.getY());

    // Font ascent scaled to the 8-pixel height (ascent 0.8 and descent 0.2 give 6.4); it sets the
    // suffix's top relative to the bottom of the key name's box, less 16.5.
    const float ascent = smallTextHeight * smallFont.getAscent() / (smallFont.getAscent() + smallFont.getDescent());
    suffix.moveRangeOfGlyphs (0, -1, x0 + a.getWidth() + 2.0f - b.getX(), a.getHeight() + y - 16.5f + ascent - b.getY());

    key.draw (g);
    suffix.draw (g);

    drawColumnLabel (g, label, x, y, w, h);
}

void TopSection::drawWorkingKey (juce::Graphics& g, float x, float y, float w, float h) const
{
    drawKeyColumn (g, PluginProcessorEditor::getKeyName (editor.pluginProcessor.keyModel.originalKey.load()), "Working Key", x, y, w, h);
}

void TopSection::drawResultingKey (juce::Graphics& g, float x, float y, float w, float h) const
{
    drawKeyColumn (g, editor.getResultingKeyText(), "Resulting Key", x, y, w, h);
}

void TopSection::drawResultingTempo (juce::Graphics& g, float x, float y, float w, float h) const
{
    g.setColour (juce::Colours::white);
    g.setFont (lightFont.withHeight (bigTextHeight));
    // Tempo text fills the top 20 pixels of the column; the label goes at the bottom.
    g.drawText (currentTempoText(), juce::Rectangle<int> ((int) x, (int) y, (int) w, (int) bigTextHeight),
                juce::Justification::centred, false);

    drawColumnLabel (g, "Resulting Tempo", x, y, w, h);
}

void TopSection::drawMiddleStrip (juce::Graphics& g) const
{
    // Rounded strip from y 5.25 to 33.5 between b and c; each corner is a cubic whose control
    // points lie 1.1 from its ends, the usual approximation of a quarter circle of radius 2.
    const float b = getStripLeft ((float) getWidth());
    const float c = b + stripWidth;

    juce::Path p;
    p.startNewSubPath (b, 7.25f);
    p.cubicTo (b, 6.15f, b + 0.9f, 5.25f, b + 2.0f, 5.25f);
    p.lineTo (c - 2.0f, 5.25f);
    p.cubicTo (c - 0.9f, 5.25f, c, 6.15f, c, 7.25f);
    p.lineTo (c, 31.5f);
    p.cubicTo (c, 32.6f, c - 0.9f, 33.5f, c - 2.0f, 33.5f);
    p.lineTo (b + 2.0f, 33.5f);
    p.cubicTo (b + 0.9f, 33.5f, b, 32.6f, b, 31.5f);
    p.closeSubPath();

    g.setColour (stripColour);
    g.fillPath (p);
}

void TopSection::applyCachedLook()
{
    // RPM, Halftime and Forward always show their off state here; only reverb and spindown take
    // their state from the cache.
    rpm33Button->setStateAndLabel (false, "RPM");
    halftimeButton->setStateAndLabel (false, "Halftime");
    // While reverb is on, type 1 is labelled Serial and any other type Parallel.
    reverbButton->setStateAndLabel (cachedUseReverb,
                                    ! cachedUseReverb ? "Reverb" : (cachedReverbType == 1 ? "Serial" : "Parallel"));
    spindownButton->setStateAndLabel (cachedSpinning, "Spindown");
    forwardButton->setStateAndLabel (false, "Forward");

    refreshTempoButton->setVisible (cachedHostTempoDiffers);
}

//==============================================================================
float TopSection::measureKeyText (const juce::String& text) const
{
    const auto smallFont = lightFont.withHeight (smallTextHeight).withExtraKerningFactor (textKerning);
    // Same fonts as drawKeyColumn, plus the 2-pixel gap between the name and the suffix.
    return boxOf (lineOfText (lightFont.withHeight (bigTextHeight), text)).getWidth()
         + boxOf (lineOfText (smallFont, modeSuffix)).getWidth() + 2.0f;
}

juce::Rectangle<int> TopSection::getTextArea (float textWidth, float centre, float minimumWidth) const
{
    // The area is at least the column wide, padded by 16, centred and full design height. Example:
    // text 50, column 80 and centre 300.5 give m 96, x roundHalfEven (252.5) = 252 and width 96.
    const float m = juce::jmax (textWidth, minimumWidth) + areaPadding;
    return { roundHalfEven (centre - m / 2.0f), 0, roundHalfEven (m), designBounds.getHeight() };
}

juce::Rectangle<int> TopSection::getWorkingKeyTextArea (const juce::String& text) const
{
    return getTextArea (measureKeyText (text), getReadoutLeft ((float) getWidth()) + keyColumnWidth / 2.0f, keyColumnWidth);
}

juce::Rectangle<int> TopSection::getResultingKeyTextArea (const juce::String& text) const
{
    return getTextArea (measureKeyText (text),
                        getReadoutLeft ((float) getWidth()) + keyColumnWidth + iconColumnWidth + resultingKeyColumnWidth / 2.0f,
                        resultingKeyColumnWidth);
}

juce::Rectangle<int> TopSection::getTempoTextArea (const juce::String& text) const
{
    const float width = boxOf (lineOfText (lightFont.withHeight (bigTextHeight), text)).getWidth();
    // The centre uses two icon-column gaps, the same offset paint uses for the tempo text.
    return getTextArea (width,
                        getReadoutLeft ((float) getWidth()) + keyColumnWidth + resultingKeyColumnWidth + 2.0f * iconColumnWidth
                            + tempoColumnWidth / 2.0f,
                        tempoColumnWidth);
}

//==============================================================================
void TopSection::timerCallback()
{
    auto& p = editor.pluginProcessor;
    bool fullRepaint = false;

    // Copies a changed value into its cache and marks a full repaint, using != on each cached
    // type.
    auto update = [&fullRepaint] (auto& cached, const auto& now)
    {
        if (cached != now)
        {
            cached = now;
            fullRepaint = true;
        }
    };

    // A change in any of these rebuilds the text areas and the pill looks and repaints the whole
    // section.
    update (cachedSpinning, editor.isSpinningDown());
    update (cachedUseReverb, p.reverbModel.useReverb.load());
    update (cachedReverbType, p.reverbModel.reverbType.load());
    update (cachedOriginalTempo, p.originalTempoModel.originalTempo.load());
    update (cachedHostTempoDiffers, p.hostTempoDiffers.load());
    update (cachedPresetDirty, p.presetModel.isPresetDirty.load());
    update (cachedPresetName, p.presetModel.presetName);

    const auto newWorkingKey = PluginProcessorEditor::getKeyName (p.keyModel.originalKey.load());
    const auto newResultingKey = editor.getResultingKeyText();
    const auto newTempo = currentTempoText();

    // The full path returns early, so the forward-pill check below waits for the next tick.
    if (fullRepaint)
    {
        workingKeyText = newWorkingKey;
        resultingKeyText = newResultingKey;
        tempoText = newTempo;
        workingKeyArea = getWorkingKeyTextArea (workingKeyText);
        resultingKeyArea = getResultingKeyTextArea (resultingKeyText);
        tempoArea = getTempoTextArea (tempoText);
        applyCachedLook();
        repaint();
        return;
    }

    // Repaints the union of the old and new areas so that old glyphs are erased and new ones
    // drawn; while the old area is empty, only the new one is used.
    auto refreshText = [this] (juce::String& stored, const juce::String& now, juce::Rectangle<int>& area,
                               juce::Rectangle<int> (TopSection::*areaOf) (const juce::String&) const)
    {
        if (stored == now)
            return;

        stored = now;
        const auto newArea = (this->*areaOf) (stored);
        repaint (area.isEmpty() ? newArea : area.getUnion (newArea));
        area = newArea;
    };

    refreshText (workingKeyText, newWorkingKey, workingKeyArea, &TopSection::getWorkingKeyTextArea);
    refreshText (resultingKeyText, newResultingKey, resultingKeyArea, &TopSection::getResultingKeyTextArea);
    refreshText (tempoText, newTempo, tempoArea, &TopSection::getTempoTextArea);

    const int mode = p.playbackModeModel.playbackMode.load();
    // Live when the lag shows as 0.00 seconds (hundredths, halves to even); a lag that is not a number counts as live.
    const bool live = ! p.hostIsPlaying.load() || ! (std::nearbyint (p.secondsBehindLive.load() * 100.0f) > 0.0f);
    const bool spinning = editor.isSpinningDown();

    // Only a change in mode, live state or spindown updates the forward pill.
    if (mode == cachedPlaybackMode && live == cachedLive && spinning == cachedForwardSpinning)
        return;

    cachedPlaybackMode = mode;
    cachedLive = live;
    cachedForwardSpinning = spinning;
    forwardButton->setDisabled (mode == chopMode || spinning || live);

    // Refreshes the infobar while the pill is hovered, so its reason follows the new state.
    if (forwardButton->isMouseOver (true))
        editor.setInfobarMessage (getForwardHoverText());
}

juce::String TopSection::getForwardHoverText() const
{
    // Reasons are checked in order (chop mode, then spindown, then live), and all read the caches
    // set by timerCallback.
    if (cachedPlaybackMode == chopMode)
        return "Unavailable in Chop mode. Chop catches up by itself at every window.";

    if (cachedForwardSpinning)
        return "Unavailable during a vinyl spindown.";

    if (cachedLive)
        return "Unavailable while live. The output is already playing the live input.";

    return "Click to fast-forward the audio if it's slowed and too far behind.";
}

//==============================================================================
float TopSection::speed() const    { return plainValue (editor.pluginProcessor.speedHandle.parameter, 0.0f); }
float TopSection::pitch() const    { return plainValue (editor.pluginProcessor.pitchHandle.parameter, 0.0f); }
float TopSection::stretch() const  { return plainValue (editor.pluginProcessor.stretchHandle.parameter, 1.0f); }
int TopSection::playbackMode() const { return editor.pluginProcessor.playbackModeModel.playbackMode.load(); }

juce::String TopSection::currentTempoText() const
{
    // Two decimals, so 120 shows as 120.00.
    return juce::String (editor.pluginProcessor.currentTempo.load(), 2);
}

//==============================================================================
void TopSection::workingKeyDown() { changeWorkingKey (-1); }
void TopSection::workingKeyUp()   { changeWorkingKey (1); }

void TopSection::changeWorkingKey (int step)
{
    auto& p = editor.pluginProcessor;
    // Only originalKey is set in the record handed to the key action.
    Model::Key record;
    const int key = p.keyModel.originalKey.load();

    // The index is kept as it is, unless the step would leave the int range: then it is
    // reduced to the same key first.
    const bool overflows = step > 0 ? key > std::numeric_limits<int>::max() - step
                                    : key < std::numeric_limits<int>::min() - step;
    // Example: INT_MAX (remainder 7) stepped up stores 8; INT_MIN (remainder -8, made 4) stepped
    // down stores 3. Otherwise there is no wrap: key 0 stepped down stores -1.
    record.originalKey.store ((overflows ? ((key % 12) + 12) % 12 : key) + step);
    editor.performUndoableAction (UndoableStateCommand::makeKeyAction (p, record),
                                  UndoableStateCommand::TransactionName::keyChange);
    repaint();
}

void TopSection::refreshTempo()
{
    auto& p = editor.pluginProcessor;

    // Without a received host tempo, only the state refresh and the host notification below run.
    if (p.hostTempoReceived.load())
    {
        const float host = p.hostTempo.load();
        p.originalTempoModel.originalTempo.exchange (host);
        // Compared against the value just stored, so the flag clears for any tempo except NaN.
        p.hostTempoDiffers.exchange (host != p.originalTempoModel.originalTempo.load());
    }

    // Runs on every click, so the host sees a non-parameter state change.
    p.refreshSerializedInternalState();
    p.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    repaint();
}

void TopSection::requestTargetTempo()
{
    // Only raises the processor's request flag.
    editor.pluginProcessor.tempoTargetDialogRequested.exchange (true);
}

void TopSection::cycleReverb()
{
    auto& p = editor.pluginProcessor;
    const bool on = p.reverbModel.useReverb.load();
    const int type = p.reverbModel.reverbType.load();

    Model::Reverb record;
    // The cycle runs from off, to on with type 1 (labelled Serial), to on with type 2 (Parallel),
    // to off with type 1.
    record.useReverb.store (! on || type == 1);
    record.reverbType.store (on && type == 1 ? 2 : 1);
    editor.performUndoableAction (UndoableStateCommand::makeReverbAction (p, record),
                                  UndoableStateCommand::TransactionName::reverbChange);
    repaint();
}

void TopSection::toggleHalftime()
{
    const bool stretchPlayback = playbackMode() == stretchMode;
    // Stretch mode measures the factor in semitones: 0.5 gives -12, matching halftime.
    const float s = stretchPlayback ? 12.0f * std::log2 (stretch()) : speed();
    const bool atHalftime = std::abs (s - halftimeSemitones) < matchTolerance;

    // Stretch halftime sets factor 0.5 and pitch -12, and its reset returns to 1 and 0; speed
    // halftime sets -12 with pitch 0, and its reset changes only the speed.
    if (stretchPlayback)
    {
        editor.setStretchFactor (atHalftime ? 1.0f : 0.5f, true, true);
        editor.setPitchSemitones (atHalftime ? 0.0f : halftimeSemitones, false, false);
    }
    else if (atHalftime)
    {
        editor.setSpeedSemitones (0.0f, true, true);
    }
    else
    {
        editor.setSpeedSemitones (halftimeSemitones, true, true);
        editor.setPitchSemitones (0.0f, false, false);
    }
}

void TopSection::toggleSpindown()
{
    auto& p = editor.pluginProcessor;
    const bool spinning = editor.isSpinningDown();

    auto tree = makeSpindownTree (p.spindownHandle);
    tree.setProperty (StateIds::isSpinningDown, ! spinning, nullptr);
    editor.performUndoableAction (UndoableStateCommand::makeSpindownAction (p, tree),
                                  spinning ? UndoableStateCommand::TransactionName::spindownCancel
                                           : UndoableStateCommand::TransactionName::spindownStart);
}

void TopSection::toggleRpm33()
{
    const bool stretchPlayback = playbackMode() == stretchMode;
    // About -5.20; if the current value is already within 0.01 of it, the target becomes 0, which
    // resets.
    float target = 12.0f * std::log2 (vinylRatio);
    const float s = stretchPlayback ? 12.0f * std::log2 (stretch()) : speed();

    if (std::abs (s - target) < matchTolerance)
        target = 0.0f;

    // In stretch mode the factor becomes 2^(target/12) (0.74074, or 1 on reset) and the pitch
    // takes the same semitones; otherwise the speed takes the target and the pitch goes to 0.
    if (stretchPlayback)
    {
        editor.setStretchFactor (std::exp2 (target / 12.0f), true, true);
        editor.setPitchSemitones (target, false, false);
    }
    else
    {
        editor.setSpeedSemitones (target, true, true);
        editor.setPitchSemitones (0.0f, false, false);
    }
}

void TopSection::requestForward()
{
    // These guards match the pill's disabled reasons except for the live test.
    if (editor.isSpinningDown() || playbackMode() == chopMode)
        return;

    editor.pluginProcessor.catchUpRequested.exchange (true);
}

void TopSection::fixKey()
{
    if (editor.isSpinningDown())
        return;

    const float p = pitch();
    // Total key offset is pitch plus speed, except in stretch mode, where the speed does not
    // change the pitch.
    const float t = p + (playbackMode() == stretchMode ? 0.0f : speed());
    const float f = t - std::floor (t);
    // Moves to the nearest whole semitone, with a fraction of exactly 0.5 going down. Example:
    // pitch 0.3 and speed -5.2 give t -4.9 and f 0.1, so the pitch becomes 0.2 and the total -5.
    const float adjustment = f <= 0.5f ? -f : 1.0f - f;
    editor.setPitchSemitones (p + adjustment, false, true);
}

void TopSection::fixTempo()
{
    if (editor.isSpinningDown())
        return;

    auto& proc = editor.pluginProcessor;
    // A rounded tempo that is zero, negative or NaN is ignored.
    const float rounded = std::round (proc.resultingTempo.load());

    if (! (rounded > 0.0f))
        return;

    const float original = proc.originalTempoModel.originalTempo.load();

    if (playbackMode() == stretchMode)
    {
        // Stretch mode sets the factor as a ratio: original 100 and resulting 92.4 round to 92 and
        // give 0.92.
        if (original > 0.0f)
            editor.setStretchFactor (rounded / original, true, true);

        return;
    }

    // Speed in semitones that turns the original tempo into the rounded one: 100 to 92 gives 12 *
    // log2 (0.92), about -1.44. An original of 0 gives +infinity and a negative one gives NaN, and
    // both are rejected below.
    float e = -12.0f * std::log2 (original / rounded);

    if (! std::isfinite (e))
        return;

    // Clamped to -12..0, so a tempo above the original leaves the speed at 0.
    e = e < -12.0f ? -12.0f : juce::jmin (0.0f, e);
    // The pitch is set first, to pitch + speed - e, so that the total offset is unchanged: pitch
    // 0, speed -1 and e -1.44 give pitch 0.44.
    editor.setPitchSemitones (pitch() + speed() - e, false, true);
    editor.setSpeedSemitones (e, true, false);
}

//==============================================================================
juce::String TopSection::workingKeyDownText() const
{
    return "Click to select a lower working key. This will not affect the pitch of the audio.";
}

juce::String TopSection::workingKeyUpText() const
{
    return "Click to select a higher working key. This will not affect the pitch of the audio.";
}

juce::String TopSection::refreshTempoText() const
{
    return "Click to replace the tempo from the DAW. This will not affect the tempo of the audio.";
}

juce::String TopSection::targetTempoText() const
{
    return "Click to target a tempo. The speed will be automatically chosen for you.";
}

juce::String TopSection::reverbText() const
{
    // Text is chosen from the cached reverb state set by timerCallback.
    if (cachedUseReverb)
        return cachedReverbType == 1 ? "Click to turn on the parallel reverb module." : "Click to turn off the reverb module.";

    return cachedReverbType == 1 ? "Click to turn on the serial reverb module." : "Click to turn on the parallel reverb module.";
}

juce::String TopSection::halftimeText() const
{
    return "Click for halftime (slow down and pitch down an octave). Click again to reset.";
}

juce::String TopSection::spindownText() const
{
    return cachedSpinning ? "Click to stop vinyl spindown." : "Click to perform a vinyl spindown.";
}

juce::String TopSection::rpm33Text() const
{
    return "Click to set the speed to the vinyl classic of 33 and a third RPM.";
}

juce::String TopSection::keyFixerText() const
{
    const float t = pitch() + (playbackMode() == stretchMode ? 0.0f : speed());
    // Drift is the distance to the nearest whole semitone, so a total of -4.9 shows 0.10st.
    return "Click to perfect the key of the audio. Current drift is " + juce::String (std::abs (t - std::round (t)), 2)
         + "st";
}

juce::String TopSection::tempoFixerText() const
{
    const float tempo = editor.pluginProcessor.resultingTempo.load();
    // A resulting tempo of 92.4 shows 0.40bpm.
    return "Click to round the tempo of the audio to the next whole number. Current drift is "
         + juce::String (std::abs (tempo - std::round (tempo)), 2) + "bpm";
}
