#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <vector>

// Lock-free ring of smoothed output peaks: the audio thread pushes blocks, the
// level-history view drains the levels on the message thread.
class LevelHistory
{
public:
    explicit LevelHistory (int widthInPixels);

    void push (const juce::AudioBuffer<float>& buffer);   // audio thread only
    std::vector<float> drain();                            // one reader only

    void setVisibleBarsForWidth (float viewWidth);         // reader side

    int visibleBars;
    const int capacity;
    const float smoothing = 0.5f;
    const float peakGain = 1.5f;
    const float blocksPerLevel = 2.5f;
    const float samplesPerUnit = 1024.0f;
    float accumulator = 0.0f;
    float smoothedLevel = 0.0f;
    std::vector<float> ring;
    std::atomic<juce::uint64> writeIndex { 0 };
    std::atomic<juce::uint64> readIndex { 0 };
    const float barWidth = 4.75f;
    const float barGap = 3.5f;
    const float barPitch = 8.25f;

private:
    JUCE_DECLARE_NON_COPYABLE (LevelHistory)
};
