#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <deque>
#include <memory>
#include <vector>

class LevelHistory;

// Level-history view: the newest output level as a bar in the centre, older levels moving
// out to both sides, mirrored. Bars are stamped from images pre-rendered per height at the
// display's pixel scale, so painting only blits; the timer drains the level ring and
// repaints only when a drawn bar height changed.
class WaveformComponent : public juce::Component,
                          private juce::Timer
{
public:
    explicit WaveformComponent (LevelHistory& history);
    ~WaveformComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Drains the ring and repaints when the bars change (the 16 ms timer's work).
    void pollLevels();

    // Height in pixels of the bar for a level at a view height.
    static int barHeightFor (float level, float viewHeight);

    const std::deque<float>& getLevels() const noexcept { return levels; }
    juce::uint64 getSignature() const noexcept { return lastHash; }

    static inline const juce::Rectangle<int> designBounds { 0, 76, 742, 137 };
    static constexpr int timerIntervalMs = 16;

private:
    void timerCallback() override;
    juce::uint64 computeSignature() const;
    void rebuildBarImages (float pixelScale);

    LevelHistory& history;
    std::deque<float> levels;
    juce::uint64 lastHash = 0;
    std::unique_ptr<juce::Drawable> barDrawing;
    std::vector<juce::Image> barImages;   // entry h: a bar h device pixels high
    float barImageScale = 1.0f;           // device pixels per view pixel of barImages
    const float barWidth = 4.75f;
    const float barGap = 3.5f;
    const float barPitch = 8.25f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComponent)
};
