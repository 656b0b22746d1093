#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

// Horizontal slider with mouse hooks, a hand cursor and its own snapping: to listed
// values on absolute drags, and to whole numbers. Shift or Ctrl drags are fine drags.
class QuillSlider : public juce::Slider
{
public:
    QuillSlider();
    ~QuillSlider() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    juce::MouseCursor getMouseCursor() override;
    double snapValue (double attemptedValue, DragMode dragMode) override;

    bool isDragging() const { return dragging; }

    std::function<void()> onMouseEnter;
    std::function<void()> onMouseExit;
    std::function<void (const juce::MouseEvent&)> onMouseDown;
    std::function<void()> onMouseUp;
    std::function<void()> onMouseDrag;

    std::vector<double> snapValues;
    double snapTolerance = 0.0;
    bool roundSnap = true;

private:
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillSlider)
};
