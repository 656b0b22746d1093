#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

// Tape-stop engine 0: replays the engine's output from a history ring with a playhead whose
// rate falls linearly from 1 to 0 over eight beats, reading between samples with Catmull-Rom
// interpolation. Below a quarter of the speed the level follows the rate; at rate 0 the output
// is silent until release, which crossfades linearly back to the live signal over 100 ms.
class VarispeedSpindown
{
public:
    enum Phase
    {
        idle = 0,
        spinning = 1,
        finished = 2,
        releasing = 3
    };

    VarispeedSpindown() = default;

    // Allocates the history. Leaves the engine Idle.
    void prepare (float sampleRate, int numChannels, float tempo, int maximumBlock);

    // Selects the spin length in whole notes (four beats each) and recomputes the decrement.
    void setNoteLength (float noteCount);

    // Tempo <= 0 (or not finite) counts as 120. Recomputes the decrement.
    void setTempo (float tempo);

    // Raises the announced maximum block to the larger of the old and new value.
    void raiseMaximumBlock (int maximumBlock);

    void recomputeDecrement();

    // Spin-down parameter went on.
    void start();

    // Spin-down parameter went off: Spinning or Finished moves to Releasing with the rate frozen.
    void stop();

    // Restarts the playhead at the next active block (a playback reset while not Idle).
    void requestResync();

    void process (juce::AudioBuffer<float>& block);

    // Catmull-Rom read of the history at position p (relative to the ring start).
    float interpolate (int channel, double position) const noexcept;

    static double lengthSeconds (float tempo, float noteCount) noexcept;

    // Audio-thread view.
    int getPhase() const noexcept            { return phase; }
    double getRate() const noexcept          { return rate; }
    double getLag() const noexcept           { return lag; }
    double getDecrement() const noexcept     { return decrement; }
    int getReleaseLength() const noexcept    { return releaseLength; }
    float getTempo() const noexcept          { return tempo; }
    int getMaximumBlock() const noexcept     { return maximumBlock; }

    // Published values, safe to read from any thread.
    float getPublishedRate() const noexcept        { return publishedRate.load (std::memory_order_relaxed); }
    int getPublishedLag() const noexcept           { return publishedLag.load (std::memory_order_relaxed); }
    int getPublishedPhase() const noexcept         { return publishedPhase.load (std::memory_order_relaxed); }
    int getHistoryCapacity() const noexcept        { return publishedCapacity.load (std::memory_order_relaxed); }
    int getOversizedBlocks() const noexcept        { return oversizedBlocks.load (std::memory_order_relaxed); }

    static const char* phaseText (int phase) noexcept;

    static constexpr float fadeStart = 0.25f;

private:
    void publish() noexcept;

    float sampleRate = 0.0f;
    float tempo = 120.0f;
    int numChannels = 2;
    int maximumBlock = 512;
    float noteCount = 2.0f;
    static constexpr float beatsPerNote = 4.0f;

    juce::AudioBuffer<float> history;
    int capacity = 0;
    int writeIndex = 0;

    int phase = idle;
    double rate = 1.0;
    double decrement = 0.0;
    double lag = 0.0;
    bool resync = false;
    int releaseLength = 1;
    int releaseCounter = 0;

    std::atomic<float> publishedRate { 1.0f };
    std::atomic<int> publishedLag { 0 };
    std::atomic<int> publishedPhase { idle };
    std::atomic<int> publishedCapacity { 0 };
    std::atomic<int> oversizedBlocks { 0 };

    JUCE_DECLARE_NON_COPYABLE (VarispeedSpindown)
};
