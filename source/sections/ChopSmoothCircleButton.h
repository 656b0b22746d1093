#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A small circle, filled from the left by fillProportion, that reacts within the disc
// inscribed in its square. Right presses are ignored; clicks go to juce::Button::onClick.
class ChopSmoothCircleButton : public juce::Button
{
public:
    ChopSmoothCircleButton();
    ~ChopSmoothCircleButton() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;

    std::function<void()> onMouseEnter;
    std::function<void()> onMouseExit;

    // Part of the circle filled, 0 to 1.
    float fillProportion = 0.0f;

    static constexpr int size = 24;
    static constexpr float circleDiameter = 12.0f;
    static constexpr float hitRadius = 12.0f;

    static inline const juce::Colour hoverFillColour { 0xff074c19 };
    static inline const juce::Colour fillColour { 0xff71be52 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChopSmoothCircleButton)
};
