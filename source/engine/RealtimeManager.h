#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <memory>

#include "BacklogQueue.h"
#include "ChopPlayback.h"
#include "EqualPowerFade.h"
#include "FifoProvisioner.h"
#include "MessageThreadQueue.h"
#include "Model.h"
#include "OutputFifo.h"

class PluginProcessor;
class TimeStretcher;
class SerialReverb;
class ParallelReverb;
class LookaheadLimiter;
class VarispeedSpindown;
class StftSpindown;

// The audio engine. update() brings it in line with the processor before every block, process()
// runs the chain: input gain, playback (chop or normal), live lag, spin-down, non-finite guard,
// reverb and limiter.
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

    // The reported-latency formula for the processor's current settings (speed, stretch, playback
    // mode, limiter) at the engine's built format, without waiting for update to apply them.
    // 0 before the first build. Any thread.
    int computeLatencyForSettings() const noexcept;

    // Time factor U of the playback stretcher for these settings.
    static float timeFactorFor (float speedSemitones, float stretch, int mode) noexcept;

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
    int getReanchorDelay() const noexcept      { return chop.getReanchorDelay(); }
    int getReanchorKeep() const noexcept       { return chop.getReanchorKeep(); }
    int getContentLag() const noexcept         { return chop.getContentLag(); }
    int getChopSmoothLength() const noexcept   { return chop.getSmoothLength(); }
    bool isChopReanchorRequested() const noexcept { return chop.isReanchorRequested(); }
    int getChopGridSource() const noexcept     { return chop.getGridSource(); }    // of the last chop block
    double getChopLiveWindow() const noexcept  { return chop.getLiveWindow(); }    // samples
    int getChopCrossfade() const noexcept      { return chop.getCrossfade(); }     // samples
    int getPendingReanchorCount() const noexcept { return chop.getPendingCount(); }
    // Audio-thread view of the crossfade after a chop re-anchor (tests read it between blocks).
    int getChopFadeRemaining() const noexcept  { return chop.getFade().getRemaining(); }
    int getChopFadeLength() const noexcept     { return chop.getFade().getLength(); }
    bool isJumpPending() const noexcept        { return jumpPending; }
    // The engine keeps no capture ring and has no reverse renderer: the diagnostics report both as 0.
    static constexpr int getCaptureBufferCapacity() noexcept { return 0; }
    static constexpr int getReverseFallbackCount() noexcept  { return 0; }
    juce::String getDebugInfoText() const;

    MessageThreadQueue& getMessageThreadQueue() noexcept { return queue; }
    OutputFifo& getOutputFifo() noexcept                 { return outputFifo; }
    const BacklogQueue& getBacklog() const noexcept      { return backlog; }
    const TimeStretcher* getStretcher() const noexcept   { return stretcher.get(); }
    int getReverbSwitchRemaining() const noexcept        { return reverbSwitchFade.remaining; }
    int getReverbSwitchLength() const noexcept           { return reverbSwitchFade.length; }

    std::atomic<bool> rebuildPending { true };

    // Audio thread. computeChopGrid reads the processor's host-position snapshot;
    // nextChopBoundary advances the window history.
    ChopPlayback::Grid computeChopGrid (juce::int64 blockPosition, double quarterNotes) const noexcept;
    ChopPlayback::Boundary nextChopBoundary (const ChopPlayback::Grid& grid, int offset) noexcept;

private:
    class MessageThreadQueueDrainer : public juce::Timer
    {
    public:
        explicit MessageThreadQueueDrainer (RealtimeManager& e) : engine (e) {}
        void timerCallback() override { engine.queue.drain(); }

    private:
        RealtimeManager& engine;
    };

    struct ReverbSwitchFade
    {
        int length = 0;
        int remaining = 0;
        bool previousOn = false;
        int previousType = 1;
    };

    // What update reads from the processor.
    struct Snapshot
    {
        bool transportStarted = false;
        bool catchUp = false;
        float speed = 0.0f, pitch = 0.0f, stretch = 1.0f;
        float rate = 0.0f;
        int channels = 0;
        int maxBlock = 0;
        bool reverbOn = false;
        int reverbType = 1;
        bool gainOff = false;
        bool limiterOff = false;
        bool spinOn = false;
        int wantedSpindownEngine = 1;
        int mode = Model::simplePlayback;
        bool reversed = false;
        int chopLength = 5;
        float smoothMs = 6.0f;
        float tempo = 0.0f;
        bool offline = false;
    };

    // What changed against the engine's copies, and the values derived from the snapshot.
    struct Changes
    {
        bool firstBuild = false;
        bool formatChanged = false;
        bool maxBlockChanged = false;
        bool buffersChanged = false;
        bool previousReverbOn = false;
        int previousReverbType = 1;
        bool reverbChanged = false;
        bool spinStart = false;
        bool spinStop = false;
        bool spinIdle = false;
        bool tempoChanged = false;
        bool modeChanged = false;
        bool reversedChanged = false;
        bool chopLengthChanged = false;
        bool transportStarted = false;
        bool catchUp = false;
        bool resetAll = false;
        bool modeSwitch = false;
        bool resetPlayback = false;
        bool limiterSwitchedOn = false;
        float timeFactor = 1.0f;
        float transpose = 0.0f;
        bool timeFactorChanged = false;
        bool transposeChanged = false;
    };

    // update, step by step.
    Snapshot takeSnapshot() noexcept;      // also consumes the processor's one-shot flags
    Changes compareAndStore (const Snapshot& s) noexcept;
    void decideJump (const Snapshot& s, Changes& c) noexcept;
    void updateRatios (const Snapshot& s, Changes& c) noexcept;
    void updateStretcher (const Snapshot& s, const Changes& c);
    void updateSpindown (const Snapshot& s, const Changes& c);
    void updateQueue (const Snapshot& s, const Changes& c);
    void updateReverbs (const Snapshot& s, const Changes& c);
    void updateLimiter (const Snapshot& s, const Changes& c);
    void updateChop (const Snapshot& s, const Changes& c);

    void processChunk (juce::AudioBuffer<float>& block, juce::int64 blockPosition, int offset);
    void processNormal (juce::AudioBuffer<float>& block);
    // offset: where the block starts inside the host's block at blockPosition.
    void processChop (juce::AudioBuffer<float>& block, juce::int64 blockPosition, int offset, double quarterNotes);
    void playThroughQueue (juce::AudioBuffer<float>& block, int numChannels, float factor);
    void jumpToLive (int numChannels);
    void resetChopState();
    bool guardAgainstNonFinite (juce::AudioBuffer<float>& block);
    void resetAfterNonFinite();
    void processReverbStage (juce::AudioBuffer<float>& block);
    void processReverbVariant (int type, juce::AudioBuffer<float>& block);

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
    EqualPowerFade forwardFade;
    std::atomic<int> forwardFadeRemaining { 0 };
    ReverbSwitchFade reverbSwitchFade;
    juce::AudioBuffer<float> reverbScratch;

    // Chop playback.
    ChopPlayback chop;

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
    std::atomic<int> playbackMode { Model::simplePlayback };
    std::atomic<bool> reversed { false };
    std::atomic<int> chopLengthId { 5 };
    std::atomic<float> chopSmoothMs { 6.0f };
    std::atomic<float> timeFactor { 0.0f };
    std::atomic<float> transposeSemitones { 0.0f };
    std::atomic<int> stretcherLatency { 0 };
    std::atomic<int> stretcherBlockLength { 0 };
    std::atomic<int> limiterLatency { 0 };

    juce::String debugLog;

    JUCE_DECLARE_NON_COPYABLE (RealtimeManager)
};
