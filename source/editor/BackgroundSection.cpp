/*
 * Loads the background picture and the fade overlay from embedded data once. Painting fills black,
 * draws the picture scaled into pictureBounds, then draws the overlay. Buffering keeps that result
 * cached until a repaint.
 */
#include "BackgroundSection.h"

#include "BinaryData.h"

BackgroundSection::BackgroundSection (PluginProcessorEditor& owner) : editor (owner)
{
    setOpaque (false);
    // An overlay that fails to parse stays null and is skipped in paint.
    overlay = juce::Drawable::createFromImageData (BinaryData::faded_rectangle_svg, BinaryData::faded_rectangle_svgSize);

    juce::MemoryInputStream stream (BinaryData::static_background_png, BinaryData::static_background_pngSize, false);

    // If no format recognises the data, background stays invalid and only black and the overlay
    // are painted.
    if (auto* format = juce::ImageFileFormat::findImageFormatForStream (stream))
        background = format->decodeImage (stream);

    repaint();
    // The painted result is cached as an image instead of being redrawn on each parent repaint.
    setBufferedToImage (true);
    startTimer (16);
}

BackgroundSection::~BackgroundSection()
{
    stopTimer();
}

void BackgroundSection::timerCallback() {}

void BackgroundSection::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    // The picture is stored at twice the design size so it stays sharp when scaled up.
    if (background.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // pictureBounds (742 by 446) is taller than designBounds (742 by 417), so the lower part
        // of the picture reaches past the design area.
        g.drawImage (background, pictureBounds);
    }

    if (overlay != nullptr)
        overlay->draw (g, 1.0f);
}
