/*
 * The plug-in's audio processor. boot builds the parameters, the realtime engine, the stop fade
 * and the level history. Each block, processBlock reads the host position and runs the engine
 * while the host plays and for a short fade after it stops, then pushes the block's levels. The
 * reported latency sits in one 64-bit atomic: the low 32 bits hold the latency and one further bit
 * marks play, so a report made on the message thread cannot overwrite what the audio thread set at
 * a play start. Chunks arriving off the message thread restore the parameters at once and queue
 * their bytes, tagged by a generation counter under stateLock, for the message thread, and a
 * shared link whose owner the destructor clears lets those posted calls outlive the processor.
 */
#include "PluginProcessor.h"
#include "DiagnosticsText.h"
#include "FloatParameterDefinition.h"
#include "PluginProcessorEditor.h"
#include "RealtimeManager.h"
#include "StateTree.h"

#include <cmath>
#include <limits>

const juce::String productName ("Marblequay Dunmoore");

//==============================================================================
PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    boot();
}

PluginProcessor::~PluginProcessor()
{
    {
        // Clearing the owner under the link's lock first means a lambda already posted through
        // callAsync finds no owner when it runs later, and one running now finishes before the
        // destructor goes on.
        const juce::ScopedLock sl (deferredRestoreLink->lock);
        deferredRestoreLink->owner = nullptr;
    }

    // Both timers stop before the state they touch is released.
    stopTimer();
    latencyWatch.stopTimer();

    {
        const juce::ScopedLock sl (stateLock);
        pendingState.reset();
        cachedInternalStateXml = {};
    }

    deferredRestoreLink.reset();
    levelHistory.reset();
    stopFade.reset();
    engine.reset();
}

void PluginProcessor::boot()
{
    // The link exists before anything can post through it. Runtime and model defaults are set
    // before the parameters, and the engine, which takes the whole processor, is built once the
    // parameters exist.
    deferredRestoreLink = std::make_shared<DeferredRestoreLink>();
    deferredRestoreLink->owner = this;

    resetRuntimeState();
    resetModelDefaults();
    createParameters();

    engine = std::make_unique<RealtimeManager> (*this);
    stopFade = std::make_unique<StopFade>();
    levelHistory = std::make_unique<LevelHistory> (742);

    // Until this store, processBlock returns straight after clearing the extra output channels.
    booted.store (true);

    // resetRuntimeState has just set this flag, so the one-shot tempo timer always starts here.
    if (initialTempoPending.load())
        startTimer (1000);

    latencyWatch.startTimer (latencyWatchIntervalMs);

    // booting lets refreshSerializedInternalState build the cache directly, even when the host
    // constructs the processor off the message thread, instead of posting the work.
    booting = true;
    refreshSerializedInternalState();
    booting = false;
}

void PluginProcessor::resetRuntimeState()
{
    booted.store (false);
    initialTempoPending.store (true);
    hostIsPlaying.store (false);
    hostTempoDiffers.store (true);
    numChannels.store (2);
    sampleRate.store (44100.0f);
    preparedBlockSize.store (512);
    currentBlockSize.store (512);
    maxBlockSize.store (512);
    hostSamplePosition.store (0.0);
    samplePositionFromHost.store (false);
    hasPpqPosition.store (false);
    ppqPosition.store (0.0);
    hasBarStartPpq.store (false);
    barStartPpq.store (0.0);
    hasBarCount.store (false);
    barCount.store (0.0);
    hasHostBpm.store (false);
    hostBpm.store (120.0);
    timeSigNumerator.store (4);
    timeSigDenominator.store (4);
    jumpDetected.store (false);
    lastJumpSamples.store (0.0);
    secondsBehindLive.store (0.0f);
    resultingTempo.store (120.0f);
    currentTempo.store (120.0f);
    adPanelVisible.store (false);
    copyrightDialogRequested.store (false);
    savePresetDialogRequested.store (false);
    tempoTargetDialogRequested.store (false);
    manualSpeedEditDialogRequested.store (false);
    manualPitchEditDialogRequested.store (false);
    manualChopSpeedEditDialogRequested.store (false);
    manualChopPitchEditDialogRequested.store (false);
    manualStretchEditDialogRequested.store (false);
    stateChangeCounter.store (0);
    transportStarted.store (false);
    catchUpRequested.store (false);
    // A zero latencyState means not playing, with a published latency of 0.
    latencyState.store (0);
    latencyReportQueued.store (false);
}

void PluginProcessor::resetModelDefaults()
{
    reverbModel.useReverb.store (false);
    reverbModel.reverbType.store (1);
    processingEffectsModel.disableGainReduction.store (false);
    processingEffectsModel.disableLimiter.store (false);
    keyModel.originalKey.store (0);
    originalTempoModel.originalTempo.store (120.0f);
    presetModel.isPresetDirty.store (false);
    presetModel.presetName = "Default Preset";
    playbackModeModel.playbackMode.store (Model::simplePlayback);
    reverseModel.isReversed.store (false);
    chopModel.chopLengthId.store (5);
    chopModel.chopSmoothMs.store (6.0f);
    spindownEngineModel.spindownEngine.store (1);
}

void PluginProcessor::createParameters()
{
    // Each parameter is created owned, its raw pointer kept for the processor and its handle, and
    // ownership then passed to addParameter. The order of these blocks is the order the host sees:
    // speed, pitch, spin down, stretch.
    auto speed = speedParameterDefinition.create();
    speedParameter = speed.get();
    speedHandle.parameter = speedParameter;
    addParameter (speed.release());

    auto pitch = pitchParameterDefinition.create();
    pitchParameter = pitch.get();
    pitchHandle.parameter = pitchParameter;
    addParameter (pitch.release());

    auto spindown = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "Spindown_isSpinningDown", 1 }, "Spin Down", false);
    spindownParameter = spindown.get();
    spindownHandle.parameter = spindownParameter;
    addParameter (spindown.release());

    auto stretch = stretchParameterDefinition.create();
    stretchParameter = stretch.get();
    stretchHandle.parameter = stretchParameter;
    addParameter (stretch.release());
}

//==============================================================================
const juce::String PluginProcessor::getName() const        { return productName; }
void PluginProcessor::releaseResources()                   {}
double PluginProcessor::getTailLengthSeconds() const       { return 9000.0; }
bool PluginProcessor::acceptsMidi() const                  { return false; }
bool PluginProcessor::producesMidi() const                 { return false; }
juce::AudioProcessorEditor* PluginProcessor::createEditor() { return new PluginProcessorEditor (*this); }
bool PluginProcessor::hasEditor() const                    { return true; }
int PluginProcessor::getNumPrograms()                      { return 1; }
int PluginProcessor::getCurrentProgram()                   { return 0; }
void PluginProcessor::setCurrentProgram (int)              {}
const juce::String PluginProcessor::getProgramName (int)   { return "Default"; }
void PluginProcessor::changeProgramName (int, const juce::String&) {}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A missing bus counts as disabled, so a layout without an output is refused. The output must
    // be mono or stereo and the input must match it, so mono in with stereo out is refused.
    const auto mainOut = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.getMainOutputChannelSet();
    const auto mainIn = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.getMainInputChannelSet();

    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;

    return mainIn == mainOut;
}

//==============================================================================
void PluginProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    const float rate = (float) newSampleRate;
    sampleRate.store (rate);
    preparedBlockSize.store (maximumExpectedSamplesPerBlock);
    // maxBlockSize restarts at the prepared size; processBlock raises it whenever a larger block
    // arrives.
    maxBlockSize.store (maximumExpectedSamplesPerBlock);
    numChannels.store (juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()));

    engine->update();

    // The fade lasts 20 ms, truncated to whole samples: 44100 Hz gives 882 and 48000 Hz gives 960.
    const float fadeProduct = rate * 0.02f;
    stopFade->length = (int) fadeProduct;

    // A block length of 0 makes the next block's expected start equal to this position.
    captureHostPosition (0);
    updateReportedLatency();
}

int PluginProcessor::computeLatency() const
{
    // From the settings, not from the stretcher: an edit made while stopped must be reported
    // before the audio thread has applied it.
    return engine->computeLatencyForSettings();
}

namespace
{
static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the audio thread must not wait on the latency state");

// Keeps only the play bit of state and puts the latency, with negative values clamped to 0, in the
// low 32 bits; a playing state with latency 512 becomes the play bit plus 512.
std::uint64_t withLatency (std::uint64_t state, int latency) noexcept
{
    return (state & PluginProcessor::latencyPlayingBit) | (std::uint32_t) juce::jmax (0, latency);
}

int latencyIn (std::uint64_t state) noexcept
{
    return (int) (std::uint32_t) state;
}
} // namespace

int PluginProcessor::getReportedLatency() const noexcept
{
    return latencyIn (latencyState.load());
}

void PluginProcessor::updateReportedLatency()
{
    // Not during processBlock: no play start to race with.
    const int latency = computeLatency();
    auto state = latencyState.load();

    // The loop replaces the latency while keeping whatever play bit the audio thread sets in
    // between, then tells the host the value now published.
    while (! latencyState.compare_exchange_weak (state, withLatency (state, latency)))
    {
    }

    reportPublishedLatency();
}

// Runs at the stop on the audio thread, and storing with 0 clears the play bit. exchange lets only
// the first stop since the last report push one, and a failed push clears the flag so a later stop
// can queue again.
void PluginProcessor::publishLatencyFromAudioThread()
{
    // At the stop; only the audio thread changes the state while it shows play.
    latencyState.store (withLatency (0, computeLatency()));

    // Telling the host takes a lock and posts a message: that happens on the message thread, at
    // the engine queue's next drain. One queued report at a time reads the newest value.
    if (! latencyReportQueued.exchange (true))
        if (! engine->getMessageThreadQueue().push ([this] { reportPublishedLatency(); }))
            latencyReportQueued.store (false);
}

void PluginProcessor::reportPublishedLatency()
{
    // The flag is cleared before the read, so a stop that publishes after it queues a fresh report
    // instead of being lost.
    latencyReportQueued.store (false);
    setLatencySamples (getReportedLatency());
}

void PluginProcessor::reportLatencyWhileStopped()
{
    publishLatencyWhileStopped (checkLatencyWhileStopped());
}

PluginProcessor::StoppedLatencyCheck PluginProcessor::checkLatencyWhileStopped() const
{
    StoppedLatencyCheck check;
    check.seen = latencyState.load();

    // During play the report waits for the stop (captureHostPosition).
    if ((check.seen & latencyPlayingBit) != 0)
        return check;

    check.latency = computeLatency();
    // A report is needed when the latency from the settings differs from the published one or from
    // what the host was last told: published 256, host 256 and settings 512 give needed.
    check.needed = check.latency != latencyIn (check.seen) || check.latency != getLatencySamples();
    return check;
}

bool PluginProcessor::publishLatencyWhileStopped (const StoppedLatencyCheck& check)
{
    if (! check.needed)
        return false;

    // Fails if the audio thread has started play since the check: the engine then keeps the
    // latency it plays with, and the new one is published at the stop.
    auto expected = check.seen;

    // The exchange expects exactly the state seen at the check, so a play start or an audio-thread
    // publish in between makes it fail; the host is told only after it succeeds.
    if (! latencyState.compare_exchange_strong (expected, withLatency (check.seen, check.latency)))
        return false;

    setLatencySamples (check.latency);
    return true;
}

juce::String PluginProcessor::getDebugInfoText()
{
    return makeDebugInfoText (*this);
}

juce::String PluginProcessor::getFormatName() const
{
    switch (wrapperType)
    {
        case wrapperType_VST:        return "VST";
        case wrapperType_VST3:       return "VST3";
        case wrapperType_AudioUnit:  return "AU";
        case wrapperType_AAX:        return "AAX";
        case wrapperType_Standalone: return "Standalone";
        // These wrapper types all report as unknown.
        case wrapperType_Undefined:
        case wrapperType_AudioUnitv3:
        case wrapperType_Unity:
        case wrapperType_LV2:
        default:                     return "Unknown Format";
    }
}

float PluginProcessor::computeResultingTempo() const
{
    const float tempo = originalTempoModel.originalTempo.load();

    if (playbackModeModel.playbackMode.load() == Model::stretchPlayback)
        return tempo * stretchParameter->get();

    // Speed is in semitones: with an original tempo of 120, a speed of 12 gives 240 and -12 gives
    // 60. In stretch mode the stretch value multiplies the tempo instead.
    const float speed = speedParameter->get();
    return tempo * std::pow (2.0f, speed / 12.0f);
}

void PluginProcessor::timerCallback()
{
    // One shot: the timer is stopped before anything else.
    stopTimer();

    // A project's restored tempo outranks the host's tempo at start-up.
    if (hostTempoReceived.load() && ! hostStateRestored.load())
    {
        originalTempoModel.originalTempo.store (hostTempo.load());
        // hostTempo is read again, so this is false unless the audio thread stored a new tempo
        // between the two loads.
        hostTempoDiffers.store (hostTempo.load() != originalTempoModel.originalTempo.load());
    }

    refreshSerializedInternalState();
    initialTempoPending.store (false);
}

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> PluginProcessor::queryHostPosition() const
{
    if (auto* head = getPlayHead())
        return head->getPosition();

    return {};
}

void PluginProcessor::captureHostPosition (int numSamples)
{
    captureHostPosition (numSamples, queryHostPosition());
}

namespace
{
// Sum of two sample positions, held at the int64 limits instead of overflowing (host
// positions may come from anywhere in the range).
juce::int64 clampedSum (juce::int64 a, juce::int64 b) noexcept
{
    constexpr auto highest = std::numeric_limits<juce::int64>::max();
    constexpr auto lowest = std::numeric_limits<juce::int64>::min();

    // With a = max - 2 and b = 5 the sum holds at max; the tests are arranged so that no
    // intermediate value overflows.
    if (b > 0 && a > highest - b)
        return highest;

    if (b < 0 && a < lowest - b)
        return lowest;

    return a + b;
}
} // namespace

void PluginProcessor::captureHostPosition (int numSamples, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    // Cleared on every call, so a jump shows only for the block that saw it. Without a position,
    // the other fields and lastPosition stay as they were.
    jumpDetected.store (false);

    if (! position.hasValue())
        return;

    const bool playing = position->getIsPlaying();
    const bool wasPlaying = hostIsPlaying.load();
    // Where this block starts if it follows the previous one without a gap.
    const juce::int64 expected = clampedSum (lastPosition, lastBlockLength);

    juce::int64 pos = 0;
    bool fromHost = false;

    if (const auto samples = position->getTimeInSamples())
    {
        pos = *samples;
        fromHost = true;
    }
    else
    {
        // Without a sample time, the position advances by the last block only while play
        // continues; otherwise it stays where it was.
        pos = (playing && wasPlaying) ? expected : lastPosition;
    }

    hostSamplePosition.store ((double) pos);
    samplePositionFromHost.store (fromHost);

    // The jump is pos minus expected. Negating the int64 minimum would overflow, so that case adds
    // the maximum instead. Expected 1024 and pos 1030 give 6, which counts as a jump below.
    const auto jump = clampedSum (pos, expected == std::numeric_limits<juce::int64>::min() ? std::numeric_limits<juce::int64>::max()
                                                                                           : -expected);

    // Only host-given positions during continued play count, and up to 4 samples either way is
    // tolerated.
    if (fromHost && playing && wasPlaying && (jump > 4 || jump < -4))
    {
        jumpDetected.store (true);
        lastJumpSamples.store ((double) jump);
    }

    if (const auto ppq = position->getPpqPosition())
    {
        hasPpqPosition.store (true);
        ppqPosition.store (*ppq);
    }
    else
    {
        hasPpqPosition.store (false);
    }

    if (const auto barStart = position->getPpqPositionOfLastBarStart())
    {
        hasBarStartPpq.store (true);
        barStartPpq.store (*barStart);
    }
    else
    {
        hasBarStartPpq.store (false);
    }

    if (const auto bars = position->getBarCount())
    {
        hasBarCount.store (true);
        const auto count = wrapperType == wrapperType_AAX ? *bars - 1 : *bars;
        barCount.store ((double) count);
    }
    else
    {
        hasBarCount.store (false);
    }

    const auto bpm = position->getBpm();

    // Only a finite, positive tempo counts; otherwise hostBpm keeps its last value behind a
    // cleared flag.
    if (bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
    {
        hasHostBpm.store (true);
        hostBpm.store (*bpm);
    }
    else
    {
        hasHostBpm.store (false);
    }

    const auto timeSig = position->getTimeSignature();

    // A missing or non-positive time signature reads as 4/4.
    if (timeSig.hasValue() && timeSig->numerator > 0 && timeSig->denominator > 0)
    {
        timeSigNumerator.store (timeSig->numerator);
        timeSigDenominator.store (timeSig->denominator);
    }
    else
    {
        timeSigNumerator.store (4);
        timeSigDenominator.store (4);
    }

    // A play start sets the play bit; the stop publishes the latency from the settings and clears
    // it.
    if (playing && ! wasPlaying)
    {
        // From here on a report made while stopped can no longer publish (until the stop).
        latencyState.fetch_or (latencyPlayingBit);
        transportStarted.store (true);
    }
    else if (! playing && wasPlaying)
        publishLatencyFromAudioThread();

    // These two give the next call its expected position.
    lastPosition = pos;
    lastBlockLength = numSamples;
    hostIsPlaying.store (playing);
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const auto position = queryHostPosition();
    captureHostPosition (numSamples, position);
    // The position is queried once and shared by both readers, so they see the same host state.
    adoptHostTempo (position);

    hostTempoDiffers.store (hostTempo.load() != originalTempoModel.originalTempo.load());

    // The stored rate follows the host's whenever they differ by more than 0.01 Hz.
    if (std::abs ((double) sampleRate.load() - getSampleRate()) > 0.01)
        sampleRate.store ((float) getSampleRate());

    const bool playing = hostIsPlaying.load();
    // previousPlaying is updated before the early return below, so a play change seen on an empty
    // or pre-boot block does not reach the fade reset.
    const bool changed = playing != previousPlaying.load();
    previousPlaying.store (playing);

    // Outputs without a matching input are cleared before anything else.
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        if (ch < buffer.getNumChannels())
            buffer.clear (ch, 0, numSamples);

    // Returning here leaves the block as it came in, apart from those cleared channels.
    if (numSamples == 0 || buffer.getNumChannels() == 0 || ! booted.load())
        return;

    if (numChannels.load() != buffer.getNumChannels())
        numChannels.store (buffer.getNumChannels());

    if (currentBlockSize.load() != numSamples)
        currentBlockSize.store (numSamples);

    if (numSamples > maxBlockSize.load())
        maxBlockSize.store (numSamples);

    engine->update();

    const int channels = juce::jmin (buffer.getNumChannels(), StopFade::maxChannels);

    // A play start sets every channel's countdown to 0; a stop sets each to the full fade length.
    if (changed)
        for (auto& r : stopFade->remaining)
            r = playing ? 0 : stopFade->length;

    if (playing)
    {
        engine->process (buffer);
    }
    else
    {
        // Once every used channel's countdown has run out, the engine is not run and the block
        // passes as it came in.
        bool anyRemaining = false;

        for (int ch = 0; ch < channels; ++ch)
            anyRemaining = anyRemaining || stopFade->remaining[ch] > 0;

        if (anyRemaining)
        {
            engine->process (buffer);
            applyStopFade (buffer);
        }
    }

    // Levels are pushed for each block that got past the early return, playing or not.
    levelHistory->push (buffer);
}

void PluginProcessor::adoptHostTempo (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    if (! position.hasValue())
        return;

    if (const auto bpm = position->getBpm())
    {
        // Converting to float can turn a very large double into infinity, which the test below
        // then refuses.
        const float tempo = (float) *bpm;

        // A tempo that is not finite (also in single precision) counts as absent.
        if (std::isfinite (tempo) && tempo > 0.0f)
        {
            hostTempo.store (tempo);
            hostTempoReceived.store (true);
        }
    }
}

// A linear ramp carried across blocks per channel: with length 882 the first sample keeps gain
// 882/882, the next 881/882, and after 882 samples every sample is zero. A zero length never
// divides, as the countdown starts at that length. Channels past maxChannels are left alone.
void PluginProcessor::applyStopFade (juce::AudioBuffer<float>& buffer)
{
    const int channels = juce::jmin (buffer.getNumChannels(), StopFade::maxChannels);
    const int numSamples = buffer.getNumSamples();
    const float length = (float) stopFade->length;

    for (int ch = 0; ch < channels; ++ch)
    {
        // Writing through the non-const pointer marks the buffer as not clear.
        float* data = buffer.getWritePointer (ch);
        int& remaining = stopFade->remaining[ch];

        for (int i = 0; i < numSamples; ++i)
        {
            if (remaining >= 1)
            {
                data[i] *= (float) remaining / length;
                --remaining;
            }
            else
            {
                data[i] = 0.0f;
            }
        }
    }
}

//==============================================================================
namespace
{
bool isOnMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

// Whether a chunk's XML is a state that applyStateTree applies (both halves present).
bool holdsWholeState (const juce::XmlElement* xml)
{
    return xml != nullptr && xml->hasTagName (StateIds::pluginState.toString())
        && xml->getChildByName (StateIds::parameterState.toString()) != nullptr
        && xml->getChildByName (StateIds::internalState.toString()) != nullptr;
}
} // namespace

juce::ValueTree PluginProcessor::createStateTree()
{
    return makeStateTreeWith (makeInternalState (*this));
}

// The live parameters (read atomically, so on any thread) with the given internal state.
juce::ValueTree PluginProcessor::makeStateTreeWith (const juce::ValueTree& internal)
{
    juce::ValueTree root (StateIds::pluginState);
    // The root carries version 1 and the two halves as named children.
    root.setProperty (StateIds::version, 1, nullptr);
    root.appendChild (makeParameterState (*this), nullptr);
    root.appendChild (internal, nullptr);
    return root;
}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryBlock pending;
    juce::String pendingParameters;

    {
        const juce::ScopedLock sl (stateLock);
        // Both are copied under the lock so the comparisons below work on a consistent pair.
        pending = pendingState;
        pendingParameters = pendingParameterText;
    }

    // Bytes handed in off the message thread come back verbatim until they are applied, unless
    // the host has changed a parameter since: then with the parameters as they are now.
    if (! pending.isEmpty())
    {
        // The parameter text captured when the bytes arrived equals the live text only if no
        // parameter has changed since.
        if (liveParameterText() == pendingParameters)
        {
            destData = pending;
            return;
        }

        if (getPendingStateWithLiveParameters (pending, destData))
            return;
    }

    if (! isOnMessageThread())
    {
        // Off the message thread the model itself is not read: the cached internal XML is combined
        // with the live parameters. destData is left as it was when there is no cache.
        getStateFromCache (destData);
        return;
    }

    if (const auto xml = createStateTree().createXml())
        copyXmlToBinary (*xml, destData);

    // Each save on the message thread also renews the cache used by off-thread saves.
    refreshSerializedInternalState();
}

juce::String PluginProcessor::liveParameterText()
{
    // Single line without a header, so equal parameter states give identical text.
    if (const auto xml = makeParameterState (*this).createXml())
        return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    return {};
}

bool PluginProcessor::getPendingStateWithLiveParameters (const juce::MemoryBlock& pending, juce::MemoryBlock& destData)
{
    // A chunk that restores nothing leaves the current state, which the caller then saves.
    const auto xml = readStateChunkXml (pending.getData(), (int) pending.getSize());

    if (! holdsWholeState (xml.get()))
        return false;

    const auto internal = juce::ValueTree::fromXml (*xml).getChildWithName (StateIds::internalState);

    if (! internal.isValid())
        return false;

    // The internal half is copied because the parsed tree still owns it, and a ValueTree child
    // cannot be appended while it has a parent.
    const auto rootXml = makeStateTreeWith (internal.createCopy()).createXml();

    if (rootXml == nullptr)
        return false;

    copyXmlToBinary (*rootXml, destData);
    return true;
}

void PluginProcessor::getStateFromCache (juce::MemoryBlock& destData)
{
    juce::String text;

    {
        const juce::ScopedLock sl (stateLock);
        text = cachedInternalStateXml;
    }

    if (text.isEmpty())
        return;

    const auto xml = juce::parseXML (text);

    if (xml == nullptr)
        return;

    const auto internal = juce::ValueTree::fromXml (*xml);

    if (! internal.isValid())
        return;

    if (const auto rootXml = makeStateTreeWith (internal).createXml())
        copyXmlToBinary (*rootXml, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A null pointer or a negative size is read as an empty chunk.
    if (data == nullptr || sizeInBytes < 0)
        sizeInBytes = 0;

    if (isOnMessageThread())
    {
        {
            // On the message thread, any queued chunk is dropped and the generation advanced; the
            // chunk is then applied at once, parameters and model together.
            const juce::ScopedLock sl (stateLock);
            pendingState.reset();
            pendingParameterText.clear();
            ++pendingGeneration;
        }

        const auto xml = readStateChunkXml (data, sizeInBytes);

        // Only a chunk with both halves marks the state as restored, which keeps timerCallback
        // from replacing the tempo with the host's.
        if (holdsWholeState (xml.get()))
            hostStateRestored.store (true);

        applyStateFromXml (xml.get());
        return;
    }

    // Off the message thread: the parameters are restored now, the model later on the message thread.
    if (const auto xml = readStateChunkXml (data, sizeInBytes))
    {
        if (holdsWholeState (xml.get()))
            hostStateRestored.store (true);

        const auto tree = juce::ValueTree::fromXml (*xml);

        if (tree.hasType (StateIds::pluginState))
        {
            const auto parameters = tree.getChildWithName (StateIds::parameterState);

            if (parameters.isValid())
                applyParameterState (*this, parameters);
        }
    }

    juce::int64 generation = 0;
    const auto parametersNow = liveParameterText();

    {
        const juce::ScopedLock sl (stateLock);

        // An empty chunk clears the queue rather than storing nothing. The live parameter text is
        // stored beside the bytes for getStateInformation to compare.
        if (sizeInBytes > 0)
            pendingState.replaceAll (data, (size_t) sizeInBytes);
        else
            pendingState.reset();

        pendingParameterText = parametersNow;

        // generation is the value before this call's increment, so pendingGeneration == generation
        // + 1 later means no newer call has replaced these bytes.
        generation = pendingGeneration;
        pendingGeneration = generation + 1;
    }

    const auto link = deferredRestoreLink;
    // The lambda holds the shared link, not the processor, so it can run after destruction and
    // then does nothing.
    const bool posted = juce::MessageManager::callAsync ([link]
    {
        const juce::ScopedLock linkLock (link->lock);

        if (auto* owner = link->owner)
            owner->applyPendingState();
    });

    if (! posted)
    {
        const juce::ScopedLock sl (stateLock);

        // With no callback to apply them, the bytes are dropped unless a newer call has already
        // advanced the generation. If this call advanced 7 to 8, a count of 8 resets; a count of 9
        // means another call owns the queue.
        if (pendingGeneration == generation + 1)
            pendingState.reset();
    }
}

void PluginProcessor::applyPendingState()
{
    juce::MemoryBlock bytes;
    juce::int64 generation = 0;

    {
        const juce::ScopedLock sl (stateLock);

        if (pendingState.isEmpty())
            return;

        bytes = pendingState;
        // Bytes and generation are copied together so the check at the end knows whether they were
        // replaced meanwhile.
        generation = pendingGeneration;
    }

    // The chunk's parameters were restored when it arrived: restoring them again here would undo
    // any change the host has made to them since.
    if (const auto xml = readStateChunkXml (bytes.getData(), (int) bytes.getSize()))
    {
        auto tree = juce::ValueTree::fromXml (*xml);
        auto parameters = tree.getChildWithName (StateIds::parameterState);

        // The emptied parameter half is kept so the tree still passes applyStateTree's both-halves
        // check.
        if (parameters.isValid())
            parameters.removeAllChildren (nullptr);

        if (tree.isValid())
            applyStateTree (tree);
    }

    const juce::ScopedLock sl (stateLock);

    // A chunk queued while this one was being applied advanced the generation, and it stays for
    // its own callback.
    if (pendingGeneration == generation)
        pendingState.reset();
}

void PluginProcessor::applyStateFromXml (const juce::XmlElement* xml)
{
    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);

    if (tree.isValid())
        applyStateTree (tree);
}

void PluginProcessor::applyStateTree (const juce::ValueTree& tree)
{
    // An invalid tree skips the apply but still refreshes the cache, notifies the host and counts
    // a change; only a valid tree of the wrong shape returns silently.
    if (tree.isValid())
    {
        // Anything but a state tree with both halves changes nothing and notifies nobody.
        if (! tree.hasType (StateIds::pluginState))
            return;

        const auto parameters = tree.getChildWithName (StateIds::parameterState);
        const auto internal = tree.getChildWithName (StateIds::internalState);

        if (! parameters.isValid() || ! internal.isValid())
            return;

        applyParameterState (*this, parameters);
        applyInternalState (*this, internal);
    }

    refreshSerializedInternalState();
    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true).withNonParameterStateChanged (true));
    hostTempoDiffers.store (hostTempo.load() != originalTempoModel.originalTempo.load());
    // The counter rises by one for each state applied.
    stateChangeCounter.store (stateChangeCounter.load() + 1);
}

void PluginProcessor::applyPresetState (const juce::ValueTree& presetTree)
{
    // Working on a copy leaves the caller's preset tree as it was. The lookup runs again after
    // each removal, so every spin-down child is removed.
    auto copy = presetTree.createCopy();
    auto parameters = copy.getChildWithName (StateIds::parameterState);

    // Loading a preset never touches the spin-down parameter, however many such children it holds.
    if (parameters.isValid())
        for (auto spindown = parameters.getChildWithName (StateIds::spindownTree); spindown.isValid();
             spindown = parameters.getChildWithName (StateIds::spindownTree))
            parameters.removeChild (spindown, nullptr);

    applyStateTree (copy);
}

void PluginProcessor::refreshSerializedInternalState()
{
    // Off the message thread, except during boot, the refresh reposts itself through the link and
    // returns; the cache is built only on the message thread or in boot.
    if (! booting && ! isOnMessageThread())
    {
        const auto link = deferredRestoreLink;
        juce::MessageManager::callAsync ([link]
        {
            const juce::ScopedLock linkLock (link->lock);

            if (auto* owner = link->owner)
                owner->refreshSerializedInternalState();
        });
        return;
    }

    juce::String text;

    if (const auto xml = makeInternalState (*this).createXml())
        text = xml->toString();

    const juce::ScopedLock sl (stateLock);
    // The text is swapped in under stateLock, which getStateFromCache takes to read it.
    cachedInternalStateXml = text;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host's entry point; the caller owns the new processor.
    return new PluginProcessor();
}
