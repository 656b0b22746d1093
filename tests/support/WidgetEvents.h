/*
 * Mouse events aimed at one component, which is both the event component and the originator, with
 * positions in its own coordinates, all from the desktop's main mouse source. snapshot renders the
 * component's full local bounds to an image.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Synthetic mouse events and snapshots for driving single widgets in tests.
namespace widgetevents
{
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods,
                                 int clicks = 1, bool dragged = false)
{
    // The event time and the mouse-down time are the same, and the mouse-down position is pos, so
    // no movement lies between them.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, pos, now, clicks, dragged);
}

inline juce::MouseEvent leftAt (juce::Component& c, juce::Point<float> pos, bool dragged = false)
{
    return mouseAt (c, pos, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, dragged);
}

inline juce::MouseEvent rightAt (juce::Component& c, juce::Point<float> pos)
{
    return mouseAt (c, pos, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
}

inline juce::MouseEvent centreOf (juce::Component& c, juce::ModifierKeys mods)
{
    // A 100 by 40 component gets its event at (50, 20).
    return mouseAt (c, c.getLocalBounds().getCentre().toFloat(), mods);
}

inline juce::Image snapshot (juce::Component& c, float scale = 1.0f)
{
    // A scale of 2 gives an image twice the component's size in each direction.
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}
} // namespace widgetevents
