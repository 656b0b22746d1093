#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Picture covering the editor while the main screen is hidden. Rendered once per pixel scale
// into an image that lives only while the splash is visible.
class SplashComponent : public juce::Component,
                        private juce::Timer
{
public:
    SplashComponent();
    ~SplashComponent() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;

    static inline const juce::Rectangle<int> designBounds { 0, 0, 742, 446 };

    std::unique_ptr<juce::Drawable> backdrop;
    float offsetX = -16.0f;
    float offsetY = -5.0f;
    juce::Image raster;
    float rasterScale = 0.0f;

private:
    void timerCallback() override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplashComponent)
};
