/*
 * Extends a JUCE horizontal slider that has no text box with mouse callbacks, a hand cursor and
 * snapping. Right-button enter, exit, drag and press events skip the slider's own handling, but
 * onMouseDown still hears every press first. A left press sets the dragging flag, which picks the
 * cursor until the matching release clears it. juce::Slider calls snapValue on each value it
 * proposes.
 */
#include "editor/widgets/QuillSlider.h"

#include <cmath>

namespace
{
// A value within this distance of a whole number snaps to it when roundSnap is on: 2.96 becomes 3,
// while 2.94 stays.
constexpr double wholeNumberReach = 0.05;

bool isRight (const juce::MouseEvent& e)
{
    return e.mods.isRightButtonDown();
}
} // namespace

QuillSlider::QuillSlider()
    : juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox)
{
    // Holding Shift or Ctrl swaps to velocity mode, the fine drag, with sensitivity 1, a 1-pixel
    // threshold and no offset.
    setVelocityModeParameters (1.0, 1, 0.0, true,
                               (juce::ModifierKeys::Flags) (juce::ModifierKeys::shiftModifier
                                                            | juce::ModifierKeys::ctrlModifier));
}

QuillSlider::~QuillSlider() = default;

void QuillSlider::mouseEnter (const juce::MouseEvent& e)
{
    if (isRight (e))
        return;

    if (onMouseEnter != nullptr)
        onMouseEnter();

    juce::Slider::mouseEnter (e);
}

void QuillSlider::mouseExit (const juce::MouseEvent& e)
{
    if (isRight (e))
        return;

    if (onMouseExit != nullptr)
        onMouseExit();

    juce::Slider::mouseExit (e);
}

void QuillSlider::mouseDown (const juce::MouseEvent& e)
{
    if (onMouseDown != nullptr)
        onMouseDown (e);

    if (isRight (e))
        return;

    dragging = true;
    updateMouseCursor();
    juce::Slider::mouseDown (e);
}

void QuillSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (isRight (e))
        return;

    if (onMouseDrag != nullptr)
        onMouseDrag();

    if (isEnabled())
        juce::Slider::mouseDrag (e);
}

void QuillSlider::mouseUp (const juce::MouseEvent& e)
{
    // A drag ends with its own release, whatever other button is still or also held then
    // (JUCE reports the release of the last button, with the buttons down before it).
    if (! dragging && isRight (e))
        return;

    dragging = false;
    updateMouseCursor();

    if (onMouseUp != nullptr)
        onMouseUp();

    juce::Slider::mouseUp (e);
}

juce::MouseCursor QuillSlider::getMouseCursor()
{
    return dragging ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::PointingHandCursor;
}

double QuillSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    // Only absolute drags snap to listed values, and the first listed value within snapTolerance
    // wins. With the default tolerance of 0, only an exact hit snaps.
    if (dragMode == absoluteDrag)
        for (const auto v : snapValues)
            if (std::abs (attemptedValue - v) <= snapTolerance)
                return v;

    if (roundSnap)
    {
        const double r = std::round (attemptedValue);

        if (std::abs (attemptedValue - r) <= wholeNumberReach)
            return r;
    }

    return attemptedValue;
}
