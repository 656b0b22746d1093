#pragma once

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

    // Back to the state of a new stretcher. Safe on the audio thread: no library call that could
    // allocate runs in it. A used library is exchanged for a spare one of the same format that a
    // background thread has reset, and then goes back to that thread to be reset in turn. Should the
    // spare still be resetting (a second reset very soon after the first), process hands out silence
    // and drops its input until the spare is ready, then primes as after any reset: the output
    // counts and the latency stay as they are, and the content that follows keeps its place.
    void reset();

    // Off the audio thread: returns once the spare library is ready, resetting it on this thread if
    // the background thread has not started on it yet.
    void settle();

    // Library instances a stretcher holds: the one in use and the spare. A warm-up meant for every
    // instance runs this many times, each run followed by a reset and a settle.
    static constexpr int libraryInstances = 2;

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
