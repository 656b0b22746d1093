#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

class PluginProcessor;

// The audio engine. For now it passes the audio through untouched and reports no latency.
class RealtimeManager
{
public:
    explicit RealtimeManager (PluginProcessor& owner);
    ~RealtimeManager();

    void update();
    void process (juce::AudioBuffer<float>& buffer);

    int getStretcherLatency() const noexcept  { return stretcherLatency.load(); }
    int getLimiterLatency() const noexcept    { return limiterLatency.load(); }
    bool isLimiterOff() const noexcept        { return limiterOff.load(); }

    std::atomic<bool> rebuildPending { true };

private:
    PluginProcessor& processor;
    std::atomic<int> stretcherLatency { 0 };
    std::atomic<int> limiterLatency { 0 };
    std::atomic<bool> limiterOff { false };

    JUCE_DECLARE_NON_COPYABLE (RealtimeManager)
};
