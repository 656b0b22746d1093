#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The pre-rendered glow of one side of a slider's origin, with the key it was built for.
// The thumb position is not part of the key: only the clip follows the thumb.
struct GlowImageCache
{
    juce::Image fillImage;
    int fillOriginX = 0, fillOriginY = 0;
    juce::Image haloImage;
    int haloOriginX = 0, haloOriginY = 0;

    float trackX = 0.0f, trackY = 0.0f, trackWidth = 0.0f, trackHeight = 0.0f;
    float originX = 0.0f;
    float farEndX = 0.0f;
    float scale = 0.0f;
    juce::Colour startColour, endColour;

    bool matches (juce::Rectangle<float> track, float origin, float farEnd, float pixelScale,
                  juce::Colour start, juce::Colour end) const;

    // Builds both images for the key (device pixels at pixelScale) and stores the key.
    void rebuild (juce::Rectangle<float> track, float origin, float farEnd, float pixelScale,
                  juce::Colour start, juce::Colour end);

    // Inner fill of the active track part; invalid when the part is empty. The origin out
    // parameters give the device pixel of the image's pixel (0, 0).
    static juce::Image createTrackFillImage (juce::Rectangle<float> track, float origin, float farEnd,
                                             float pixelScale, juce::Colour start, juce::Colour end,
                                             int& originX, int& originY);

    // Soft glow around the active track part, 4 px above and below it.
    static juce::Image createTrackHaloImage (juce::Rectangle<float> track, float origin, float farEnd,
                                             float pixelScale, juce::Colour start, juce::Colour end,
                                             int& originX, int& originY);

    // Profiles along the track (u from origin to far end) and across it (v from top to bottom).
    static float fillMixAt (float u);
    static float glowMixAt (float u);
    static float verticalWeightAt (float v);
};

void clearGlowImageCache (GlowImageCache& cache);
