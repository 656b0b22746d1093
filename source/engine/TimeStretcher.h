#pragma once

#include "SpareHandOff.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>

// Time-stretch and pitch-shift unit. Every process call turns N input samples into exactly
// round(N * timeFactor) output samples per channel.
class TimeStretcher
{
public:
    explicit TimeStretcher (unsigned seed);

    // Builds (and warms up) the library for this format at once, as the constructor above
    // followed by setChannelsAndSampleRate would, without building it for 44.1 kHz first.
    TimeStretcher (unsigned seed, int channels, float sampleRate);
    ~TimeStretcher();

    // Back to the state of a new stretcher, whatever this one played before: what follows a reset
    // is exactly a new stretcher's output. Safe on the audio thread: no library call that could
    // allocate runs in it, and it never waits for another thread.
    // A used library is exchanged for a spare, a new library of the same format that a background
    // thread has built, and then goes to that thread, which replaces it with a new one in turn.
    // Should the spare still be building (a second reset very soon after the first), process hands
    // out silence and drops its input until the spare is ready (counted by getPendingResets and
    // getPendingSilence), then primes as after any reset: the output counts and the latency stay as
    // they are, and the content that follows keeps its place. A format change builds new libraries
    // and never waits.
    void reset();

    // Off the audio thread: returns once the spare library is ready, building it on this thread if
    // the background thread has not started on it yet, or sleeping while that thread builds it.
    void settle();

    // Offline renders, where allocating is allowed: a reset builds the new library on the calling
    // thread instead of taking the spare, so the output does not depend on the background thread's
    // timing and nothing waits for that thread. May change between any two process calls.
    void setOffline (bool offline) noexcept;

    // A reset done on the calling thread, which may allocate: a new library here, and the spare
    // made ready.
    void resetInPlace();

    // Resets that found the spare not ready, and the output samples handed out as silence while
    // such a reset waited. Any thread.
    int getPendingResets() const noexcept;
    juce::int64 getPendingSilence() const noexcept;

    // Test hooks, or nullptr: called on the thread that builds a spare library, before it builds;
    // called at each window of the spare's hand-off (see HandOffWindow).
    static void setSpareResetHookForTests (void (*hook)()) noexcept;
    static void setHandOffHookForTests (void (*hook) (HandOffWindow)) noexcept;

    // Library instances alive in the process, all stretchers together.
    static int getLiveLibraryInstances() noexcept;

    void setChannelsAndSampleRate (int channels, float sampleRate);
    void setTransposeAndTimeFactor (float semitones, float factor);
    void process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output);

    float getTransposeSemitones() const noexcept;
    float getSampleRate() const noexcept;
    float getTimeFactor() const noexcept;
    float getTonalityLimitHz() const noexcept;
    int getBlockLength() const noexcept;

    // Latency the engine reports for a stretcher with block length B at the given time factor.
    static int latencyFor (int blockLength, float timeFactor) noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (TimeStretcher)
};
