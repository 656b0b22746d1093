/*
 * Loads the splash SVG once and paints it through a cached RGB image sized in physical pixels.
 * paint rebuilds the image when the size in device pixels or the display scale changes, then draws
 * it scaled back down. Hiding the component frees the image, so the next paint after showing
 * renders it again.
 */
#include "SplashComponent.h"

#include "BinaryData.h"

#include <cmath>

SplashComponent::SplashComponent()
{
    backdrop = juce::Drawable::createFromImageData (BinaryData::splash_quill_bg_svg, BinaryData::splash_quill_bg_svgSize);
}

SplashComponent::~SplashComponent() = default;

void SplashComponent::visibilityChanged()
{
    if (! isVisible())
    {
        raster = {};
        rasterScale = 0.0f;
    }
}

void SplashComponent::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int widthPx = juce::roundToInt ((float) getWidth() * scale);
    const int heightPx = juce::roundToInt ((float) getHeight() * scale);

    // For example, 742 × 446 at scale 2 gives a 1484 × 892 image; a scale change below 0.001 at
    // the same pixel size reuses the old one.
    if (widthPx > 0 && heightPx > 0
        && (! raster.isValid() || raster.getWidth() != widthPx || raster.getHeight() != heightPx
            || std::abs (scale - rasterScale) >= 0.001f))
    {
        rasterScale = scale;
        raster = juce::Image (juce::Image::RGB, widthPx, heightPx, false);

        juce::Graphics rg (raster);
        rg.addTransform (juce::AffineTransform::scale (scale));
        rg.fillAll (juce::Colours::white);

        if (backdrop != nullptr)
            backdrop->draw (rg, 1.0f, juce::AffineTransform::translation (offsetX, offsetY));
    }

    if (raster.isValid())
    {
        if (! g.getClipBounds().isEmpty())
            g.drawImageTransformed (raster, juce::AffineTransform::scale (1.0f / rasterScale));
    }
    else
    {
        g.fillAll (juce::Colours::white);
    }
}
