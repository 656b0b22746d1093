#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/widgets/GlowImageCache.h"

// Horizontal slider look: a thin white track whose part between the origin value and the
// thumb glows green, drawn from cached images, and a white round thumb. Each slider has
// its own instance, so each has its own caches.
class GlowSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    GlowSliderLookAndFeel();
    ~GlowSliderLookAndFeel() override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;
    int getSliderThumbRadius (juce::Slider& slider) override;

    void drawGlowingTrack (juce::Graphics& g, juce::Rectangle<float> track, float originPos, float sliderPos,
                           juce::Colour trackColour);

    static juce::Path makeTrackSegmentPath (juce::Rectangle<float> track, float from, float to,
                                            bool roundLeft, bool roundRight);

    static constexpr int thumbRadius = 8;
    static constexpr float trackThickness = 5.0f;

    juce::Colour glowStartColour { 0xff7beb4f };
    juce::Colour glowEndColour { 0xffcaf9a7 };

    // Entry 0 while the origin lies right of the thumb, entry 1 otherwise.
    GlowImageCache glowCaches[2];

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlowSliderLookAndFeel)
};
