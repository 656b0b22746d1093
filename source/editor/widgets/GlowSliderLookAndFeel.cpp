/*
 * Draws a linear slider as a flat track, overlaid by cached glow images on the part between an
 * origin value and the thumb, and then draws the thumb. drawLinearSlider finds the origin's
 * position and hands off to drawGlowingTrack. drawGlowingTrack paints the plain ends, rebuilds the
 * cache for the thumb's side only when its key changed, and clips the halo and fill images to the
 * span between origin and thumb. The thumb position is not part of the cache key, so moving the
 * thumb only changes the clip.
 */
#include "editor/widgets/GlowSliderLookAndFeel.h"

namespace
{
constexpr float haloMargin = 4.0f;

void drawCachedImage (juce::Graphics& g, const juce::Image& image, int originX, int originY, float k)
{
    // The cached images are in device pixels and their origins are device coordinates, so
    // translating and then scaling by 1/k lands them in view coordinates; for example, origin 99
    // at k = 2 draws from x 49.5.
    g.drawImageTransformed (image, juce::AffineTransform::translation ((float) originX, (float) originY)
                                       .scaled (1.0f / k));
}
} // namespace

GlowSliderLookAndFeel::GlowSliderLookAndFeel()
{
    // Both caches start empty, so the first paint builds them.
    for (auto& cache : glowCaches)
        clearGlowImageCache (cache);

    setColour (juce::Slider::trackColourId, juce::Colours::white);
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
    setColour (juce::Slider::backgroundColourId, juce::Colours::white);
}

GlowSliderLookAndFeel::~GlowSliderLookAndFeel() = default;

int GlowSliderLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    return thumbRadius;
}

void GlowSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPos, float, float,
                                              juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto r = (float) getSliderThumbRadius (slider);
    const float cy = (float) y + (float) height * 0.5f;
    const auto trackColour = slider.findColour (juce::Slider::trackColourId);

    // Styles that are not linear keep the origin at 0.
    float originPos = 0.0f;

    if (style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearVertical
        || style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        // The origin is the double-click return value when that is enabled, and otherwise the
        // slider's minimum.
        const double originValue = slider.isDoubleClickReturnEnabled() ? slider.getDoubleClickReturnValue()
                                                                        : slider.getMinimum();
        originPos = slider.getPositionOfValue (originValue);
    }

    drawGlowingTrack (g, { (float) x, cy - trackThickness * 0.5f, (float) width, trackThickness },
                      originPos, sliderPos, trackColour);

    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (sliderPos - r, cy - r, 2.0f * r, 2.0f * r);
}

juce::Path GlowSliderLookAndFeel::makeTrackSegmentPath (juce::Rectangle<float> track, float from, float to,
                                                        bool roundLeft, bool roundRight)
{
    juce::Path p;

    if (to - from <= 0.0f)
        return p;

    // The corner radius is at most half the length and half the height; for example, a 3 px
    // segment on a 5 px track gets a radius of 1.5.
    const float c = juce::jmin ((to - from) * 0.5f, track.getHeight() * 0.5f);
    p.addRoundedRectangle (from, track.getY(), to - from, track.getHeight(), c, c,
                           roundLeft, roundRight, roundLeft, roundRight);
    return p;
}

void GlowSliderLookAndFeel::drawGlowingTrack (juce::Graphics& g, juce::Rectangle<float> track, float originPos,
                                              float sliderPos, juce::Colour trackColour)
{
    const float x0 = track.getX();
    const float x1 = x0 + track.getWidth();
    // Origin and thumb are clamped into the track, so lo..hi is the glowing span within it.
    const float o = juce::jlimit (x0, x1, originPos);
    const float p = juce::jlimit (x0, x1, sliderPos);
    const float lo = juce::jmin (o, p);
    const float hi = juce::jmax (o, p);

    g.setColour (trackColour);

    // A span under 0.01 px counts as no span, so the whole track is drawn plain.
    if (hi - lo < 0.01f)
    {
        g.fillRoundedRectangle (track, track.getHeight() * 0.5f);
        return;
    }

    // An end of the glowing span within half a pixel of a track end takes that end's rounding, and
    // no plain segment is drawn there.
    const bool atLeft = lo - x0 < 0.5f;
    const bool atRight = x1 - hi < 0.5f;

    // Each plain segment reaches 1 px into the glowing span, so the two overlap instead of meeting
    // at an edge.
    if (! atLeft)
        g.fillPath (makeTrackSegmentPath (track, x0, juce::jmin (x1, lo + 1.0f), true, false));

    if (! atRight)
        g.fillPath (makeTrackSegmentPath (track, juce::jmax (x0, hi - 1.0f), x1, false, true));

    // The glow runs from the origin towards the track end on the thumb's side; that end, not the
    // thumb, goes into the cache key.
    const float farEnd = p >= o ? x1 : x0;
    auto& cache = glowCaches[o > p ? 0 : 1];
    // k is the number of device pixels per view pixel, so a change of display scale changes the
    // key.
    const float k = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! cache.matches (track, o, farEnd, k, glowStartColour, glowEndColour))
        cache.rebuild (track, o, farEnd, k, glowStartColour, glowEndColour);

    // The halo is drawn first so that the fill lies over it; it is clipped to the glowing span's
    // columns plus haloMargin above and below the track.
    if (cache.haloImage.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (lo, track.getY() - haloMargin, hi - lo,
                                                    track.getHeight() + 2.0f * haloMargin)
                                .getSmallestIntegerContainer());
        drawCachedImage (g, cache.haloImage, cache.haloOriginX, cache.haloOriginY, k);
    }

    if (cache.fillImage.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        // The fill is clipped to the glowing span's shape, which is rounded only where it meets a
        // track end.
        g.reduceClipRegion (makeTrackSegmentPath (track, lo, hi, atLeft, atRight));
        drawCachedImage (g, cache.fillImage, cache.fillOriginX, cache.fillOriginY, k);
    }
}
