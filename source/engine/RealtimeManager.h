#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <memory>

#include "BacklogQueue.h"
#include "ChopLength.h"
#include "FifoProvisioner.h"
#include "MessageThreadQueue.h"
#include "OutputFifo.h"

class PluginProcessor;
class TimeStretcher;
class SerialReverb;
class ParallelReverb;
class LookaheadLimiter;
class VarispeedSpindown;
class StftSpindown;

// The audio engine. update() brings it in line with the processor before every block, process()
// runs the chain: input gain, playback, live lag, non-finite guard, reverb and limiter.
class RealtimeManager
{
public:
    static const float inputGain;
    static constexpr int minMinutes = 2;
    static constexpr int maxMinutes = 16;
    static constexpr int maxSlowSemitone = -12;
    static constexpr unsigned playbackSeed = 1592612839u;

    explicit RealtimeManager (PluginProcessor& owner);
    ~RealtimeManager();

    void update();
    void process (juce::AudioBuffer<float>& buffer);

    // Latency report.
    bool isRebuildPending() const noexcept     { return rebuildPending.load(); }
    int getStretcherLatency() const noexcept   { return stretcherLatency.load(); }
    int getLimiterLatency() const noexcept     { return limiterLatency.load(); }
    bool isLimiterOff() const noexcept         { return limiterOff.load(); }

    // Engine copies of the settings.
    float getSampleRate() const noexcept       { return sampleRate.load(); }
    int getNumChannels() const noexcept        { return channelCount.load(); }
    int getMaximumBlock() const noexcept       { return maximumBlock.load(); }
    float getTimeFactor() const noexcept       { return timeFactor.load(); }
    float getTransposeSemitones() const noexcept { return transposeSemitones.load(); }
    int getPlaybackMode() const noexcept       { return playbackMode.load(); }
    bool isGainStageOff() const noexcept       { return gainStageOff.load(); }
    bool isReverbOn() const noexcept           { return reverbOn.load(); }
    int getReverbType() const noexcept         { return reverbType.load(); }
    bool isSpinningDown() const noexcept       { return spinningDown.load(); }
    int getSpindownEngineInUse() const noexcept { return spindownEngineInUse.load(); }
    float getOriginalTempo() const noexcept    { return originalTempo.load(); }
    float getChopSmoothMs() const noexcept     { return chopSmoothMs.load(); }

    // Spin-down engines, for the editor and the diagnostics. Before the first build the rates read
    // 1 and the other values 0.
    float getSpindownRate() const noexcept;          // rate of the engine in use
    float getVarispeedRate() const noexcept;
    int getVarispeedLag() const noexcept;
    int getVarispeedPhase() const noexcept;
    int getVarispeedHistoryCapacity() const noexcept;
    int getVarispeedOversizedBlocks() const noexcept;
    float getStftRate() const noexcept;
    static float getStftMaximumTimeFactor() noexcept;
    const VarispeedSpindown* getVarispeed() const noexcept { return varispeed.get(); }
    const StftSpindown* getStft() const noexcept           { return stft.get(); }

    // Diagnostics.
    int getBacklogSegmentCount() const noexcept { return backlogSegmentCount.load(); }
    int getForwardFadeRemaining() const noexcept { return forwardFadeRemaining.load(); }
    int getForwardFadeLength() const noexcept   { return forwardFadeLength; }
    int getReanchorDelay() const noexcept      { return reanchorDelay.load(); }
    int getReanchorKeep() const noexcept       { return reanchorKeep.load(); }
    int getContentLag() const noexcept         { return contentLag.load(); }
    int getChopSmoothLength() const noexcept   { return chopSmoothLength.load(); }
    bool isChopReanchorRequested() const noexcept { return chopReanchorRequested.load(); }
    int getChopGridSource() const noexcept     { return chopGridSource.load(); }   // of the last chop block
    double getChopLiveWindow() const noexcept  { return chopLiveWindow.load(); }   // samples
    int getChopCrossfade() const noexcept      { return chopCrossfade.load(); }    // samples
    int getPendingReanchorCount() const noexcept { return pendingReanchorCount.load(); }
    // Audio-thread view of the crossfade after a chop re-anchor (tests read it between blocks).
    int getChopFadeRemaining() const noexcept  { return chopFade.remaining; }
    int getChopFadeLength() const noexcept     { return chopFade.length; }
    bool isJumpPending() const noexcept        { return jumpPending; }
    int getCaptureBufferCapacity() const noexcept { return 0; }
    int getReverseFallbackCount() const noexcept  { return 0; }
    juce::String getDebugInfoText() const;

    MessageThreadQueue& getMessageThreadQueue() noexcept { return queue; }
    OutputFifo& getOutputFifo() noexcept                 { return outputFifo; }
    const BacklogQueue& getBacklog() const noexcept      { return backlog; }
    const TimeStretcher* getStretcher() const noexcept   { return stretcher.get(); }
    int getReverbSwitchRemaining() const noexcept        { return reverbSwitchFade.remaining; }
    int getReverbSwitchLength() const noexcept           { return reverbSwitchFade.length; }

    std::atomic<bool> rebuildPending { true };

    // The chop windows of one block.
    struct ChopGrid
    {
        int source = chopGridFreeRunning;
        bool hasPosition = false;
        double position = 0.0;       // quarter notes at the block start
        double beatsPerSample = 0.0;
        double barStart = 0.0;
        double barCount = 0.0;
        double beatsPerBar = 4.0;
        bool wholeBars = false;
        double barsPerWindow = 1.0;
        double windowBeats = 1.0;
        juce::int64 blockPosition = 0;
        double windowSamples = 1.0;
    };

    struct ChopBoundary
    {
        int samples = 1;             // to the next window boundary, at least 1
        bool newWindow = false;      // a new window began since the previous query
    };

    static constexpr int maxPendingReanchors = 16;

    // Audio thread. computeChopGrid reads the processor's host-position snapshot;
    // nextChopBoundary advances the window history.
    ChopGrid computeChopGrid (juce::int64 blockPosition, double quarterNotes) const noexcept;
    ChopBoundary nextChopBoundary (const ChopGrid& grid, int offset) noexcept;

private:
    class MessageThreadQueueDrainer : public juce::Timer
    {
    public:
        explicit MessageThreadQueueDrainer (RealtimeManager& e) : engine (e) {}
        void timerCallback() override { engine.queue.drain(); }

    private:
        RealtimeManager& engine;
    };

    struct ForwardFade
    {
        int remaining = 0;
        int length = 0;
        int done = 0;
    };

    struct ReverbSwitchFade
    {
        int length = 0;
        int remaining = 0;
        bool previousOn = false;
        int previousType = 1;
    };

    void processNormal (juce::AudioBuffer<float>& block);
    void processChop (juce::AudioBuffer<float>& block, juce::int64 blockPosition, double quarterNotes);
    void reanchorChop (int numChannels, int fadeLength);
    void appendPendingReanchor (int delay) noexcept;
    void jumpToLive (int numChannels);
    void applyForwardFade (juce::AudioBuffer<float>& block);
    void resetChopState();
    bool guardAgainstNonFinite (juce::AudioBuffer<float>& block);
    void resetAfterNonFinite();
    void processReverbStage (juce::AudioBuffer<float>& block);
    void processReverbVariant (int type, juce::AudioBuffer<float>& block);
    void setForwardFade (int remaining, int length, int done) noexcept;

    PluginProcessor& processor;
    MessageThreadQueue queue;
    MessageThreadQueueDrainer drainer { *this };

    // Playback path.
    OutputFifo outputFifo;
    FifoProvisioner provisioner { outputFifo };
    BacklogQueue backlog;
    std::atomic<int> backlogSegmentCount { 0 };
    juce::AudioBuffer<float> stretcherOutput;
    bool jumpPending = false;
    int forwardFadeLength = 0;
    ForwardFade forwardFade;
    std::atomic<int> forwardFadeRemaining { 0 };
    juce::AudioBuffer<float> forwardSnapshot;
    ReverbSwitchFade reverbSwitchFade;
    juce::AudioBuffer<float> reverbScratch;

    // Chop playback.
    bool chopHavePreviousWindow = false;
    double chopPreviousMarker = 0.0;
    int chopPreviousSource = -1;
    int pendingReanchors[maxPendingReanchors] {};
    int pendingReanchorsHeld = 0;
    std::atomic<int> pendingReanchorCount { 0 };
    ForwardFade chopFade;
    std::atomic<int> chopGridSource { 0 };
    std::atomic<double> chopLiveWindow { 0.0 };
    std::atomic<int> chopCrossfade { 0 };
    juce::AudioBuffer<float> chopSnapshot;
    std::atomic<int> reanchorDelay { 0 };
    std::atomic<int> reanchorKeep { 0 };
    std::atomic<int> contentLag { 0 };
    std::atomic<int> chopSmoothLength { 1 };
    std::atomic<bool> chopReanchorRequested { false };

    // Components, built by the first update.
    std::unique_ptr<TimeStretcher> stretcher;
    std::unique_ptr<LookaheadLimiter> limiter;
    std::unique_ptr<SerialReverb> serialReverb;
    std::unique_ptr<ParallelReverb> parallelReverb;
    std::unique_ptr<VarispeedSpindown> varispeed;
    std::unique_ptr<StftSpindown> stft;

    // Engine copies of the settings: written only by update.
    std::atomic<float> speedSemitones { 0.0f };
    std::atomic<float> pitchSemitones { 0.0f };
    std::atomic<float> stretchFactor { 1.0f };
    std::atomic<float> sampleRate { 0.0f };
    std::atomic<int> channelCount { 0 };
    std::atomic<int> maximumBlock { 0 };
    std::atomic<bool> reverbOn { false };
    std::atomic<int> reverbType { 1 };
    std::atomic<bool> gainStageOff { false };
    std::atomic<bool> limiterOff { false };
    std::atomic<bool> spinningDown { false };
    std::atomic<int> spindownEngineInUse { 1 };
    std::atomic<float> originalTempo { 0.0f };
    std::atomic<int> playbackMode { 1 };
    std::atomic<bool> reversed { false };
    std::atomic<int> chopLengthId { 5 };
    std::atomic<float> chopSmoothMs { 6.0f };
    std::atomic<float> timeFactor { 0.0f };
    std::atomic<float> transposeSemitones { 0.0f };
    std::atomic<int> stretcherLatency { 0 };
    std::atomic<int> limiterLatency { 0 };

    juce::String debugLog;

    JUCE_DECLARE_NON_COPYABLE (RealtimeManager)
};
