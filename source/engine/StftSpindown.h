#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <memory>

#include "FifoProvisioner.h"
#include "OutputFifo.h"
#include "TimeStretcher.h"

// Tape-stop engine 1: as the rate falls from 1 to 0 the engine's output is transposed down by up
// to an octave and stretched up to five times longer by its own time stretcher, scaled by the
// rate and queued; one block per block is played from the queue. The decrement shrinks as the
// momentary tempo nears zero, giving a long tail. Release is a hard cut: the engine stops calling
// process and re-arms it.
class StftSpindown
{
public:
    static constexpr unsigned stretcherSeed = 1592612840u;
    static constexpr float maximumTimeFactor = 5.0f;
    static constexpr int depthSemitones = -12;
    static constexpr int maxChannels = 16;

    StftSpindown();
    ~StftSpindown();

    // Configures the stretcher, sizes the queue (on a format change) and the scratch buffer, then
    // arms. Allocates.
    void prepare (float sampleRate, int numChannels, float tempo, float timeFactor, int maximumBlock);

    // Spin length in whole notes (four beats each); recomputes the decrement.
    void setNoteLength (float noteCount);

    // Tempo <= 0 (or not finite) counts as 120. Recomputes the decrement.
    void setTempo (float tempo);

    // The engine's playback time factor U.
    void setTimeFactor (float timeFactor) noexcept;

    // See TimeStretcher::setOffline.
    void setOffline (bool offline) noexcept { stretcher->setOffline (offline); }

    // See OutputFifo::setWriterMakesStorage: offline, the queue never drops for want of storage.
    void setMakesQueueStorage (bool shouldMake) noexcept { queue.setWriterMakesStorage (shouldMake); }

    // A larger maximum block grows the scratch buffer (allocates); a smaller one is ignored.
    void raiseMaximumBlock (int maximumBlock);

    // Back to rest for the next spin: rate 1, pre-roll pending, fade-in counters full, stretcher
    // and queue reset. Called on a spin stop; does not allocate.
    void arm();

    void recomputeDecrement();

    void process (juce::AudioBuffer<float>& block);

    // Published for other threads.
    float getRate() const noexcept                 { return rate.load (std::memory_order_relaxed); }
    static constexpr float getMaximumTimeFactor()  { return maximumTimeFactor; }

    // Audio-thread view.
    float getDecrement() const noexcept        { return decrement; }
    float getTempo() const noexcept            { return tempo; }
    float getTimeFactor() const noexcept       { return timeFactor; }
    int getFadeInLength() const noexcept       { return fadeInLength; }
    int getPreRollLength() const noexcept      { return preRollLength; }
    bool isPreRollPending() const noexcept     { return preRollPending; }
    bool hasQueueOverflowed() const noexcept   { return queue.isOverflowed(); }
    int getQueueCapacity() const noexcept      { return queueCapacity; }
    int getQueuedSamples (int channel) const noexcept;
    // Copies up to n queued samples of one channel without consuming them.
    int peekQueue (int channel, float* destination, int n) const noexcept { return queue.peek (channel, destination, n); }
    size_t getQueueResidentBytes() const noexcept { return queue.getResidentBytes(); }
    // See OutputFifo::getLeadDrops.
    juce::int64 getQueueLeadDrops() const noexcept { return queue.getLeadDrops(); }
    int getMaximumBlock() const noexcept       { return maximumBlock; }
    const TimeStretcher& getStretcher() const noexcept { return *stretcher; }
    TimeStretcher& getStretcher() noexcept { return *stretcher; }

private:
    void sizeQueue();
    void processChunk (juce::AudioBuffer<float>& block, int start, int n);
    float effectiveDecrement (float currentRate) const noexcept;

    std::unique_ptr<TimeStretcher> stretcher;
    OutputFifo queue;
    FifoProvisioner queueProvisioner { queue };
    int queueCapacity = 0;

    float sampleRate = 0.0f;
    float timeFactor = 1.0f;
    float tempo = 120.0f;
    int numChannels = 2;
    int maximumBlock = 512;

    std::atomic<float> rate { 1.0f };
    float decrement = 0.0f;

    static constexpr int queueSeconds = 80;        // of output, not growable
    float noteCount = 2.0f;
    static constexpr float beatsPerNote = 4.0f;
    static constexpr float fadeInMilliseconds = 400.0f;

    int fadeInLength = 0;
    int fadeInCounters[maxChannels] {};

    int preRollCount = 0;
    int preRollLength = 0;
    bool preRollPending = true;

    // Linear fade over the last queued samples once the queue has overflowed and is running dry.
    int runOutLength = 1;

    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE (StftSpindown)
};
