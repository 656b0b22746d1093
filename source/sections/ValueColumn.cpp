/*
 * Builds and drives one value column of a control section. The constructor loads the title, label
 * and arrow images, makes grey hover copies of the arrows and an invisible face for the value
 * button. addArrows, addValueButton and addSlider create the children, add them to the section and
 * wire them to the Settings callbacks. layout places them, paint draws the images and the value
 * text, and poll copies the model's value into the column and repaints the text that changed.
 * Callbacks given to buttons, the slider, delayed timers and the editor capture a WeakReference
 * and test it before use.
 */
#include "sections/ValueColumn.h"

#include <cmath>

#include "BinaryData.h"
#include "PluginProcessorEditor.h"
#include "editor/widgets/PitchSliderCLAF.h"
#include "editor/widgets/QuillSlider.h"
#include "editor/widgets/SliderContextMenu.h"
#include "editor/widgets/SpeedSliderCLAF.h"
#include "editor/widgets/SvgButton.h"

namespace
{
// Null data, a non-positive size and unparsable data all yield an empty DrawableComposite rather
// than null, so callers can dereference the result without a check.
std::unique_ptr<juce::Drawable> loadSvg (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return std::make_unique<juce::DrawableComposite>();

    if (auto drawable = juce::Drawable::createFromImageData (data, (size_t) size))
        return drawable;

    return std::make_unique<juce::DrawableComposite>();
}

// Only pure white in the copy is replaced; every other colour in the image stays as it is.
std::unique_ptr<juce::Drawable> hoverCopy (const juce::Drawable& image)
{
    auto copy = image.createCopy();
    copy->replaceColour (juce::Colours::white, ValueColumn::arrowHoverColour);
    return copy;
}

void drawAt (juce::Graphics& g, const juce::Drawable& image, float x, float y)
{
    // Draws at full opacity with the image's origin moved to (x, y).
    image.draw (g, 1.0f, juce::AffineTransform::translation (x, y));
}
} // namespace

ValueColumn::ValueColumn (juce::Component& owner, PluginProcessorEditor& e, Settings s)
    : section (owner),
      editor (e),
      settings (std::move (s)),
      valueFont (Fonts::make (fonts->regular(), valueFontHeight)),
      shownValue (settings.initialValue)
{
    title = loadSvg (settings.titleSvg, settings.titleSvgSize);
    label = loadSvg (settings.labelSvg, settings.labelSvgSize);
    leftArrow = loadSvg (BinaryData::big_white_arrow_left_svg, BinaryData::big_white_arrow_left_svgSize);
    rightArrow = loadSvg (BinaryData::big_white_arrow_right_svg, BinaryData::big_white_arrow_right_svgSize);
    // The hover copies are made here, before addArrows needs them, so the arrows and their hovers
    // always come from the same images.
    leftArrowHover = hoverCopy (*leftArrow);
    rightArrowHover = hoverCopy (*rightArrow);

    // A fully transparent 120 by 40 rectangle, the value button's size, so the button covers the
    // value text without hiding it; the text itself is drawn by paint().
    auto transparent = std::make_unique<juce::DrawableRectangle>();
    transparent->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> ((float) valueButtonWidth,
                                                                                   (float) valueButtonHeight)));
    transparent->setFill (juce::Colours::transparentBlack);
    valueImage = std::move (transparent);
}

ValueColumn::~ValueColumn()
{
    // Detaches the slider from the look-and-feel this column owns, so the slider holds no
    // reference to it while the members are destroyed.
    if (slider != nullptr)
        slider->setLookAndFeel (nullptr);
}

std::unique_ptr<SvgButton> ValueColumn::makeButton (const juce::String& name, const juce::String& id,
                                                    const juce::Drawable& image, float extraSize,
                                                    std::function<void()> click, std::function<juce::String()> help)
{
    // The button's lambdas may run after this column is gone, for example through the help
    // function the editor keeps, so each one checks the weak reference first.
    juce::WeakReference<ValueColumn> self (this);

    auto button = std::make_unique<SvgButton> (name, juce::String(), image, valueFont, 14.0f, juce::Colours::black,
                                               0.0f, 0.0f, false,
                                               [self, click = std::move (click)]
                                               {
                                                   // Settings callbacks are optional; an unset one
                                                   // makes the click do nothing.
                                                   if (self != nullptr && click != nullptr)
                                                       click();
                                               },
                                               extraSize);
    button->setComponentID (id);
    button->setOnMouseEnter ([self, help = std::move (help)]
                             {
                                 if (self != nullptr && help != nullptr)
                                     self->editor.setInfobarHelp ([self, help]
                                     {
                                         return self != nullptr ? help() : juce::String();
                                     });
                             });
    button->setOnMouseExit ([self]
                            {
                                if (self != nullptr)
                                    self->editor.clearInfobarMessage();
                            });
    return button;
}

void ValueColumn::addArrows()
{
    // Each add method may run only once; the jassert checks this in debug builds only.
    jassert (downArrow == nullptr);

    downArrow = makeButton (settings.downArrowName, settings.downArrowId, *leftArrow, 3.0f,
                            settings.downClicked, settings.downHelp);
    downArrow->setHoverImage (*leftArrowHover);
    section.addAndMakeVisible (*downArrow);

    upArrow = makeButton (settings.upArrowName, settings.upArrowId, *rightArrow, 3.0f,
                          settings.upClicked, settings.upHelp);
    upArrow->setHoverImage (*rightArrowHover);
    section.addAndMakeVisible (*upArrow);
}

void ValueColumn::addValueButton()
{
    jassert (valueButton == nullptr);

    // Copied by value into the lambda, so the value button's help is fixed text, unlike the
    // arrows' help functions.
    const auto helpText = settings.valueButtonHelp;
    valueButton = makeButton (settings.valueButtonName, settings.valueButtonId, *valueImage, 0.0f,
                              settings.editRequested, [helpText] { return helpText; });

    juce::WeakReference<ValueColumn> self (this);
    valueButton->setOnRightClick ([self]
    {
        if (self == nullptr)
            return;

        // Resets through the slider with an asynchronous notification, so onValueChange runs later
        // and passes the reset value to settings.setValue; if addSlider was never called, this
        // does nothing.
        auto reset = [self]
        {
            if (self != nullptr && self->slider != nullptr)
                self->slider->setValue (self->settings.resetValue, juce::sendNotificationAsync);
        };

        auto edit = [self]
        {
            if (self != nullptr && self->settings.editRequested != nullptr)
                self->settings.editRequested();
        };

        SliderContextMenu::show (self->valueButton.get(), reset, edit);
    });

    section.addAndMakeVisible (*valueButton);
}

void ValueColumn::addSlider()
{
    jassert (slider == nullptr);

    if (settings.look == Look::speed)
        lookAndFeel = createSpeedSliderLookAndFeel();
    else
        lookAndFeel = createPitchSliderLookAndFeel();

    slider = std::make_unique<QuillSlider>();
    slider->setComponentID (settings.sliderId);
    // The 0.01 step matches the two decimals that formatValue shows.
    slider->setRange (settings.minimum, settings.maximum, 0.01);
    // Sets the start value without notification, so building the slider does not call setValue.
    slider->setValue (shownValue, juce::dontSendNotification);
    slider->setLookAndFeel (lookAndFeel.get());
    slider->setDoubleClickReturnValue (true, settings.resetValue);

    if (settings.snap)
    {
        slider->snapValues = { (double) settings.resetValue };
        // The tolerance is the float 0.49 widened to double, so it is slightly above 0.49.
        slider->snapTolerance = (double) 0.49f;
        slider->roundSnap = true;
    }
    else
    {
        slider->snapValues.clear();
        slider->roundSnap = false;
    }

    juce::WeakReference<ValueColumn> self (this);

    // Showing and clearing both wait helpDelayMs, so they take effect in the order the mouse
    // events arrived.
    slider->onMouseEnter = [self] { if (self != nullptr) self->showSliderHelpLater(); };
    slider->onMouseExit = [self] { if (self != nullptr) self->clearHelpLater(); };
    slider->onMouseDrag = [self] { if (self != nullptr) self->showSliderHelpLater(); };
    slider->onMouseUp = [self] { if (self != nullptr) self->clearHelpLater(); };
    slider->onMouseDown = [self] (const juce::MouseEvent& e) { if (self != nullptr) self->sliderMouseDown (e); };

    slider->onDragStart = [self]
    {
        if (self == nullptr)
            return;

        if (self->settings.helpOnDragStartAndEnd)
            self->showSliderHelpLater();

        // The dragging flag pairs each beginDrag with one endDrag even if a drag start is reported
        // twice; onValueChange also reads it to choose between updateDrag and setValue.
        if (! self->dragging)
        {
            self->dragging = true;

            if (self->settings.beginDrag != nullptr)
                self->settings.beginDrag();
        }
    };

    slider->onDragEnd = [self]
    {
        if (self == nullptr)
            return;

        if (self->dragging)
        {
            self->dragging = false;

            if (self->settings.endDrag != nullptr)
                self->settings.endDrag();
        }

        // Checked again because endDrag may have destroyed this column.
        if (self != nullptr && self->settings.helpOnDragStartAndEnd)
            self->showSliderHelpLater();
    };

    slider->onValueChange = [self]
    {
        if (self == nullptr)
            return;

        const auto value = self->getSliderValue();

        // During a drag, values go to updateDrag. Any other change, such as a click jump, a
        // double-click or an asynchronous reset, goes to setValue as one edit. poll moves the
        // slider without notification, so model values never come back here.
        if (self->dragging)
        {
            if (self->settings.updateDrag != nullptr)
                self->settings.updateDrag (value);
        }
        else if (self->settings.setValue != nullptr)
        {
            self->settings.setValue (value);
        }
    };

    section.addAndMakeVisible (*slider);
}

// A right-click opens the host's menu for hostParameter when the host offers one, and then returns
// without scheduling help. Without a host menu it resets the value. Every other press only
// schedules the slider help.
void ValueColumn::sliderMouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // Walks up from the slider to the plugin editor, which gives the host context; without one
        // the reset fallback is used.
        auto* pluginEditor = slider->findParentComponentOfClass<juce::AudioProcessorEditor>();
        auto* context = pluginEditor != nullptr ? pluginEditor->getHostContext() : nullptr;

        if (context != nullptr && settings.hostParameter != nullptr)
        {
            if (auto menu = context->getContextMenuForParameter (settings.hostParameter))
            {
                menu->getEquivalentPopupMenu().showMenuAsync (juce::PopupMenu::Options()
                                                                  .withTargetComponent (&section)
                                                                  .withMousePosition());
                return;
            }
        }

        slider->setValue (settings.resetValue, juce::sendNotificationAsync);
    }

    showSliderHelpLater();
}

void ValueColumn::showSliderHelpLater()
{
    juce::WeakReference<ValueColumn> self (this);
    // The weak reference matters here because the column may be destroyed during the 5 ms delay.
    juce::Timer::callAfterDelay (helpDelayMs, [self]
    {
        if (self != nullptr && self->settings.sliderHelp != nullptr)
            self->editor.setInfobarHelp ([self]
            {
                return self != nullptr ? self->settings.sliderHelp() : juce::String();
            });
    });
}

void ValueColumn::clearHelpLater()
{
    juce::WeakReference<ValueColumn> self (this);
    juce::Timer::callAfterDelay (helpDelayMs, [self]
    {
        if (self != nullptr)
            self->editor.clearInfobarMessage();
    });
}

float ValueColumn::getSliderValue() const
{
    // Before addSlider this falls back to the value shown.
    return slider != nullptr ? (float) slider->getValue() : shownValue;
}

void ValueColumn::layout (float left, float width, int arrowCentre)
{
    columnLeft = left;
    columnWidth = width;

    // The text drawn so far lies here; the next change repaints it away together with the new one.
    textArea = getValueTextArea (formatValue (shownValue));

    if (downArrow != nullptr && upArrow != nullptr)
    {
        const int leftWidth = getDrawableWidth (*leftArrow), leftHeight = getDrawableHeight (*leftArrow);
        const int rightWidth = getDrawableWidth (*rightArrow), rightHeight = getDrawableHeight (*rightArrow);
        // Example: with arrowCentre 185 and an arrow 20 px wide, the down arrow sits at x 185 − 10
        // − 80 = 95 and the up arrow at 185 − 10 + 80 = 255.
        downArrow->setBounds (arrowCentre - leftWidth / 2 - arrowOffset, arrowTop, leftWidth, leftHeight);
        upArrow->setBounds (arrowCentre - rightWidth / 2 + arrowOffset, arrowTop, rightWidth, rightHeight);
    }

    if (slider != nullptr)
        slider->setBounds (juce::roundToInt ((width - (float) sliderWidth) * 0.5f + left), sliderTop,
                           sliderWidth, sliderHeight);

    if (valueButton != nullptr)
        valueButton->setBounds (juce::roundToInt ((width - (float) valueButtonWidth) * 0.5f + left), valueTop,
                                valueButtonWidth, valueButtonHeight);
}

juce::GlyphArrangement ValueColumn::arrangeValueText (const juce::String& text) const
{
    juce::GlyphArrangement glyphs;
    // A JUCE font's height is its ascent plus its descent, so this works out to valueTop plus the
    // ascent, putting the top of the text at valueTop.
    const auto baseline = (float) valueTop
                          + (valueFont.getHeight() + valueFont.getAscent() - valueFont.getDescent()) / 2.0f;
    glyphs.addLineOfText (valueFont, text, 0.0f, baseline);

    // The box leaves out whitespace, so the visible glyphs, not the advance width, are centred in
    // the column.
    const auto box = glyphs.getBoundingBox (0, -1, false);
    const auto boxLeft = (columnWidth - box.getWidth()) * 0.5f + columnLeft;
    glyphs.moveRangeOfGlyphs (0, -1, boxLeft - box.getX(), 0.0f);
    return glyphs;
}

juce::Rectangle<int> ValueColumn::getValueTextArea (const juce::String& text) const
{
    const auto box = arrangeValueText (text).getBoundingBox (0, -1, false);
    // Each edge is rounded to whole pixels and then grown by 4 px, so the area covers the glyphs
    // even where rounding cut into them.
    return juce::Rectangle<int> (juce::roundToInt (box.getX()), juce::roundToInt (box.getY()),
                                 juce::roundToInt (box.getWidth()), juce::roundToInt (box.getHeight()))
        .expanded (4);
}

void ValueColumn::paint (juce::Graphics& g) const
{
    // The images use the column's left edge and width truncated to whole pixels, while the text is
    // centred with the unrounded values.
    const auto imageLeft = (float) (int) columnLeft;
    const auto imageWidth = (float) (int) columnWidth;

    drawAt (g, *title, (imageWidth - (float) getDrawableWidth (*title)) * 0.5f + imageLeft, (float) titleTop);
    drawAt (g, *label, (imageWidth - (float) getDrawableWidth (*label)) * 0.5f + imageLeft, (float) labelTop);

    g.setColour (valueColour);
    arrangeValueText (formatValue (shownValue)).draw (g);
}

bool ValueColumn::poll()
{
    // Without readValue the value never changes, so poll reports a change only if the shown value
    // is NaN.
    const float value = settings.readValue != nullptr ? settings.readValue() : shownValue;

    // NaN never compares equal, so a NaN read or shown value counts as a change and triggers a
    // repaint on every poll.
    if (value == shownValue && ! std::isnan (value) && ! std::isnan (shownValue))
        return false;

    shownValue = value;

    // Non-finite values are not passed to the slider, but the text is still updated to show them.
    if (slider != nullptr && std::isfinite (value))
        slider->setValue (value, juce::dontSendNotification);

    const auto newArea = getValueTextArea (formatValue (value));

    // The area is empty before the first layout. Empty areas are left out of the union, and if
    // both are empty the repaint covers nothing.
    if (! textArea.isEmpty() && ! newArea.isEmpty())
        section.repaint (textArea.getUnion (newArea));
    else if (! textArea.isEmpty())
        section.repaint (textArea);
    else
        section.repaint (newArea);

    textArea = newArea;
    return true;
}
