#include "BackgroundSection.h"

#if __has_include ("BinaryData.h")
 #include "BinaryData.h"
 #define MQD_HAS_ASSETS 1
#endif

BackgroundSection::BackgroundSection (PluginProcessorEditor& owner) : editor (owner)
{
    setOpaque (false);
#if MQD_HAS_ASSETS
    overlay = juce::Drawable::createFromImageData (BinaryData::faded_rectangle_svg, BinaryData::faded_rectangle_svgSize);

    juce::MemoryInputStream stream (BinaryData::static_background_png, BinaryData::static_background_pngSize, false);

    if (auto* format = juce::ImageFileFormat::findImageFormatForStream (stream))
        background = format->decodeImage (stream);
#endif

    repaint();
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

    if (background.isValid())
        g.drawImageAt (background, 0, 0);

    if (overlay != nullptr)
        overlay->draw (g, 1.0f);
}
