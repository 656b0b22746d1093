/*
 * Implements an icon button that draws a vector image, or its hover image while highlighted and
 * not busy, under an optional centred label. Clicks, right presses and hover changes go to
 * callbacks. Busy or disabled blocks clicks and right presses, busy alone blocks the hover
 * callbacks, and both pick the cursor. Images may be drawn through cached rasters that resized()
 * and the image setters drop, so getRaster rebuilds them at the next paint. Free helpers build
 * rounded backgrounds, hover shades and rounded drawable sizes.
 */
#include "editor/widgets/SvgButton.h"

#include <cmath>

namespace
{
juce::Rectangle<float> transformedBounds (const juce::Drawable& d)
{
    return d.getDrawableBounds().transformedBy (d.getTransform());
}

// Rasters are made at three times the button's pixel size and then drawn stretched back into its
// area.
constexpr float rasterScale = 3.0f;
} // namespace

SvgButton::SvgButton (const juce::String& name, const juce::String& newLabel, const juce::Drawable& image,
                      const juce::Font& font, float fontHeight, const juce::Colour& newTextColour,
                      float x, float y, bool startDisabled, std::function<void()> newOnClick, float newExtraSize)
    : juce::Button (name),
      normalImage (image.createCopy()),
      labelFont (font.withHeight (fontHeight)),
      label (newLabel),
      onClick (std::move (newOnClick)),
      textColour (newTextColour),
      disabled (startDisabled),
      extraSize (newExtraSize)
{
    // The button takes the normal image's transformed size plus extraSize, placed at (x, y)
    // truncated to whole pixels.
    setBoundsToImage (x, y);
    setEnabled (! disabled);
    addChildComponent (spinner);
    updateMouseCursor();
}

SvgButton::~SvgButton() = default;

void SvgButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);

    if (onMouseEnter != nullptr && ! busy)
        onMouseEnter();
}

void SvgButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);

    if (onMouseExit != nullptr && ! busy)
        onMouseExit();
}

// A drag with only the right button held must not press the button either, or its release
// would click.
void SvgButton::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && ! e.mods.isLeftButtonDown())
        return;

    juce::Button::mouseDrag (e);
}

void SvgButton::mouseDown (const juce::MouseEvent& e)
{
    // A press without the right button goes to normal button handling. A right press never reaches
    // it, so it can't arm a click; it runs onRightClick instead, unless the button is disabled or
    // busy.
    if (! e.mods.isRightButtonDown())
    {
        juce::Button::mouseDown (e);
        return;
    }

    if (disabled || busy)
        return;

    if (onRightClick != nullptr)
        onRightClick();
}

void SvgButton::resized()
{
    // The spinner is a centred square half the shorter side: a 40 x 30 button gives a 15 x 15
    // spinner at (12, 7).
    const double s = juce::jmin (getWidth(), getHeight()) * 0.5;
    spinner.setBounds ((int) ((getWidth() - s) * 0.5), (int) ((getHeight() - s) * 0.5), (int) s, (int) s);

    // Both rasters were made for the old size, so they are dropped here.
    normalRaster = {};
    hoverRaster = {};
}

void SvgButton::clicked()
{
    // onClick may delete this button, so the safe pointer is checked before any member is read
    // again.
    juce::Component::SafePointer<SvgButton> self (this);

    if (! disabled && ! busy && onClick != nullptr)
        onClick();

    // After a click, onMouseEnter runs again only if the button still exists, is neither disabled
    // nor busy, and the pointer is over it or one of its children.
    if (self == nullptr || disabled || busy || onMouseEnter == nullptr)
        return;

    if (isMouseOver (true))
        onMouseEnter();
}

const juce::Image& SvgButton::getRaster (const juce::Drawable& image, bool hover)
{
    auto& raster = hover ? hoverRaster : normalRaster;

    if (raster.isValid())
        return raster;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto b = transformedBounds (image);
    const int iw = (int) (rasterScale * w);
    const int ih = (int) (rasterScale * h);

    // With a zero-sized button or empty image bounds, the raster stays invalid and paintButton
    // draws no image.
    if (iw <= 0 || ih <= 0 || b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
        return raster;

    raster = juce::Image (juce::Image::ARGB, iw, ih, true);
    juce::Graphics rg (raster);
    // The image is scaled uniformly to fit and moved to the origin. A 20 x 10 image on a 30 x 30
    // button gives a 90 x 90 raster and s = min(4.5, 9) = 4.5, filling 90 x 45 at the top.
    const float s = juce::jmin (rasterScale * w / b.getWidth(), rasterScale * h / b.getHeight());
    image.draw (rg, 1.0f, juce::AffineTransform (s, 0.0f, -b.getX() * s, 0.0f, s, -b.getY() * s));
    return raster;
}

void SvgButton::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    const bool useHover = isHighlighted && ! busy && hoverImage != nullptr;
    const juce::Drawable* image = useHover ? hoverImage.get() : normalImage.get();
    const auto area = juce::Rectangle<float> ((float) getWidth(), (float) getHeight());

    if (image != nullptr)
    {
        if (rasterise)
        {
            const auto& raster = getRaster (*image, useHover);

            if (raster.isValid())
                g.drawImage (raster, area, juce::RectanglePlacement::stretchToFit);
        }
        else
        {
            image->draw (g, 1.0f, getTransform());
        }
    }

    // The label is hidden while busy; when disabled it is drawn at alpha 178 of 255.
    if (! busy && label.isNotEmpty())
    {
        g.setColour (textColour.withAlpha (disabled ? disabledLabelAlpha : (juce::uint8) 255));
        g.setFont (labelFont);
        g.drawText (label, area, juce::Justification::centred, true);
    }
}

void SvgButton::setText (const juce::String& newLabel)
{
    label = newLabel;
    repaint();
}

void SvgButton::setHoverImage (const juce::Drawable& image)
{
    hoverImage = image.createCopy();
    hoverRaster = {};
    repaint();
}

void SvgButton::setImages (const juce::Drawable& normal, const juce::Drawable* hover)
{
    normalImage = normal.createCopy();
    // A null hover pointer removes the hover image, so a highlighted button then shows the normal
    // one.
    hoverImage = hover != nullptr ? hover->createCopy() : nullptr;
    normalRaster = {};
    hoverRaster = {};
    repaint();
}

void SvgButton::setBoundsToImage (float x, float y)
{
    const auto b = normalImage != nullptr ? transformedBounds (*normalImage) : juce::Rectangle<float>();
    // The sizes are truncated after extraSize is added: bounds of 23.7 plus 2 give 25.
    setBounds ((int) x, (int) y, (int) (b.getWidth() + extraSize), (int) (b.getHeight() + extraSize));
}

void SvgButton::setOnMouseEnter (std::function<void()> callback)  { onMouseEnter = std::move (callback); }
void SvgButton::setOnMouseExit (std::function<void()> callback)   { onMouseExit = std::move (callback); }
void SvgButton::setOnRightClick (std::function<void()> callback)  { onRightClick = std::move (callback); }

void SvgButton::setBusy (bool shouldBeBusy)
{
    busy = shouldBeBusy;
    spinner.setVisible (busy);
    updateMouseCursor();
    repaint();
}

void SvgButton::setDisabled (bool shouldBeDisabled)
{
    disabled = shouldBeDisabled;
    setEnabled (! disabled);
    updateMouseCursor();
    repaint();
}

void SvgButton::updateMouseCursor()
{
    setMouseCursor (disabled || busy ? juce::MouseCursor::NormalCursor
                                     : juce::MouseCursor::PointingHandCursor);
}

//==============================================================================
std::unique_ptr<juce::Drawable> createRoundedButtonBackground (float width, float height, float cornerRadius,
                                                               juce::Colour fill, juce::Colour borderColour,
                                                               float borderWidth)
{
    auto composite = std::make_unique<juce::DrawableComposite>();

    auto body = std::make_unique<juce::DrawableRectangle>();
    body->setRectangle (juce::Parallelogram<float> ({ 0.0f, 0.0f, width, height }));
    body->setCornerSize ({ cornerRadius, cornerRadius });
    body->setFill (fill);
    body->setStrokeThickness (0.0f);
    body->setStrokeFill (juce::Colours::transparentBlack);
    composite->addAndMakeVisible (body.release());

    // The border is a second rectangle inset by half its width. Its stroke, centred on the path,
    // then lies inside the width x height area, and its corner radius shrinks by the same half to
    // follow the body's curve.
    if (borderWidth > 0.0f)
    {
        const float half = borderWidth * 0.5f;
        auto border = std::make_unique<juce::DrawableRectangle>();
        border->setRectangle (juce::Parallelogram<float> ({ half, half, width - borderWidth, height - borderWidth }));
        border->setCornerSize ({ cornerRadius - half, cornerRadius - half });
        border->setFill (juce::Colours::transparentBlack);
        border->setStrokeFill (borderColour);
        border->setStrokeThickness (borderWidth);
        composite->addAndMakeVisible (border.release());
    }

    composite->setContentArea ({ 0.0f, 0.0f, width, height });
    return composite;
}

juce::Colour getHoverColour (juce::Colour colour)
{
    // A colour with brightness above 0.9 has each channel scaled by the factor, so 255 becomes
    // 212. For any other colour, the channel's distance from 255 is scaled instead, so 0 becomes
    // 42.
    constexpr float factor = 0.8333333f;
    const bool bright = colour.getBrightness() > 0.9f;

    auto shade = [&] (juce::uint8 v) -> juce::uint8
    {
        return bright ? (juce::uint8) (int) ((float) v * factor)
                      : (juce::uint8) (int) (255.0f - (float) (255 - v) * factor);
    };

    return juce::Colour (shade (colour.getRed()), shade (colour.getGreen()), shade (colour.getBlue()),
                         colour.getAlpha());
}

int getDrawableWidth (const juce::Drawable& drawable)
{
    // 10.5 gives 10, 11.5 gives 12.
    return (int) std::nearbyint (transformedBounds (drawable).getWidth());
}

int getDrawableHeight (const juce::Drawable& drawable)
{
    return (int) std::nearbyint (transformedBounds (drawable).getHeight());
}
