/*
 * Runs the playback engine on two paths: update() rebuilds or adjusts the engine from a snapshot
 * of the processor's parameters and models, and process() runs each audio block through it.
 * update() takes one snapshot, compares it with the values stored last time into a Changes record,
 * and then hands both to each stage in a fixed order: jump, ratios, stretcher, spin-down, queue,
 * reverbs, limiter, chop. The stored atomics are shared with process() and the getters, which read
 * them rather than the processor's parameters. A block goes through input gain, then normal or
 * chop playback through the stretcher and output queue, then spin-down, a non-finite guard, the
 * reverb stage with its switch crossfade, and the limiter.
 */
#include "RealtimeManager.h"
#include "BlockChecks.h"
#include "LookaheadLimiter.h"
#include "ParallelReverb.h"
#include "PluginProcessor.h"
#include "SerialReverb.h"
#include "StftSpindown.h"
#include "TimeStretcher.h"
#include "VarispeedSpindown.h"

#include <cmath>
#include <cstring>

// 10^-0.075 is about 0.841, a fixed cut of 1.5 dB applied to every chunk unless the gain stage is
// switched off.
const float RealtimeManager::inputGain = std::pow (10.0f, -0.075f);

namespace
{
// Returns the fallback both when the parameter does not exist and when its value is NaN or
// infinite, so no stage is built from a non-finite setting.
float plainValue (const juce::AudioParameterFloat* parameter, float fallback) noexcept
{
    if (parameter == nullptr)
        return fallback;

    const float value = parameter->get();
    return std::isfinite (value) ? value : fallback;
}

// Nearest integer, ties to even (the default floating-point rounding mode).
int roundHalfEven (float value) noexcept
{
    return (int) std::nearbyint (value);
}

// Queue size in samples for the given minutes, scaled by 2^(-maxSlowSemitone/12). The rate is
// truncated to a whole number first. For example, 1 minute at 48000 Hz with a factor of 2 gives
// 48000 * 60 * 2 = 5,760,000. A negative or oversized result is clamped to 0 or INT_MAX.
int queueCapacity (int minutes, float rate) noexcept
{
    const double samples = (double) minutes * (double) (juce::int64) rate * 60.0
                           * std::pow (2.0, -(double) RealtimeManager::maxSlowSemitone / 12.0);
    return (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), std::trunc (samples));
}

// Storage kept ready ahead of the queue's write position: two seconds of the fastest fill. A block
// writes at most the slowest time factor (2) times its length and reads its length, and played
// segments are reused first, so the lead lasts at least four seconds of audio.
int queueLead (float rate) noexcept
{
    // With a factor of 2 at 48000 Hz the fill is 96000 samples per second, so the lead is 192000.
    const double fastestFill = (double) (juce::int64) rate * std::pow (2.0, -(double) RealtimeManager::maxSlowSemitone / 12.0);
    return (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), std::ceil (2.0 * fastestFill));
}
} // namespace

//==============================================================================
RealtimeManager::RealtimeManager (PluginProcessor& owner)
    : processor (owner)
{
    // The drainer ticks every 16 ms and the provisioner starts here, so both run for the manager's
    // whole life.
    drainer.startTimer (16);
    provisioner.start();
}

// Teardown runs in this order so that no drainer tick or provisioner work can reach an engine part
// while it is being released. The queue is discarded last, after everything that could still feed
// it has gone.
RealtimeManager::~RealtimeManager()
{
    drainer.stopTimer();
    provisioner.stop();

    stretcher.reset();
    limiter.reset();
    serialReverb.reset();
    parallelReverb.reset();
    varispeed.reset();
    stft.reset();
    stretcherOutput.setSize (0, 0);
    forwardFade.setSize (0, 0);
    chop.prepare (0, 0);
    reverbScratch.setSize (0, 0);

    queue.discard();
}

//==============================================================================
void RealtimeManager::update()
{
    // Whatever markAudioThread returns is handed back to restoreMark once every stage has run, and
    // the same pairing appears in process().
    const auto previousMark = queue.markAudioThread();

    // The order of stages matters. updateRatios fills the time factor and transpose that later
    // stages read. updateSpindown creates stft before updateQueue uses it. updateStretcher and
    // updateLimiter publish the block length and latency that updateChop reads.
    const auto s = takeSnapshot();
    auto c = compareAndStore (s);
    decideJump (s, c);
    updateRatios (s, c);
    updateStretcher (s, c);
    updateSpindown (s, c);
    updateQueue (s, c);
    updateReverbs (s, c);
    updateLimiter (s, c);
    updateChop (s, c);

    // rebuildPending is cleared only after every stage has built its part, so the getters return
    // neutral values until the first build is complete.
    if (c.firstBuild)
        rebuildPending.store (false);

    queue.restoreMark (previousMark);
}

RealtimeManager::Snapshot RealtimeManager::takeSnapshot() noexcept
{
    Snapshot s;
    // exchange(false) consumes these one-shot requests, so each transport start or catch-up is
    // acted on by exactly one update.
    s.transportStarted = processor.transportStarted.exchange (false);
    s.catchUp = processor.catchUpRequested.exchange (false);
    s.speed = plainValue (processor.speedParameter, 0.0f);
    s.pitch = plainValue (processor.pitchParameter, 0.0f);
    s.stretch = plainValue (processor.stretchParameter, 1.0f);
    s.rate = processor.sampleRate.load();
    s.channels = processor.numChannels.load();
    // Larger blocks are played in chunks of this size (process), so the buffers follow only
    // prepareToPlay.
    const int prepared = processor.preparedBlockSize.load();
    s.maxBlock = prepared > 0 ? prepared : processor.maxBlockSize.load();
    s.reverbOn = processor.reverbModel.useReverb.load();
    s.reverbType = processor.reverbModel.reverbType.load();
    s.gainOff = processor.processingEffectsModel.disableGainReduction.load();
    s.limiterOff = processor.processingEffectsModel.disableLimiter.load();
    // A missing spin-down parameter counts as off. Any engine id other than 1 selects engine 0.
    s.spinOn = processor.spindownParameter != nullptr && processor.spindownParameter->get();
    s.wantedSpindownEngine = processor.spindownEngineModel.spindownEngine.load() == 1 ? 1 : 0;
    s.mode = processor.playbackModeModel.playbackMode.load();
    s.reversed = processor.reverseModel.isReversed.load();
    s.chopLength = processor.chopModel.chopLengthId.load();
    const float smooth = processor.chopModel.chopSmoothMs.load();
    // The chop smoothing time is kept within 1 to 40 ms, and a non-finite value becomes 6 ms. The
    // 40 ms bound matches the chop fade capacity that updateChop prepares.
    s.smoothMs = std::isfinite (smooth) ? juce::jlimit (1.0f, 40.0f, smooth) : 6.0f;
    s.tempo = processor.originalTempoModel.originalTempo.load();
    s.offline = processor.isNonRealtime();
    return s;
}

RealtimeManager::Changes RealtimeManager::compareAndStore (const Snapshot& s) noexcept
{
    // Each comparison is made against the atomics stored by the previous update, before they are
    // overwritten below. On the first build every change flag is false except firstBuild and
    // resetAll.
    Changes c;
    const bool first = rebuildPending.load();
    c.firstBuild = first;
    c.formatChanged = ! first && (! (sampleRate.load() == s.rate) || channelCount.load() != s.channels);
    c.maxBlockChanged = ! first && maximumBlock.load() != s.maxBlock;
    c.buffersChanged = c.formatChanged || c.maxBlockChanged;
    c.previousReverbOn = first ? false : reverbOn.load();
    // Before the first build the previous state is taken as reverb off with type 1.
    c.previousReverbType = first ? 1 : reverbType.load();
    // A type change counts only while reverb is on. Switching types while it is off causes no
    // crossfade.
    c.reverbChanged = ! first && (c.previousReverbOn != s.reverbOn || (s.reverbOn && c.previousReverbType != s.reverbType));

    const bool wasSpinning = spinningDown.load();
    const bool varispeedReleasing = varispeed != nullptr && varispeed->getPhase() == VarispeedSpindown::releasing;
    c.spinStart = ! first && ! wasSpinning && s.spinOn;
    c.spinStop = ! first && wasSpinning && ! s.spinOn;
    // Idle means no spin-down is requested and engine 0 is not still releasing. Only then may
    // updateSpindown swap the engine.
    c.spinIdle = ! first && ! wasSpinning && ! (spindownEngineInUse.load() == 0 && varispeedReleasing);
    c.tempoChanged = ! first && ! (originalTempo.load() == s.tempo);
    c.modeChanged = ! first && playbackMode.load() != s.mode;
    c.reversedChanged = ! first && reversed.load() != s.reversed;
    c.chopLengthChanged = ! first && chopLengthId.load() != s.chopLength;
    c.transportStarted = ! first && s.transportStarted;
    c.catchUp = ! first && s.catchUp;
    // A reset on the first build, a transport start or a format change wins over a mode switch,
    // which then is not treated as a jump.
    c.resetAll = first || c.transportStarted || c.formatChanged;
    c.modeSwitch = c.modeChanged && ! c.resetAll;
    c.resetPlayback = c.transportStarted;
    c.limiterSwitchedOn = ! first && limiterOff.load() && ! s.limiterOff;

    speedSemitones.store (s.speed);
    pitchSemitones.store (s.pitch);
    stretchFactor.store (s.stretch);
    sampleRate.store (s.rate);
    channelCount.store (s.channels);
    maximumBlock.store (s.maxBlock);
    reverbOn.store (s.reverbOn);
    reverbType.store (s.reverbType);
    gainStageOff.store (s.gainOff);
    limiterOff.store (s.limiterOff);
    spinningDown.store (s.spinOn);
    playbackMode.store (s.mode);
    reversed.store (s.reversed);
    chopLengthId.store (s.chopLength);
    chopSmoothMs.store (s.smoothMs);
    originalTempo.store (s.tempo);

    // The reverb switch crossfade lasts 100 ms, for example 4800 samples at 48000 Hz. remaining is
    // clamped so that a lower new rate cannot leave a fade in progress that is longer than its
    // length.
    reverbSwitchFade.length = juce::jmax (1, roundHalfEven (s.rate * 0.1f));
    reverbSwitchFade.remaining = juce::jmin (reverbSwitchFade.remaining, reverbSwitchFade.length);
    return c;
}

void RealtimeManager::decideJump (const Snapshot& s, Changes& c) noexcept
{
    // Dropping a jump also clears the forward-fade buffer and its published count, so no old
    // crossfade plays later.
    auto cancelJump = [this]
    {
        jumpPending = false;
        forwardFade.clear();
        forwardFadeRemaining.store (0);
    };

    if (c.resetAll)
    {
        cancelJump();
    }
    else if (c.catchUp || c.modeSwitch)
    {
        // In chop mode (or reversed) there is no jump with a crossfade: a catch-up empties the
        // queue at once, a mode switch leaves it to the chop re-anchor.
        if (s.mode == Model::chopPlayback || s.reversed)
        {
            cancelJump();

            if (c.catchUp && ! c.modeSwitch)
                c.resetPlayback = true;
        }
        else
        {
            // The jump is only marked here. processNormal carries it out on the audio thread at
            // the start of the next block.
            jumpPending = true;
        }
    }

    // The forward fade is 20 ms, for example 960 samples at 48000 Hz.
    forwardFadeLength = juce::jmax (1, roundHalfEven (s.rate * 0.02f));
}

// In stretch mode the factor is 1/stretch, with stretch held at 0.5 or more, so the factor is at
// most 2. Stretch 2 gives 0.5. Otherwise the factor is 2^(-speed/12): speed -12 gives 2 and speed
// +12 gives 0.5.
float RealtimeManager::timeFactorFor (float speedSemitones, float stretch, int mode) noexcept
{
    if (mode == Model::stretchPlayback)
        return 1.0f / juce::jmax (stretch, std::pow (2.0f, -1.0f));

    return std::pow (2.0f, -speedSemitones / 12.0f);
}

// Reads the parameters directly rather than the last snapshot, so the latency follows settings
// that update() has not yet taken. It is 0 before the first build, and the limiter's part is added
// only while the limiter is enabled.
int RealtimeManager::computeLatencyForSettings() const noexcept
{
    if (rebuildPending.load())
        return 0;

    const float factor = timeFactorFor (plainValue (processor.speedParameter, 0.0f),
                                        plainValue (processor.stretchParameter, 1.0f),
                                        processor.playbackModeModel.playbackMode.load());
    const int stretcherPart = TimeStretcher::latencyFor (stretcherBlockLength.load(), factor);
    return stretcherPart + (processor.processingEffectsModel.disableLimiter.load() ? 0 : limiterLatency.load());
}

void RealtimeManager::updateRatios (const Snapshot& s, Changes& c) noexcept
{
    c.timeFactor = timeFactorFor (s.speed, s.stretch, s.mode);
    // In stretch mode only pitch transposes. In the other modes speed also shifts pitch: speed -12
    // with pitch 0 gives factor 2 and transpose -12.
    c.transpose = s.mode == Model::stretchPlayback ? s.pitch : s.speed + s.pitch;

    c.timeFactorChanged = ! (timeFactor.load() == c.timeFactor);
    c.transposeChanged = ! (transposeSemitones.load() == c.transpose);

    // The atomics are written only when a value changed, and the flags tell later stages whether
    // to push new ratios.
    if (c.timeFactorChanged)
        timeFactor.store (c.timeFactor);

    if (c.transposeChanged)
        transposeSemitones.store (c.transpose);
}

void RealtimeManager::updateStretcher (const Snapshot& s, const Changes& c)
{
    // The stretcher's output buffer holds twice the prepared block.
    const int outputSize = (int) std::lround (2.0 * s.maxBlock);

    if (c.firstBuild)
    {
        stretcher = std::make_unique<TimeStretcher> (playbackSeed, s.channels, s.rate);
        stretcher->setOffline (s.offline);
        stretcher->setTransposeAndTimeFactor (c.transpose, c.timeFactor);
        // The fifth setSize argument keeps existing storage when it is large enough, so resizing
        // to an equal or smaller size does not allocate.
        stretcherOutput.setSize (s.channels, outputSize, false, false, true);
    }
    else
    {
        // An offline render never depends on the reset thread's timing.
        stretcher->setOffline (s.offline);

        if (c.formatChanged)
            stretcher->setChannelsAndSampleRate (s.channels, s.rate);

        if (c.transposeChanged || c.timeFactorChanged)
            stretcher->setTransposeAndTimeFactor (c.transpose, c.timeFactor);

        // A channel change resizes too, so the stretcher never has to grow its output in process.
        if (c.buffersChanged)
            stretcherOutput.setSize (s.channels, outputSize, false, false, true);

        if (c.resetPlayback)
            stretcher->reset();
    }

    // Both values are published for computeLatencyForSettings and updateChop, which must not touch
    // the stretcher while it is being rebuilt.
    stretcherBlockLength.store (stretcher->getBlockLength());
    stretcherLatency.store (TimeStretcher::latencyFor (stretcher->getBlockLength(), stretcher->getTimeFactor()));
}

void RealtimeManager::updateSpindown (const Snapshot& s, const Changes& c)
{
    // The engine in use changes only while no spin-down is active.
    if (c.firstBuild || c.spinIdle)
        spindownEngineInUse.store (s.wantedSpindownEngine);

    // Read after the latch above, so the rest of this method acts on the engine actually in use.
    const bool varispeedInUse = spindownEngineInUse.load() == 0;

    if (c.firstBuild)
    {
        varispeed = std::make_unique<VarispeedSpindown>();
        varispeed->prepare (s.rate, s.channels, s.tempo, s.maxBlock);
        varispeed->setNoteLength (2.0f);
        stft = std::make_unique<StftSpindown>();
        stft->prepare (s.rate, s.channels, s.tempo, c.timeFactor, s.maxBlock);
        stft->setNoteLength (2.0f);
        stft->setOffline (s.offline);

        if (varispeedInUse && s.spinOn)
            varispeed->start();

        return;
    }

    stft->setOffline (s.offline);

    // prepare is given the tempo and time factor directly, so the early return skips the separate
    // setters. A spin-down that is still on is restarted on engine 0.
    if (c.formatChanged)
    {
        varispeed->prepare (s.rate, s.channels, s.tempo, s.maxBlock);
        stft->prepare (s.rate, s.channels, s.tempo, c.timeFactor, s.maxBlock);

        if (varispeedInUse && s.spinOn)
            varispeed->start();

        return;
    }

    if (c.maxBlockChanged)
    {
        varispeed->raiseMaximumBlock (s.maxBlock);
        stft->raiseMaximumBlock (s.maxBlock);
    }

    if (c.tempoChanged)
    {
        varispeed->setTempo (s.tempo);
        stft->setTempo (s.tempo);
    }

    if (c.timeFactorChanged)
        stft->setTimeFactor (c.timeFactor);

    // Engine 0 is driven by start and stop. Engine 1 is only armed when a spin-down ends. While
    // spinningDown is set, processChunk feeds it blocks.
    if (varispeedInUse)
    {
        if (c.spinStart)
            varispeed->start();
        else if (c.spinStop)
            varispeed->stop();
        else if (c.resetPlayback)
            varispeed->requestResync();
    }
    else if (c.spinStop)
    {
        stft->arm();
    }
}

void RealtimeManager::updateQueue (const Snapshot& s, const Changes& c)
{
    // Offline both queues make any storage their lead lacks on this thread, so a render never
    // depends on the provisioner's timing; in real time they count what they could not queue.
    outputFifo.setWriterMakesStorage (s.offline);
    stft->setMakesQueueStorage (s.offline);

    // A new format rebuilds the queue at both the minimum and maximum capacity. A transport reset
    // only empties it. Both cases also clear the backlog and the seconds-behind display, and any
    // other update leaves the queue as it is.
    if (c.firstBuild || c.formatChanged)
    {
        outputFifo.setLeadSamples (queueLead (s.rate));
        outputFifo.setSize (s.channels, queueCapacity (minMinutes, s.rate), queueCapacity (maxMinutes, s.rate), true);
    }
    else if (c.resetPlayback)
        outputFifo.reset();
    else
        return;

    backlog.clear();
    processor.secondsBehindLive.store (0.0f);
}

void RealtimeManager::updateReverbs (const Snapshot& s, const Changes& c)
{
    // Both reverb variants are always prepared, whichever is selected, so a type switch needs no
    // allocation on the audio thread.
    if (c.firstBuild)
    {
        serialReverb = std::make_unique<SerialReverb>();
        parallelReverb = std::make_unique<ParallelReverb>();
        serialReverb->prepare ((double) s.rate, s.maxBlock, s.channels);
        parallelReverb->prepare ((double) s.rate, s.maxBlock, s.channels);
        reverbScratch.setSize (s.channels, s.maxBlock);
        reverbScratch.clear();
    }
    else if (c.buffersChanged)
    {
        serialReverb->prepare ((double) s.rate, s.maxBlock, s.channels);
        parallelReverb->prepare ((double) s.rate, s.maxBlock, s.channels);
        serialReverb->reset();
        parallelReverb->reset();
        reverbScratch.setSize (s.channels, s.maxBlock, false, false, true);
        reverbScratch.clear();
    }

    if (! c.reverbChanged)
        return;

    // Only the variant being switched to is reset, so it starts from silence. The outgoing one
    // keeps its tail for the crossfade in processReverbStage.
    if (s.reverbOn)
    {
        if (s.reverbType == 1)
            serialReverb->reset();
        else
            parallelReverb->reset();
    }

    if (reverbSwitchFade.length > 0)
    {
        // These record the setting to fade out from. processReverbStage runs it on a copy of each
        // block until remaining reaches 0.
        reverbSwitchFade.previousOn = c.previousReverbOn;
        reverbSwitchFade.previousType = c.previousReverbType;
        reverbSwitchFade.remaining = reverbSwitchFade.length;
    }
}

void RealtimeManager::updateLimiter (const Snapshot& s, const Changes& c)
{
    if (c.firstBuild)
        limiter = std::make_unique<LookaheadLimiter>();

    if (c.firstBuild || c.formatChanged)
    {
        limiter->setSampleRate ((double) s.rate);
        limiter->setNumChannels (s.channels);
        limiter->prepare();
    }
    else if (c.resetPlayback || c.limiterSwitchedOn)
    {
        // Skipped while off, it would otherwise start with the audio it held when switched off.
        limiter->reset();
    }

    // Published on every update, including when nothing changed, so the latency and chop timing
    // read the limiter's current value.
    limiterLatency.store (limiter->getLatencyInSamples());
}

void RealtimeManager::updateChop (const Snapshot& s, const Changes& c)
{
    if (c.firstBuild || c.formatChanged)
    {
        // The chop fade holds 40 ms plus 8 samples, the longest smoothing allowed. The forward
        // fade holds 20 ms plus 8 samples, its fixed length. At 48000 Hz these are 1928 and 968
        // samples.
        chop.prepare (s.channels, (int) std::ceil (s.rate * 0.04f) + 8);
        forwardFade.setSize (s.channels, (int) std::ceil (s.rate * 0.02f) + 8);
    }

    if (! c.firstBuild && (c.modeChanged || c.reversedChanged || c.resetPlayback || c.chopLengthChanged))
    {
        // Any change to mode, direction, chop length or transport discards the chop state. Only a
        // mode switch that ends in chop mode, or in reverse, asks for a re-anchor.
        resetChopState();

        if (c.modeSwitch && (s.mode == Model::chopPlayback || s.reversed))
            chop.requestReanchor();
    }

    // Timing values.
    const float rate = (float) BlockChecks::usableSampleRate (s.rate);
    // For example, 6 ms at 48000 Hz is 288 samples, and it is never less than 1.
    const int smoothLength = juce::jmax (1, (int) std::lround (s.smoothMs * 0.001f * rate));

    const int blockLength = stretcher->getBlockLength();
    const int half = blockLength / 2;
    const float stretcherFactor = juce::jmax (stretcher->getTimeFactor(), 0.000001f);
    // Lag is half a stretcher block plus the other half scaled by 1/factor. With a block of 4096
    // and factor 2 this is 2048 + 1024 = 3072.
    const int lag = half + roundHalfEven ((float) (blockLength - half) / stretcherFactor);

    const int limiterPart = s.limiterOff ? 0 : limiterLatency.load();
    const int delay = juce::jmax (0, processor.getReportedLatency() - limiterPart);
    // keep is the reported delay minus the limiter's part and the lag, scaled by the time factor.
    // For example, with delay 5000, lag 3072 and factor 2, (5000 - 3072) * 2 = 3856. It never goes
    // below 0.
    const int keep = juce::jmax (0, (int) std::lround ((double) (delay - lag) * juce::jmax (c.timeFactor, 0.000001f)));
    chop.setTiming (smoothLength, delay, keep, lag);
}

void RealtimeManager::resetChopState()
{
    chop.reset();
}

//==============================================================================
void RealtimeManager::process (juce::AudioBuffer<float>& buffer)
{
    const auto previousMark = queue.markAudioThread();

    const double hostPosition = processor.hostSamplePosition.load();
    // The host position is clamped to ±4e18 before conversion so that it stays within int64, and a
    // NaN or infinite position becomes 0.
    const auto blockPosition = std::isfinite (hostPosition)
                                   ? (juce::int64) std::nearbyint (juce::jlimit (-4.0e18, 4.0e18, hostPosition))
                                   : (juce::int64) 0;

    const int numSamples = buffer.getNumSamples();
    const int chunkLimit = juce::jmax (1, maximumBlock.load());

    if (numSamples <= chunkLimit)
    {
        processChunk (buffer, blockPosition, 0);
    }
    else
    {
        // A block larger than the buffers were built for is played in chunks of the prepared
        // size, each a view onto the block, so nothing has to grow inside processing.
        BlockChecks::zeroIfCleared (buffer);

        // For example, 1000 samples with a limit of 512 are played as chunks of 512 at offset 0
        // and 488 at offset 512. Each chunk gets the same block position plus its offset, so the
        // chop grid stays aligned with the host.
        for (int offset = 0; offset < numSamples; offset += chunkLimit)
        {
            juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset,
                                            juce::jmin (chunkLimit, numSamples - offset));
            processChunk (chunk, blockPosition, offset);
        }
    }

    queue.restoreMark (previousMark);
}

void RealtimeManager::processChunk (juce::AudioBuffer<float>& block, juce::int64 blockPosition, int offset)
{
    const int numSamples = block.getNumSamples();
    const int numChannels = block.getNumChannels();

    // A buffer marked as cleared is all zeros, so scaling it is skipped.
    if (! gainStageOff.load() && ! block.hasBeenCleared())
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (block.getWritePointer (ch), inputGain, numSamples);

    if (playbackMode.load() == Model::chopPlayback)
        processChop (block, blockPosition, offset, ChopLength::forId (chopLengthId.load()).quarterNotes);
    else
        processNormal (block);

    const float rate = sampleRate.load();
    // The lag shown is the backlog's total input samples divided by the rate. It is 0 when the
    // rate is not usable, and a negative total counts as 0.
    const float lag = BlockChecks::isUsableSampleRate (rate) ? (float) (juce::jmax (0.0, backlog.getTotalInputSamples()) / (double) rate) : 0.0f;
    processor.secondsBehindLive.store (lag);
    backlogSegmentCount.store (backlog.getNumSegments());

    // Spin-down: Varispeed also runs while it releases.
    const bool varispeedInUse = spindownEngineInUse.load() == 0;

    // The spin-down engine runs after playback, on what the queue produced.
    if (spinningDown.load() || (varispeedInUse && varispeed->getPhase() == VarispeedSpindown::releasing))
    {
        if (varispeedInUse)
            varispeed->process (block);
        else
            stft->process (block);
    }

    // The guard comes after every stage that generates audio and before the reverb and limiter.
    // When it fires, those two are reset to silence.
    if (guardAgainstNonFinite (block))
        resetAfterNonFinite();

    processReverbStage (block);

    if (! limiterOff.load())
        limiter->process (block);
}

void RealtimeManager::playThroughQueue (juce::AudioBuffer<float>& block, int numChannels, float factor)
{
    const int numSamples = block.getNumSamples();

    // The sample count stretcherOutput has after this call is taken as the number produced. The
    // queue may accept fewer if it is full, and the backlog records both counts.
    stretcher->process (block, stretcherOutput);
    const int produced = stretcherOutput.getNumSamples();
    const int queued = outputFifo.write (stretcherOutput.getArrayOfReadPointers(),
                                         juce::jmin (numChannels, stretcherOutput.getNumChannels()), produced);

    backlog.push (queued, produced, numSamples, factor);

    // Where fewer samples are queued than the block holds, the rest keeps the input.
    int readFromFirst = 0;

    // Only channel 0's read count drives the backlog, so the channels are expected to stay in
    // step.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const int got = outputFifo.read (ch, block.getWritePointer (ch), numSamples);

        if (ch == 0)
            readFromFirst = got;
    }

    backlog.consume (readFromFirst);
}

void RealtimeManager::processNormal (juce::AudioBuffer<float>& block)
{
    const int numChannels = block.getNumChannels();

    // The pending jump is consumed before playback, so this block already plays from the live
    // position, with the old queue tail fading out over it.
    if (jumpPending)
    {
        jumpPending = false;
        jumpToLive (numChannels);
    }

    playThroughQueue (block, numChannels, timeFactor.load());
    forwardFade.apply (block, 0, block.getNumSamples(), numChannels);
    // Published so that readers off the audio thread can see how much of the forward fade is left.
    forwardFadeRemaining.store (forwardFade.getRemaining());
}

void RealtimeManager::jumpToLive (int numChannels)
{
    const int queued = outputFifo.getCount (0);

    // The fade is the shortest of what is queued, the buffer capacity and the fade length. For
    // example, 500 queued with capacity 968 and length 960 gives 500. forwardFade.start runs
    // before the reset, while the old audio is still in the queue.
    if (queued > 0)
        forwardFade.start (outputFifo, numChannels, juce::jmin (queued, forwardFade.getCapacity(), forwardFadeLength));

    // Emptied even when nothing is queued, so that an overflowed queue takes slowed audio again.
    outputFifo.reset();
    backlog.clear();
}

//==============================================================================
ChopPlayback::Grid RealtimeManager::computeChopGrid (juce::int64 blockPosition, double quarterNotes) const noexcept
{
    return ChopPlayback::computeGrid (processor, (double) sampleRate.load(), originalTempo.load(), blockPosition, quarterNotes);
}

ChopPlayback::Boundary RealtimeManager::nextChopBoundary (const ChopPlayback::Grid& grid, int offset) noexcept
{
    return chop.nextBoundary (grid, offset);
}

void RealtimeManager::processChop (juce::AudioBuffer<float>& block, juce::int64 blockPosition, int offset, double quarterNotes)
{
    const int numSamples = block.getNumSamples();
    // At most 16 channels take part in chop playback. Any channels beyond that are left untouched.
    const int n = juce::jmin (16, stretcherOutput.getNumChannels(), block.getNumChannels());

    if (numSamples <= 0 || n <= 0)
        return;

    const auto g = computeChopGrid (blockPosition, quarterNotes);

    // Without a usable grid, for example when tempo or position is unknown, the block plays as in
    // normal mode.
    if (! g.isUsable())
    {
        processNormal (block);
        return;
    }

    const int capacity = chop.getFade().getCapacity();
    // The chop fade never exceeds an eighth of the window. For example, a 24000-sample window
    // allows 3000, so a smoothing of 288 stays 288.
    const int eighthWindow = (int) juce::jlimit (1.0, (double) (1 << 30), std::trunc (g.windowSamples * 0.125));
    const int fadeLength = juce::jmin (chop.getSmoothLength(), capacity, eighthWindow);
    chop.publishBlock (g, fadeLength);

    // A switch into chop mode fades over at least the forward fade length when the window allows.
    if (chop.takeReanchorRequest())
        chop.reanchor (outputFifo, backlog, n, juce::jmin (juce::jmax (chop.getSmoothLength(), forwardFadeLength), capacity, eighthWindow));

    // The host's jump is at the start of its block.
    if (offset == 0 && processor.jumpDetected.load())
    {
        // This is checked only for the first chunk, so a large block split into chunks reports the
        // host's jump once.
        chop.appendPendingReanchor (chop.getReanchorDelay());
        chop.forgetWindow();
    }

    const float factor = timeFactor.load();

    // Each pass plays up to the next window boundary or pending re-anchor, whichever is closer.
    // Due re-anchors are applied before the chunk is queued, so the new position is heard from the
    // chunk's first sample.
    for (int done = 0; done < numSamples;)
    {
        const auto boundary = chop.nextBoundary (g, offset + done);

        if (boundary.newWindow)
            chop.appendPendingReanchor (chop.getReanchorDelay());

        while (chop.takeDueReanchor())
            chop.reanchor (outputFifo, backlog, n, fadeLength);

        // Split at the boundary and at the next re-anchor; the chunk is a view onto the block
        // (no allocation for up to 32 channels).
        const int chunk = chop.limitToPending (juce::jmin (boundary.samples, numSamples - done));
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), n, done, chunk);
        playThroughQueue (view, n, factor);
        chop.getFade().apply (block, done, chunk, n);
        chop.advancePending (chunk);
        done += chunk;
    }

    // The count of pending re-anchors is published once per chunk, after all boundaries have been
    // handled.
    chop.publishPendingCount();
}

//==============================================================================
bool RealtimeManager::guardAgainstNonFinite (juce::AudioBuffer<float>& block)
{
    // A single NaN or infinite sample silences the whole block, not just the channel that holds
    // it.
    if (! BlockChecks::containsNonFinite (block, block.getNumSamples()))
        return false;

    block.clear();
    return true;
}

void RealtimeManager::resetAfterNonFinite()
{
    serialReverb->reset();
    parallelReverb->reset();
    limiter->reset();
}

// Type 1 is the serial reverb. Any other value selects the parallel one.
void RealtimeManager::processReverbVariant (int type, juce::AudioBuffer<float>& block)
{
    if (type == 1)
        serialReverb->process (block);
    else
        parallelReverb->process (block);
}

void RealtimeManager::processReverbStage (juce::AudioBuffer<float>& block)
{
    const int numSamples = block.getNumSamples();
    const int numChannels = block.getNumChannels();
    const bool on = reverbOn.load();
    const int type = reverbType.load();
    auto& fade = reverbSwitchFade;

    // With no fade running, the current setting is applied directly.
    if (fade.remaining < 1)
    {
        if (on)
            processReverbVariant (type, block);

        return;
    }

    // A block wider or longer than the prepared buffers cannot be copied into reverbScratch
    // without growing it, so the fade is dropped and only the new setting plays.
    if (channelCount.load() < numChannels || maximumBlock.load() < numSamples)
    {
        fade.remaining = 0;

        if (on)
            processReverbVariant (type, block);

        return;
    }

    reverbScratch.setSize (numChannels, numSamples, false, false, true);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (block.hasBeenCleared())
            reverbScratch.clear (ch, 0, numSamples);
        else
            reverbScratch.copyFrom (ch, 0, block, ch, 0, numSamples);
    }

    // The outgoing setting runs on the dry copy. If it was off, the copy stays dry and the fade
    // goes from dry to the new reverb.
    if (fade.previousOn)
        processReverbVariant (fade.previousType, reverbScratch);

    if (on)
        processReverbVariant (type, block);

    // The gains step linearly through the whole fade, block by block. With length 4800, remaining
    // 4800 and 512 samples, the ramp runs from 1/4800 to 512/4800. The next block starts at
    // 513/4800, and the last sample reaches gain 1, where the old path's gain reaches 0.
    const int a = juce::jmin (numSamples, fade.remaining);
    const float d = (float) fade.length;
    const float r = (float) fade.remaining;
    const float start = (d - r + 1.0f) / d;
    const float end = ((float) a + d - r) / d;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        block.applyGainRamp (ch, 0, a, start, end);
        block.addFromWithRamp (ch, 0, reverbScratch.getReadPointer (ch), a, 1.0f - start, 1.0f - end);
    }

    fade.remaining -= a;
}

//==============================================================================
float RealtimeManager::getVarispeedRate() const noexcept
{
    // Until the first build completes, these getters return neutral values (rate 1, lag 0, idle,
    // no capacity) instead of touching engines that may not exist yet.
    return rebuildPending.load() || varispeed == nullptr ? 1.0f : varispeed->getPublishedRate();
}

int RealtimeManager::getVarispeedLag() const noexcept
{
    return rebuildPending.load() || varispeed == nullptr ? 0 : varispeed->getPublishedLag();
}

int RealtimeManager::getVarispeedPhase() const noexcept
{
    return rebuildPending.load() || varispeed == nullptr ? (int) VarispeedSpindown::idle : varispeed->getPublishedPhase();
}

int RealtimeManager::getVarispeedHistoryCapacity() const noexcept
{
    return rebuildPending.load() || varispeed == nullptr ? 0 : varispeed->getHistoryCapacity();
}

int RealtimeManager::getVarispeedOversizedBlocks() const noexcept
{
    return rebuildPending.load() || varispeed == nullptr ? 0 : varispeed->getOversizedBlocks();
}

float RealtimeManager::getStftRate() const noexcept
{
    return rebuildPending.load() || stft == nullptr ? 1.0f : stft->getRate();
}

float RealtimeManager::getStftMaximumTimeFactor() noexcept
{
    return StftSpindown::getMaximumTimeFactor();
}

float RealtimeManager::getSpindownRate() const noexcept
{
    // Reports the rate of whichever spin-down engine is currently latched, not the one requested.
    return spindownEngineInUse.load() == 0 ? getVarispeedRate() : getStftRate();
}

//==============================================================================
juce::String RealtimeManager::getDebugInfoText() const
{
    // Builds a multi-line text of the stored settings, followed by the debug log, or a placeholder
    // when the log is empty.
    juce::String text;
    text << "-- Manager --";
    text << "\nSample Rate: " << juce::String ((double) sampleRate.load());
    text << "\nMessage Thread Queue Pending: " << queue.getPendingCount();
    text << "\nNum Channels (Input): " << channelCount.load();
    text << "\nminMinutes: " << minMinutes << "\nmaxMinutes: " << maxMinutes << "\nmaxSlowSemitone: " << maxSlowSemitone;
    text << (reverbOn.load() ? "\nReverb: On" : "\nReverb: Off");
    text << (spinningDown.load() ? "\nIs Spinning Down: On" : "\nIs Spinning Down: Off");
    text << "\n\n-- Debug Log --";
    text << (debugLog.isEmpty() ? juce::String ("\nNo log data available.") : "\n" + debugLog);
    return text;
}
