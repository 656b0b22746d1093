#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <cstdint>
#include <memory>

#include "LevelHistory.h"
#include "Model.h"
#include "ParameterHandle.h"
#include "SettingsManager.h"
#include "StopFade.h"

class RealtimeManager;

// Product name reported to hosts and used for the settings file.
extern const juce::String productName;

class PluginProcessor : public juce::AudioProcessor,
                        private juce::Timer
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Asks the play head for the position once and takes the snapshot of it.
    void captureHostPosition (int numSamples);

    // Publishes the latency of the current settings and reports it to the host at once. For
    // prepareToPlay, while no block runs; the audio thread publishes through
    // publishLatencyFromAudioThread, the message thread through reportLatencyWhileStopped.
    void updateReportedLatency();

    // Message thread: reports the latency of the current settings if the transport is stopped;
    // during play the report waits for the stop. The timer runs it every tick.
    void reportLatencyWhileStopped();

    // Its two steps: the check reads the published latency with the transport state, the publish
    // stores the new latency only if neither has changed since (a play start in between cancels
    // it) and then tells the host. Returns whether it published.
    struct StoppedLatencyCheck
    {
        std::uint64_t seen = 0;
        int latency = 0;
        bool needed = false;
    };

    StoppedLatencyCheck checkLatencyWhileStopped() const;
    bool publishLatencyWhileStopped (const StoppedLatencyCheck& check);

    // The latency last published for the host, which the engine's chop timing follows.
    int getReportedLatency() const noexcept;

    float computeResultingTempo() const;

    // Support text for the clipboard (message thread), and the plug-in format's short name.
    juce::String getDebugInfoText();
    juce::String getFormatName() const;

    //==============================================================================
    // Shared fields: every value that crosses threads lives here.
    std::atomic<bool> booted { false };
    std::atomic<bool> initialTempoPending { false };
    // A host restored a whole state: the start-up timer then keeps the restored tempo.
    std::atomic<bool> hostStateRestored { false };
    std::atomic<bool> hostIsPlaying { false };
    std::atomic<bool> hostTempoDiffers { false };
    std::atomic<int> numChannels { 0 };
    std::atomic<float> sampleRate { 0.0f };
    std::atomic<int> preparedBlockSize { 0 };
    std::atomic<int> currentBlockSize { 0 };
    std::atomic<int> maxBlockSize { 0 };
    std::atomic<double> hostSamplePosition { 0.0 };
    std::atomic<bool> samplePositionFromHost { false };
    std::atomic<bool> hasPpqPosition { false };
    std::atomic<double> ppqPosition { 0.0 };
    std::atomic<bool> hasBarStartPpq { false };
    std::atomic<double> barStartPpq { 0.0 };
    std::atomic<bool> hasBarCount { false };
    std::atomic<double> barCount { 0.0 };
    std::atomic<bool> hasHostBpm { false };
    std::atomic<double> hostBpm { 0.0 };
    std::atomic<int> timeSigNumerator { 0 };
    std::atomic<int> timeSigDenominator { 0 };
    std::atomic<bool> jumpDetected { false };
    std::atomic<double> lastJumpSamples { 0.0 };
    std::atomic<float> secondsBehindLive { 0.0f };
    std::atomic<float> resultingTempo { 0.0f };
    std::atomic<float> currentTempo { 0.0f };
    std::atomic<bool> adPanelVisible { false };
    std::atomic<bool> copyrightDialogRequested { false };
    std::atomic<bool> savePresetDialogRequested { false };
    std::atomic<bool> tempoTargetDialogRequested { false };
    std::atomic<bool> manualSpeedEditDialogRequested { false };
    std::atomic<bool> manualPitchEditDialogRequested { false };
    std::atomic<bool> manualChopSpeedEditDialogRequested { false };
    std::atomic<bool> manualChopPitchEditDialogRequested { false };
    std::atomic<bool> manualStretchEditDialogRequested { false };
    std::atomic<int> stateChangeCounter { 0 };
    std::atomic<bool> transportStarted { false };
    std::atomic<bool> catchUpRequested { false };
    // The latency last published for the host (low 32 bits) and whether the transport plays
    // (latencyPlayingBit), in one word: the audio thread's play start and a report made while
    // stopped act on it with one atomic step each, so a report lands wholly before a play or not.
    std::atomic<std::uint64_t> latencyState { 0 };
    static constexpr std::uint64_t latencyPlayingBit = std::uint64_t { 1 } << 32;
    std::atomic<bool> latencyReportQueued { false };

    ParameterHandle speedHandle, pitchHandle, spindownHandle, stretchHandle;

    // The same four parameters with their own types, so that reading a value needs no cast.
    juce::AudioParameterFloat* speedParameter = nullptr;
    juce::AudioParameterFloat* pitchParameter = nullptr;
    juce::AudioParameterBool* spindownParameter = nullptr;
    juce::AudioParameterFloat* stretchParameter = nullptr;

    Model::Reverb reverbModel;
    Model::ProcessingEffects processingEffectsModel;
    Model::Key keyModel;
    Model::OriginalTempo originalTempoModel;
    Model::Preset presetModel;
    Model::PlaybackMode playbackModeModel;
    Model::Reverse reverseModel;
    Model::Chop chopModel;
    Model::SpindownEngine spindownEngineModel;

    SettingsManager settingsManager;
    std::unique_ptr<RealtimeManager> engine;
    std::unique_ptr<StopFade> stopFade;
    std::unique_ptr<LevelHistory> levelHistory;

    juce::int64 lastPosition = 0;
    int lastBlockLength = 0;

    std::atomic<float> hostTempo { 120.0f };
    std::atomic<bool> hostTempoReceived { false };
    std::atomic<bool> previousPlaying { false };

    // Lets a restore queued on the message thread find out whether its processor still exists.
    struct DeferredRestoreLink
    {
        juce::CriticalSection lock;
        PluginProcessor* owner = nullptr;
    };

    std::shared_ptr<DeferredRestoreLink> deferredRestoreLink;
    juce::CriticalSection stateLock;
    juce::String cachedInternalStateXml;
    juce::MemoryBlock pendingState;
    juce::String pendingParameterText; // the parameters as pendingState left them
    juce::int64 pendingGeneration = 0;
    bool booting = false;

    //==============================================================================
    // State save and restore. getStateInformation, setStateInformation and
    // refreshSerializedInternalState may be called on any thread; the others only
    // on the message thread (getStateFromCache on any).
    void refreshSerializedInternalState();
    void getStateFromCache (juce::MemoryBlock& destData);
    juce::ValueTree createStateTree();
    void applyStateTree (const juce::ValueTree& tree);
    void applyStateFromXml (const juce::XmlElement* xml);
    void applyPresetState (const juce::ValueTree& presetTree);

private:
    void boot();
    void resetRuntimeState();
    void resetModelDefaults();
    void createParameters();
    void timerCallback() override;
    void applyStopFade (juce::AudioBuffer<float>& buffer);
    int computeLatency() const;
    void publishLatencyFromAudioThread();
    void reportPublishedLatency();
    juce::Optional<juce::AudioPlayHead::PositionInfo> queryHostPosition() const;
    void captureHostPosition (int numSamples, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    void adoptHostTempo (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    void applyPendingState();
    juce::String liveParameterText();
    juce::ValueTree makeStateTreeWith (const juce::ValueTree& internal);
    bool getPendingStateWithLiveParameters (const juce::MemoryBlock& pending, juce::MemoryBlock& destData);

    // While the transport is stopped, an edit from anywhere (editor, host, restored state) is
    // reported at the next tick; the audio thread may not run until the next play.
    struct LatencyWatch : public juce::Timer
    {
        explicit LatencyWatch (PluginProcessor& p) : owner (p) {}
        void timerCallback() override { owner.reportLatencyWhileStopped(); }
        PluginProcessor& owner;
    };

    static constexpr int latencyWatchIntervalMs = 50;
    LatencyWatch latencyWatch { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
