/*
 * Renders, in device pixels, the two images a glowing slider track is drawn from, and keeps them
 * with the key they were built for. Both images share one column layout from columnsFor, where u
 * runs from 0 at the origin to 1 at the far end. The fill image blends two colours per column,
 * picked by piecewise-linear profiles, using a per-row vertical weight. The halo image fades the
 * glow colour out above and below the track. rebuild stores the key and then builds both images;
 * matches lets a caller skip rebuild when nothing in the key has changed.
 */
#include "editor/widgets/GlowImageCache.h"

#include <cmath>

namespace
{
// Breakpoints of the along-track profiles, shared by fillMixes and glowMixes; lookUp pairs each
// value with the position at the same index, so the tables must stay the same length.
constexpr float horizontalPositions[] = { 0.0f, 0.03466f, 0.1011f, 0.2022f, 0.31774f, 0.43328f,
                                          0.54882f, 0.66436f, 0.7799f, 0.89544f, 0.95321f, 1.0f };
constexpr float fillMixes[] = { 0.0f, 0.0f, 0.177f, 0.261f, 0.23f, 0.263f,
                                0.285f, 0.274f, 0.271f, 0.281f, 0.222f, 0.222f };
// These values may leave 0..1; the colour mixes they drive are clamped per channel only when each
// pixel is written.
constexpr float glowMixes[] = { -0.024f, -0.024f, 0.183f, 0.378f, 0.624f, 0.833f,
                                0.956f, 0.961f, 1.0f, 0.852f, 0.824f, 0.824f };

// Breakpoints of the across-track weight; createTrackFillImage samples it only between
// verticalOffset and verticalOffset + verticalSpan.
constexpr float verticalPositions[] = { 0.0f, 0.13913f, 0.17391f, 0.26087f, 0.34783f, 0.43478f, 0.50435f,
                                        0.56522f, 0.65217f, 0.73913f, 0.82609f, 0.86957f, 1.0f };
constexpr float verticalWeights[] = { -0.134f, -0.134f, 0.159f, 0.55f, 0.817f, 0.961f, 1.0f,
                                      0.97f, 0.764f, 0.354f, 0.0f, -0.234f, -0.234f };

// Halo rows farther than haloReach outside the track get zero alpha; haloSigma sets the Gaussian
// width and haloStrength caps the alpha.
constexpr float haloReach = 4.0f;
constexpr float haloSigma = 1.6f;
constexpr float haloStrength = 0.55f;
constexpr float fillTowardsEnd = 0.2f;
constexpr float verticalSpan = 0.86551726f;
constexpr float verticalOffset = 0.06896552f;

// Linear interpolation in a table with ascending positions. s is the first segment whose right end
// lies above input, or the last segment if none does, and f is clamped, so inputs outside the
// table return the end values. Example for fillMixAt (0.15): 0.2022 is the first position above
// it, so s = 2 and f = (0.15 - 0.1011) / 0.1011 ≈ 0.484, giving 0.177 + 0.084 × 0.484 ≈ 0.218.
template <size_t N>
float lookUp (const float (&positions)[N], const float (&values)[N], float input)
{
    size_t s = N - 2;

    for (size_t i = 0; i + 1 < N; ++i)
    {
        if (positions[i + 1] > input)
        {
            s = i;
            break;
        }
    }

    const float span = positions[s + 1] - positions[s];
    // Equal neighbouring positions give a zero span; setting f to 0 then avoids dividing by zero.
    const float f = span > 0.0f ? juce::jlimit (0.0f, 1.0f, (input - positions[s]) / span) : 0.0f;
    return values[s] + (values[s + 1] - values[s]) * f;
}

// Rounds to the nearest of the 0..255 steps and clamps anything outside 0..1.
juce::uint8 toByte (float x)
{
    if (x <= 0.0f)
        return 0;

    if (x >= 1.0f)
        return 255;

    return (juce::uint8) std::nearbyint (x * 255.0f);
}

struct Rgb
{
    float r, g, b;
};

// Per-channel linear mix from start (m = 0) to end (m = 1); m is not clamped, so the result can
// leave 0..1.
Rgb mix (juce::Colour start, juce::Colour end, float m)
{
    return { start.getFloatRed() + (end.getFloatRed() - start.getFloatRed()) * m,
             start.getFloatGreen() + (end.getFloatGreen() - start.getFloatGreen()) * m,
             start.getFloatBlue() + (end.getFloatBlue() - start.getFloatBlue()) * m };
}

float clamp01 (float x)
{
    return juce::jlimit (0.0f, 1.0f, x);
}

// Device-pixel columns covering the span between origin and far end: originX is the first column,
// and s0 and d are the span's left end and length in view pixels.
struct Columns
{
    int originX = 0, width = 0;
    float s0 = 0.0f, d = 0.0f;
};

// Returns false when the span is empty or the scale is not positive, and in that case originX and
// width stay untouched. It adds one spare column on each side. Example: origin 100, farEnd 50 and
// k 2 give s0 50, d 50, originX 99 and width 200 - 100 + 2 = 102.
bool columnsFor (float origin, float farEnd, float k, Columns& c)
{
    const float s0 = juce::jmin (origin, farEnd);
    const float s1 = juce::jmax (origin, farEnd);
    c.d = s1 - s0;
    c.s0 = s0;

    if (c.d <= 0.0f || k <= 0.0f)
        return false;

    c.originX = (int) std::floor (s0 * k) - 1;
    c.width = (int) std::ceil (s1 * k) - (int) std::floor (s0 * k) + 2;
    return c.width > 0;
}

// u of column i, measured at the column's centre: 0 at the origin and 1 at the far end. In the
// example above, column 0 is centred at 49.75, and |49.75 - 100| / 50 ≈ 1.005 is clamped to 1.
float columnU (int i, const Columns& c, float origin, float k)
{
    const float xs = ((float) (i + c.originX) + 0.5f) / k;
    return clamp01 (std::abs (xs - origin) / c.d);
}
} // namespace

float GlowImageCache::fillMixAt (float u)          { return lookUp (horizontalPositions, fillMixes, u); }
float GlowImageCache::glowMixAt (float u)          { return lookUp (horizontalPositions, glowMixes, u); }
float GlowImageCache::verticalWeightAt (float v)   { return lookUp (verticalPositions, verticalWeights, v); }

juce::Image GlowImageCache::createTrackFillImage (juce::Rectangle<float> track, float origin, float farEnd,
                                                  float k, juce::Colour start, juce::Colour end,
                                                  int& originX, int& originY)
{
    Columns cols;

    if (! columnsFor (origin, farEnd, k, cols))
        return {};

    const float ty = track.getY();
    const float th = track.getHeight();
    originX = cols.originX;
    originY = (int) std::floor (ty * k) - 1;
    // Rows are laid out like the columns, with one spare device row above and one below the track.
    const int height = (int) std::ceil ((ty + th) * k) - (int) std::floor (ty * k) + 2;

    if (height <= 0)
        return {};

    juce::Image image (juce::Image::ARGB, cols.width, height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    // The vertical weight depends only on the row, so it is computed once per row and not once per
    // pixel.
    std::vector<float> weights ((size_t) height);

    for (int j = 0; j < height; ++j)
    {
        const float ys = ((float) (j + originY) + 0.5f) / k;
        // Maps the track's top-to-bottom 0..1 into a sub-range of the vertical profile that starts
        // at verticalOffset.
        const float v = clamp01 ((ys - ty) / th) * verticalSpan + verticalOffset;
        weights[(size_t) j] = verticalWeightAt (v);
    }

    for (int i = 0; i < cols.width; ++i)
    {
        const float u = columnU (i, cols, origin, k);
        // a and b are this column's fill and glow colours. The row weight w moves each pixel from
        // a (w = 0) towards b (w = 1), and a negative weight pushes it past a.
        const auto a = mix (start, end, fillMixAt (u));
        const auto b = mix (start, end, glowMixAt (u));

        for (int j = 0; j < height; ++j)
        {
            const float w = weights[(size_t) j];
            const juce::Colour pixel (toByte (clamp01 (a.r + (b.r - a.r) * w)),
                                      toByte (clamp01 (a.g + (b.g - a.g) * w)),
                                      toByte (clamp01 (a.b + (b.b - a.b) * w)));
            // Every pixel then moves a fixed fillTowardsEnd share of the way to the end colour;
            // the fill image is fully opaque.
            data.setPixelColour (i, j, pixel.interpolatedWith (end, fillTowardsEnd));
        }
    }

    return image;
}

juce::Image GlowImageCache::createTrackHaloImage (juce::Rectangle<float> track, float origin, float farEnd,
                                                  float k, juce::Colour start, juce::Colour end,
                                                  int& originX, int& originY)
{
    Columns cols;

    if (! columnsFor (origin, farEnd, k, cols))
        return {};

    const float ty = track.getY();
    const float th = track.getHeight();
    originX = cols.originX;
    // The halo image reaches haloReach view pixels beyond both track edges, plus the spare device
    // row.
    originY = (int) std::floor ((ty - haloReach) * k) - 1;
    const int height = (int) std::ceil ((ty + th + haloReach) * k) - (int) std::floor ((ty - haloReach) * k) + 2;

    if (height <= 0)
        return {};

    juce::Image image (juce::Image::ARGB, cols.width, height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    std::vector<float> falloffs ((size_t) height);

    for (int j = 0; j < height; ++j)
    {
        const float ys = ((float) (j + originY) + 0.5f) / k;
        // Distance outside the track, which is zero on rows inside it, so those rows get the full
        // falloff of 1. Example: a row 1.6 view pixels away gives q = 1 and a falloff of e^-0.5 ≈
        // 0.61.
        const float dist = juce::jmax (0.0f, ys - (ty + th), ty - ys);
        const float q = dist / haloSigma;
        falloffs[(size_t) j] = dist > haloReach ? 0.0f : std::exp (-0.5f * q * q);
    }

    for (int i = 0; i < cols.width; ++i)
    {
        // The colour follows the glow mix, and the same mix clamped to 0..1 scales the alpha, so
        // columns with a negative mix are transparent.
        const float g = glowMixAt (columnU (i, cols, origin, k));
        const auto c = mix (start, end, g);
        const float strength = clamp01 (g);

        for (int j = 0; j < height; ++j)
            data.setPixelColour (i, j, juce::Colour::fromFloatRGBA (clamp01 (c.r), clamp01 (c.g), clamp01 (c.b),
                                                                    falloffs[(size_t) j] * haloStrength * strength));
    }

    return image;
}

// Compares every key field exactly, floats and colours alike. A key that produced no fill image
// never matches, so such a key is rebuilt on each call.
bool GlowImageCache::matches (juce::Rectangle<float> track, float origin, float farEnd, float pixelScale,
                              juce::Colour start, juce::Colour end) const
{
    return fillImage.isValid()
        && trackX == track.getX() && trackY == track.getY()
        && trackWidth == track.getWidth() && trackHeight == track.getHeight()
        && originX == origin && farEndX == farEnd && scale == pixelScale
        && startColour == start && endColour == end;
}

void GlowImageCache::rebuild (juce::Rectangle<float> track, float origin, float farEnd, float pixelScale,
                              juce::Colour start, juce::Colour end)
{
    // The key is stored before the builds, so matches sees it even when they return invalid
    // images; the origin outputs may then keep their old values.
    trackX = track.getX();
    trackY = track.getY();
    trackWidth = track.getWidth();
    trackHeight = track.getHeight();
    originX = origin;
    farEndX = farEnd;
    scale = pixelScale;
    startColour = start;
    endColour = end;

    fillImage = createTrackFillImage (track, origin, farEnd, pixelScale, start, end, fillOriginX, fillOriginY);
    haloImage = createTrackHaloImage (track, origin, farEnd, pixelScale, start, end, haloOriginX, haloOriginY);
}

// Resets every field to its default, which leaves both images invalid, so the next matches call
// fails.
void clearGlowImageCache (GlowImageCache& cache)
{
    cache = GlowImageCache();
}
