/*
 * Draws a mirrored bar graph of recent levels, fed by a timer from the shared level history. Each
 * poll drains new levels into a deque trimmed to the number of bars that fit the width, hashes the
 * heights of the bars actually drawn, and repaints only when the hash changes. Bars are stamped
 * from images pre-rendered from an SVG, one per height in device pixels, which are rebuilt when
 * the size or the display scale changes.
 */
#include "WaveformComponent.h"

#include "BinaryData.h"
#include "LevelHistory.h"

#include <cmath>

namespace
{
// Even a level of 0 draws a bar of 0.05 of the view height.
constexpr float minimumLevel = 0.05f;
// Seed and multiplier of the xor-multiply hash in computeSignature.
constexpr juce::uint64 signatureSeed = 0x14650FB0739D0383ull;
constexpr juce::uint64 signaturePrime = 0x100000001B3ull;
} // namespace

WaveformComponent::WaveformComponent (LevelHistory& h)
    : history (h),
      barDrawing (juce::Drawable::createFromImageData (BinaryData::waveform_green_svg,
                                                       (size_t) BinaryData::waveform_green_svgSize))
{
    setOpaque (false);
    // The height is still 0 here, so this leaves no images until resized or paint rebuilds them.
    rebuildBarImages (barImageScale);
    startTimer (timerIntervalMs);
}

WaveformComponent::~WaveformComponent()
{
    stopTimer();
}

int WaveformComponent::barHeightFor (float level, float viewHeight)
{
    // Example: level 0.3 in a 137 pixel view gives round (41.1) = 41; level 2.0 gives 274, which
    // is clamped to 137.
    const float h = std::round (juce::jmax (minimumLevel, level) * viewHeight);
    return (int) juce::jlimit (0.0f, std::trunc (viewHeight), h);
}

void WaveformComponent::resized()
{
    // The history decides how many bars fit; the deque is padded with zeros or trimmed from its
    // newest end to match.
    history.setVisibleBarsForWidth ((float) getWidth());
    const auto visible = (size_t) history.visibleBars;

    while (levels.size() < visible)
        levels.push_back (0.0f);

    while (levels.size() > visible)
        levels.pop_back();

    rebuildBarImages (barImageScale);
}

void WaveformComponent::rebuildBarImages (float pixelScale)
{
    barImages.clear();
    barImageScale = pixelScale;

    // One image per device height from 0 to height, so the index equals the height: at 137 pixels
    // and scale 2 that is 275 images.
    const int height = (int) std::ceil ((float) getHeight() * pixelScale);
    const int width = juce::roundToInt (std::trunc (barWidth) * pixelScale);

    if (height <= 0 || width <= 0 || barWidth <= 0.0f || barDrawing == nullptr)
        return;

    const auto bounds = barDrawing->getDrawableBounds().transformedBy (barDrawing->getTransform());

    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;

    barImages.reserve ((size_t) height + 1);
    // Index 0 is a 1 × 1 placeholder that stamp never uses, as it skips height 0.
    barImages.emplace_back (juce::Image::ARGB, 1, 1, true);

    for (int h = 1; h <= height; ++h)
    {
        juce::Image image (juce::Image::ARGB, width, h, true);
        juce::Graphics g (image);
        // The SVG is stretched to the bar width and to exactly h pixels, so each image holds a
        // whole bar.
        barDrawing->draw (g, 1.0f, juce::AffineTransform::scale (barWidth * pixelScale / bounds.getWidth(),
                                                                 (float) h / bounds.getHeight()));
        barImages.push_back (image);
    }
}

void WaveformComponent::timerCallback()
{
    pollLevels();
}

void WaveformComponent::pollLevels()
{
    const auto fresh = history.drain();

    if (fresh.empty())
        return;

    const auto visible = (size_t) juce::jmax (0, history.visibleBars);

    for (const float level : fresh)
    {
        // The oldest levels leave the front once the deque is full; with visible at 0 the deque
        // still keeps the newest level.
        if (levels.size() >= visible && ! levels.empty())
            levels.pop_front();

        levels.push_back (level);
    }

    const auto signature = computeSignature();

    if (signature != lastHash)
    {
        lastHash = signature;
        repaint();
    }
}

juce::uint64 WaveformComponent::computeSignature() const
{
    const auto n = levels.size();
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    if (n == 0 || h <= 0.0f || barPitch <= 0.0f)
        return 0;

    // Only the bars that paint draws are hashed: width 600 and pitch 4, for example, give 1 + 75 =
    // 76 newest levels.
    const auto count = juce::jmin (n, (size_t) (1 + (int) (w * 0.5f / barPitch)));
    juce::uint64 signature = signatureSeed;

    for (size_t i = 0; i < count; ++i)
        signature = (signature ^ (juce::uint64) barHeightFor (levels[n - 1 - i], h)) * signaturePrime;

    return signature;
}

void WaveformComponent::paint (juce::Graphics& g)
{
    const auto n = levels.size();

    // Bars are stamped 1:1 in device pixels; a new display scale renders them once more.
    const float k = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (k > 0.0f && k != barImageScale)
        rebuildBarImages (k);

    if (n == 0 || barImages.empty())
        return;

    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float cx = w * 0.5f;
    // Same count as computeSignature, so the hash covers exactly the bars drawn.
    const auto count = juce::jmin (n, (size_t) ((int) (cx / barPitch) + 1));
    const int maxHeight = (int) h;

    // Draws the bar image for the view rectangle (x, y, barWidth, height) at whole device pixels.
    auto stamp = [&] (int x, int y, int height)
    {
        if (g.isClipEmpty())
            return;

        const int top = juce::roundToInt ((float) y * k);
        // Derived from rounded top and bottom edges: at scale 1.25, y 8 and height 41 give top 10
        // and bottom round (61.25) = 61, so the 51 pixel image; heights with no image are skipped.
        const auto deviceHeight = (size_t) (juce::roundToInt ((float) (y + height) * k) - top);

        if (deviceHeight == 0 || deviceHeight >= barImages.size())
            return;

        g.drawImageTransformed (barImages[deviceHeight],
                                juce::AffineTransform::translation ((float) juce::roundToInt ((float) x * k), (float) top)
                                    .scaled (1.0f / k));
    };

    for (size_t i = 0; i < count; ++i)
    {
        const float half = juce::jmax (minimumLevel, levels[n - 1 - i]) * h * 0.5f;
        const float rounded = std::round (2.0f * half);

        if (rounded < 0.0f)
            continue;

        // Clamped to the view height, as barHeightFor does.
        const int barHeight = juce::jmin ((int) rounded, maxHeight);

        if (barHeight == 0)
            continue;

        const int y = (int) (h * 0.5f - half);
        const float offset = (float) i * barPitch;

        // Bar i is drawn i pitches out on both sides of the centre, the left copy ending at cx -
        // offset and the right one starting at cx + offset; the newest bar also gets a third copy
        // centred on cx.
        stamp ((int) (cx - offset - barWidth), y, barHeight);
        stamp ((int) (cx + offset), y, barHeight);

        if (i == 0)
            stamp ((int) (cx - barWidth * 0.5f), y, barHeight);
    }
}
