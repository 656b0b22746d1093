/*
 * Draws a small round button whose left part is filled in proportion to fillProportion, and passes
 * hover changes on to owner callbacks. Presses count only inside a disc of hitRadius around the
 * centre. Right-button presses never start a click.
 */
#include "ChopSmoothCircleButton.h"

namespace
{
constexpr float outlineThickness = 1.5f;
}

ChopSmoothCircleButton::ChopSmoothCircleButton()
    : juce::Button ("ChopSmoothCircleButton")
{
    setSize (size, size);
}

ChopSmoothCircleButton::~ChopSmoothCircleButton() = default;

void ChopSmoothCircleButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    // Shows a pointing hand while over the button, then tells the owner.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    if (onMouseEnter != nullptr)
        onMouseEnter();
}

void ChopSmoothCircleButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    setMouseCursor (juce::MouseCursor::NormalCursor);

    if (onMouseExit != nullptr)
        onMouseExit();
}

void ChopSmoothCircleButton::mouseDown (const juce::MouseEvent& e)
{
    // Skipping Button::mouseDown means no press state starts, so no click can follow.
    if (e.mods.isRightButtonDown())
        return;

    juce::Button::mouseDown (e);
}

// Nor does a drag with only the right button held press it (its release would click).
void ChopSmoothCircleButton::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && ! e.mods.isLeftButtonDown())
        return;

    juce::Button::mouseDrag (e);
}

bool ChopSmoothCircleButton::hitTest (int x, int y)
{
    const auto centre = juce::Point<float> ((float) getWidth() * 0.5f, (float) getHeight() * 0.5f);
    // With size 24 and hitRadius 12, the disc touches the square's edges. A corner such as (0, 0)
    // is about 16.97 from the centre, so it does not react.
    return centre.getDistanceFrom ({ (float) x, (float) y }) <= hitRadius;
}

void ChopSmoothCircleButton::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    const float r = circleDiameter * 0.5f;
    const juce::Rectangle<float> circle ((float) getWidth() * 0.5f - r, (float) getHeight() * 0.5f - r,
                                         circleDiameter, circleDiameter);

    if (isHighlighted)
    {
        g.setColour (hoverFillColour);
        g.fillEllipse (circle);
    }

    if (fillProportion > 0.0f)
    {
        juce::Graphics::ScopedSaveState saved (g);
        // Clips to the left fillProportion × 12 px of the circle's box before filling; 0.5 fills
        // the left half.
        g.reduceClipRegion (circle.withWidth (juce::jmax (0.0f, fillProportion * circleDiameter))
                                  .getSmallestIntegerContainer());
        g.setColour (fillColour);
        g.fillEllipse (circle);
    }

    g.setColour (fillColour);
    // The outline is drawn last, over both the hover fill and the proportional fill.
    g.drawEllipse (circle, outlineThickness);
}
