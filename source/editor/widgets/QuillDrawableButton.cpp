/*
 * Implements the top-strip button. Its look rests on three flags, on, disabled and busy, and each
 * setter updates what depends on them: the background drawable and bounds, the enabled state, the
 * cursor and the spinner. paintButton draws the pill in the colour getFillColour picks, then the
 * icon or else the caption, then the label unless busy. Clicks are ignored while disabled or busy,
 * and hover callbacks while busy.
 */
#include "editor/widgets/QuillDrawableButton.h"

const juce::Colour QuillDrawableButton::disabledFill { 0xff405337 };
const juce::Colour QuillDrawableButton::onFill { 0xff528436 };
const juce::Colour QuillDrawableButton::hoverFill { 0xff3f6a16 };
const juce::Colour QuillDrawableButton::offFill { 0xff2c5b0c };
const juce::Colour QuillDrawableButton::greyedText { 0xff8e8e8e };

namespace
{
constexpr float cornerSize = 2.0f;
constexpr float captionHeight = 14.0f;
constexpr float labelHeight = 10.0f;
constexpr float kerning = 0.08f;
} // namespace

QuillDrawableButton::QuillDrawableButton (const juce::String& name, juce::String newLabel, const juce::Font& newFont,
                                          float x, float y, bool startDisabled, std::function<void()> newOnClick,
                                          float newExtraSize, juce::String newCaption,
                                          std::unique_ptr<juce::Drawable> newIcon, float newIconY,
                                          float newPillWidth, float newPillHeight)
    : juce::Button (name),
      font (newFont),
      label (std::move (newLabel)),
      icon (std::move (newIcon)),
      onClick (std::move (newOnClick)),
      caption (std::move (newCaption)),
      disabled (startDisabled),
      extraSize (newExtraSize),
      iconY (newIconY),
      pillWidth (newPillWidth),
      pillHeight (newPillHeight)
{
    // Placeholder size; updateBackground below sets the real size from the pill and keeps this
    // position.
    setBounds ((int) x, (int) y, 100, 100);
    setEnabled (! disabled);
    // The spinner stays hidden until setBusy (true).
    addChildComponent (spinner);
    updateMouseCursor();

    if (icon != nullptr)
    {
        // Greyed copy for the disabled look, in which the icon's white parts become greyedText.
        disabledIcon = icon->createCopy();
        disabledIcon->replaceColour (juce::Colours::white, greyedText);
    }

    updateBackground();
}

QuillDrawableButton::~QuillDrawableButton() = default;

juce::Path QuillDrawableButton::makePillPath() const
{
    juce::Path p;
    p.addRoundedRectangle (0.0f, 0.0f, pillWidth, pillHeight, cornerSize);
    return p;
}

// Disabled wins over on, and on wins over hover, so hover shows only on an enabled button that is
// off.
juce::Colour QuillDrawableButton::getFillColour (bool isHighlighted) const
{
    if (disabled)
        return disabledFill;

    if (on)
        return onFill;

    return isHighlighted ? hoverFill : offFill;
}

void QuillDrawableButton::updateBackground()
{
    // The drawable carries the non-hover fill, but paintButton only checks that it exists and
    // fills the pill path itself. Its bounds size the component as pill plus extraSize, truncated;
    // for example, a 40.5 × 20 pill with extraSize 4 gives 44 × 24.
    auto path = std::make_unique<juce::DrawablePath>();
    path->setPath (makePillPath());
    path->setFill (getFillColour (false));
    background = std::move (path);

    const auto b = background->getDrawableBounds().transformedBy (background->getTransform());
    setBounds (getX(), getY(), (int) (b.getWidth() + extraSize), (int) (b.getHeight() + extraSize));
    repaint();
}

void QuillDrawableButton::setStateAndLabel (bool shouldBeOn, const juce::String& newLabel)
{
    // Only a change of state rebuilds the background; a new label just repaints.
    if (shouldBeOn != on)
    {
        on = shouldBeOn;
        updateBackground();
    }

    if (newLabel != label)
    {
        label = newLabel;
        repaint();
    }
}

void QuillDrawableButton::setDisabled (bool shouldBeDisabled)
{
    // Always rebuilds the background, even when the flag is unchanged.
    disabled = shouldBeDisabled;
    setEnabled (! disabled);
    updateMouseCursor();
    updateBackground();
}

void QuillDrawableButton::setBusy (bool shouldBeBusy)
{
    // While busy, the spinner shows in place of the label, clicks and hover callbacks are ignored,
    // and the cursor is no longer a hand.
    busy = shouldBeBusy;
    spinner.setVisible (busy);
    updateMouseCursor();
    repaint();
}

void QuillDrawableButton::setOnMouseEnter (std::function<void()> callback)  { onMouseEnter = std::move (callback); }
void QuillDrawableButton::setOnMouseExit (std::function<void()> callback)   { onMouseExit = std::move (callback); }

void QuillDrawableButton::updateMouseCursor()
{
    setMouseCursor (disabled || busy ? juce::MouseCursor::NormalCursor
                                     : juce::MouseCursor::PointingHandCursor);
}

void QuillDrawableButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);

    if (onMouseEnter != nullptr && ! busy)
        onMouseEnter();
}

void QuillDrawableButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);

    if (onMouseExit != nullptr && ! busy)
        onMouseExit();
}

void QuillDrawableButton::resized()
{
    // The spinner is a square half the shorter side, centred: a 44 × 24 button gives a 12 px
    // square at (16, 6).
    const double s = juce::jmin (getWidth(), getHeight()) * 0.5;
    spinner.setBounds ((int) ((getWidth() - s) * 0.5), (int) ((getHeight() - s) * 0.5), (int) s, (int) s);
}

void QuillDrawableButton::clicked()
{
    // onClick may delete this button; the SafePointer then reads null and stops the code below
    // from touching it.
    juce::Component::SafePointer<QuillDrawableButton> self (this);

    if (! disabled && ! busy && onClick != nullptr)
        onClick();

    if (self == nullptr || disabled || busy || onMouseEnter == nullptr)
        return;

    // If the pointer is still over the button, the enter callback runs again, so it sees the state
    // the click left.
    if (isMouseOver (true))
        onMouseEnter();
}

void QuillDrawableButton::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    const int w = getWidth();
    const int h = getHeight();

    if (background != nullptr)
    {
        g.setColour (getFillColour (isHighlighted));
        g.fillPath (makePillPath());
    }

    // The icon is drawn at its own size, centred across and with its top at iconY; when an icon is
    // present, the caption is not drawn.
    if (icon != nullptr)
    {
        const auto b = icon->getDrawableBounds().transformedBy (icon->getTransform());
        const int iw = (int) b.getWidth();
        const int ih = (int) b.getHeight();
        const auto* image = disabled && disabledIcon != nullptr ? disabledIcon.get() : icon.get();
        image->drawWithin (g, juce::Rectangle<int> ((w - iw) / 2, (int) iconY, iw, ih).toFloat(),
                           juce::RectanglePlacement::centred, 1.0f);
    }
    else if (caption.isNotEmpty())
    {
        g.setColour (disabled ? greyedText : captionColour);
        g.setFont (font.withHeight (captionHeight).withExtraKerningFactor (kerning));
        // The caption box starts 3 px down and is h - 3 - h/2 high, so it ends at the middle; at h
        // 24 it is 9 px high.
        g.drawText (caption, juce::Rectangle<int> (0, 3, w, juce::jmax (0, juce::jmax (0, h - 3) - h / 2)),
                    juce::Justification::centredTop, true);
    }

    if (! busy && label.isNotEmpty())
    {
        g.setColour (disabled ? greyedText : labelColour);
        const auto labelFont = font.withHeight (labelHeight).withExtraKerningFactor (kerning);
        g.setFont (labelFont);
        // The label box starts one label height plus 5 px down and ends 2 px above the bottom; at
        // h 24 it covers rows 15 to 22, with the text bottom-aligned.
        const int top = (int) (labelFont.getHeight() + 5.0f);
        g.drawText (label, juce::Rectangle<int> (0, top, w, juce::jmax (0, juce::jmax (0, h - 2) - top)),
                    juce::Justification::centredBottom, true);
    }
}
