#include "WaveformComponent.h"

#include "BinaryData.h"
#include "LevelHistory.h"

#include <cmath>

namespace
{
constexpr float minimumLevel = 0.05f;
constexpr juce::uint64 signatureSeed = 0x14650FB0739D0383ull;
constexpr juce::uint64 signaturePrime = 0x100000001B3ull;
} // namespace

WaveformComponent::WaveformComponent (LevelHistory& h)
    : history (h),
      barDrawing (juce::Drawable::createFromImageData (BinaryData::waveform_green_svg,
                                                       (size_t) BinaryData::waveform_green_svgSize))
{
    setOpaque (false);
    rebuildBarImages();
    startTimer (timerIntervalMs);
}

WaveformComponent::~WaveformComponent()
{
    stopTimer();
}

int WaveformComponent::barHeightFor (float level, float viewHeight)
{
    const float h = std::round (juce::jmax (minimumLevel, level) * viewHeight);
    return (int) juce::jlimit (0.0f, std::trunc (viewHeight), h);
}

void WaveformComponent::resized()
{
    history.setVisibleBarsForWidth ((float) getWidth());
    const auto visible = (size_t) history.visibleBars;

    while (levels.size() < visible)
        levels.push_back (0.0f);

    while (levels.size() > visible)
        levels.pop_back();

    rebuildBarImages();
}

void WaveformComponent::rebuildBarImages()
{
    barImages.clear();

    const int height = getHeight();

    if (height <= 0 || barWidth <= 0.0f || barDrawing == nullptr)
        return;

    const auto bounds = barDrawing->getDrawableBounds().transformedBy (barDrawing->getTransform());

    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;

    barImages.reserve ((size_t) height + 1);
    barImages.emplace_back (juce::Image::ARGB, 1, 1, true);

    for (int h = 1; h <= height; ++h)
    {
        juce::Image image (juce::Image::ARGB, (int) barWidth, h, true);
        juce::Graphics g (image);
        barDrawing->draw (g, 1.0f, juce::AffineTransform::scale (barWidth / bounds.getWidth(),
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

    const auto count = juce::jmin (n, (size_t) (1 + (int) (w * 0.5f / barPitch)));
    juce::uint64 signature = signatureSeed;

    for (size_t i = 0; i < count; ++i)
        signature = (signature ^ (juce::uint64) barHeightFor (levels[n - 1 - i], h)) * signaturePrime;

    return signature;
}

void WaveformComponent::paint (juce::Graphics& g)
{
    const auto n = levels.size();

    if (n == 0 || barImages.empty())
        return;

    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float cx = w * 0.5f;
    const auto count = juce::jmin (n, (size_t) ((int) (cx / barPitch) + 1));
    const int maxHeight = (int) h;

    auto stamp = [&g] (const juce::Image& image, int x, int y)
    {
        if (! g.isClipEmpty())
            g.drawImageAt (image, x, y);
    };

    for (size_t i = 0; i < count; ++i)
    {
        const float half = juce::jmax (minimumLevel, levels[n - 1 - i]) * h * 0.5f;
        const float rounded = std::round (2.0f * half);

        if (rounded < 0.0f)
            continue;

        const int barHeight = juce::jmin ((int) rounded, maxHeight);

        if (barHeight == 0 || (size_t) barHeight >= barImages.size())
            continue;

        const auto& image = barImages[(size_t) barHeight];
        const int y = (int) (h * 0.5f - half);
        const float offset = (float) i * barPitch;

        stamp (image, (int) (cx - offset - barWidth), y);
        stamp (image, (int) (cx + offset), y);

        if (i == 0)
            stamp (image, (int) (cx - barWidth * 0.5f), y);
    }
}
