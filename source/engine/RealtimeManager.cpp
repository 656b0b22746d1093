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

const float RealtimeManager::inputGain = std::pow (10.0f, -0.075f);

namespace
{
float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

float plainValue (const ParameterHandle& handle, float fallback) noexcept
{
    if (auto* p = dynamic_cast<juce::AudioParameterFloat*> (handle.parameter))
        return finiteOr (p->get(), fallback);

    return fallback;
}

bool switchedOn (const ParameterHandle& handle) noexcept
{
    return handle.parameter != nullptr && handle.parameter->getValue() >= 0.5f;
}

// Nearest integer, ties to even (the default floating-point rounding mode).
int roundHalfEven (float value) noexcept
{
    return (int) std::nearbyint (value);
}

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
    const double fastestFill = (double) (juce::int64) rate * std::pow (2.0, -(double) RealtimeManager::maxSlowSemitone / 12.0);
    return (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), std::ceil (2.0 * fastestFill));
}
} // namespace

//==============================================================================
RealtimeManager::RealtimeManager (PluginProcessor& owner)
    : processor (owner)
{
    drainer.startTimer (16);
    provisioner.start();
}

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
    forwardSnapshot.setSize (0, 0);
    chopSnapshot.setSize (0, 0);
    reverbScratch.setSize (0, 0);

    queue.discard();
}

void RealtimeManager::setForwardFade (int remaining, int length, int done) noexcept
{
    forwardFade = { remaining, length, done };
    forwardFadeRemaining.store (remaining);
}

//==============================================================================
void RealtimeManager::update()
{
    const auto previousMark = queue.markAudioThread();

    // Snapshot of the processor.
    const bool transportStartedFlag = processor.transportStarted.exchange (false);
    const bool catchUp = processor.catchUpRequested.exchange (false);
    const float newSpeed = plainValue (processor.speedHandle, 0.0f);
    const float newPitch = plainValue (processor.pitchHandle, 0.0f);
    const float newStretch = plainValue (processor.stretchHandle, 1.0f);
    const float newRate = processor.sampleRate.load();
    const int newChannels = processor.numChannels.load();
    const int newMaxBlock = processor.maxBlockSize.load();
    const bool newReverbOn = processor.reverbModel.useReverb.load();
    const int newReverbType = processor.reverbModel.reverbType.load();
    const bool newGainOff = processor.processingEffectsModel.disableGainReduction.load();
    const bool newLimiterOff = processor.processingEffectsModel.disableLimiter.load();
    const bool newSpinOn = switchedOn (processor.spindownHandle);
    const int wantedSpindownEngine = processor.spindownEngineModel.spindownEngine.load() == 1 ? 1 : 0;
    const int newMode = processor.playbackModeModel.playbackMode.load();
    const bool newReversed = processor.reverseModel.isReversed.load();
    const int newChopLength = processor.chopModel.chopLengthId.load();
    const float rawSmooth = processor.chopModel.chopSmoothMs.load();
    const float newSmooth = std::isfinite (rawSmooth) ? juce::jlimit (1.0f, 40.0f, rawSmooth) : 6.0f;
    const float newTempo = processor.originalTempoModel.originalTempo.load();

    // Change flags against the copies.
    const bool firstBuild = rebuildPending.load();
    const bool sampleRateChanged = ! firstBuild && ! (sampleRate.load() == newRate);
    const bool channelsChanged = ! firstBuild && channelCount.load() != newChannels;
    const bool formatChanged = sampleRateChanged || channelsChanged;
    const bool maxBlockChanged = ! firstBuild && maximumBlock.load() != newMaxBlock;
    const bool buffersChanged = formatChanged || maxBlockChanged;
    const bool previousReverbOn = firstBuild ? false : reverbOn.load();
    const int previousReverbType = firstBuild ? 1 : reverbType.load();
    const bool reverbChanged = ! firstBuild
                               && (previousReverbOn != newReverbOn || (newReverbOn && previousReverbType != newReverbType));
    const bool wasSpinning = spinningDown.load();
    const bool spinStart = ! firstBuild && ! wasSpinning && newSpinOn;
    const bool spinStop = ! firstBuild && wasSpinning && ! newSpinOn;
    const bool tempoChanged = ! firstBuild && ! (originalTempo.load() == newTempo);
    const bool varispeedReleasing = varispeed != nullptr && varispeed->getPhase() == VarispeedSpindown::releasing;
    const bool spinIdle = ! firstBuild && ! wasSpinning && ! (spindownEngineInUse.load() == 0 && varispeedReleasing);
    const bool modeChanged = ! firstBuild && playbackMode.load() != newMode;
    const bool reversedChanged = ! firstBuild && reversed.load() != newReversed;
    const bool chopLengthChanged = ! firstBuild && chopLengthId.load() != newChopLength;
    const bool transportStartedNow = ! firstBuild && transportStartedFlag;
    const bool catchUpNow = ! firstBuild && catchUp;
    const bool resetAll = firstBuild || transportStartedNow || formatChanged;
    const bool modeSwitch = modeChanged && ! resetAll;
    bool resetPlayback = transportStartedNow;

    speedSemitones.store (newSpeed);
    pitchSemitones.store (newPitch);
    stretchFactor.store (newStretch);
    sampleRate.store (newRate);
    channelCount.store (newChannels);
    maximumBlock.store (newMaxBlock);
    reverbOn.store (newReverbOn);
    reverbType.store (newReverbType);
    gainStageOff.store (newGainOff);
    limiterOff.store (newLimiterOff);
    spinningDown.store (newSpinOn);
    playbackMode.store (newMode);
    reversed.store (newReversed);
    chopLengthId.store (newChopLength);
    chopSmoothMs.store (newSmooth);
    originalTempo.store (newTempo);

    reverbSwitchFade.length = juce::jmax (1, roundHalfEven (newRate * 0.1f));
    reverbSwitchFade.remaining = juce::jmin (reverbSwitchFade.remaining, reverbSwitchFade.length);

    // Jump decision.
    if (resetAll)
    {
        jumpPending = false;
        setForwardFade (0, 0, 0);
    }
    else if (catchUpNow || modeSwitch)
    {
        if (newMode == 4 || newReversed)
        {
            jumpPending = false;
            setForwardFade (0, 0, 0);

            if (catchUpNow && ! modeSwitch)
                resetPlayback = true;
        }
        else
        {
            jumpPending = true;
        }
    }

    forwardFadeLength = juce::jmax (1, roundHalfEven (newRate * 0.02f));

    // Ratios.
    float newTimeFactor = std::pow (2.0f, -newSpeed / 12.0f);
    float newTranspose = newSpeed + newPitch;

    if (newMode == 5)
    {
        newTimeFactor = 1.0f / juce::jmax (newStretch, std::pow (2.0f, -1.0f));
        newTranspose = newPitch;
    }

    const bool timeFactorChanged = ! (timeFactor.load() == newTimeFactor);
    const bool transposeChanged = ! (transposeSemitones.load() == newTranspose);

    if (timeFactorChanged)
        timeFactor.store (newTimeFactor);

    if (transposeChanged)
        transposeSemitones.store (newTranspose);

    // Stretcher.
    const int stretcherOutputSize = (int) std::lround (2.0 * newMaxBlock);

    if (firstBuild)
    {
        stretcher = std::make_unique<TimeStretcher> (playbackSeed);
        stretcher->setChannelsAndSampleRate (newChannels, newRate);
        stretcher->setTransposeAndTimeFactor (newTranspose, newTimeFactor);
        stretcherOutput.setSize (newChannels, stretcherOutputSize, false, false, true);
    }
    else
    {
        if (formatChanged)
            stretcher->setChannelsAndSampleRate (newChannels, newRate);

        if (transposeChanged || timeFactorChanged)
            stretcher->setTransposeAndTimeFactor (newTranspose, newTimeFactor);

        // A channel change resizes too, so the stretcher never has to grow its output in process.
        if (buffersChanged)
            stretcherOutput.setSize (newChannels, stretcherOutputSize, false, false, true);

        if (resetPlayback)
            stretcher->reset();
    }

    stretcherLatency.store (TimeStretcher::latencyFor (stretcher->getBlockLength(), stretcher->getTimeFactor()));

    // Spin-down engine choice: only while no spin-down is active.
    if (firstBuild || spinIdle)
        spindownEngineInUse.store (wantedSpindownEngine);

    const bool varispeedInUse = spindownEngineInUse.load() == 0;

    // Spin-down engines.
    if (firstBuild)
    {
        varispeed = std::make_unique<VarispeedSpindown>();
        varispeed->prepare (newRate, newChannels, newTempo, newMaxBlock);
        varispeed->setNoteLength (2.0f);
        stft = std::make_unique<StftSpindown>();
        stft->prepare (newRate, newChannels, newTempo, newTimeFactor, newMaxBlock);
        stft->setNoteLength (2.0f);

        if (varispeedInUse && newSpinOn)
            varispeed->start();
    }
    else if (formatChanged)
    {
        varispeed->prepare (newRate, newChannels, newTempo, newMaxBlock);
        stft->prepare (newRate, newChannels, newTempo, newTimeFactor, newMaxBlock);

        if (varispeedInUse && newSpinOn)
            varispeed->start();
    }
    else
    {
        if (maxBlockChanged)
        {
            varispeed->raiseMaximumBlock (newMaxBlock);
            stft->raiseMaximumBlock (newMaxBlock);
        }

        if (tempoChanged)
        {
            varispeed->setTempo (newTempo);
            stft->setTempo (newTempo);
        }

        if (timeFactorChanged)
            stft->setTimeFactor (newTimeFactor);

        if (varispeedInUse)
        {
            if (spinStart)
                varispeed->start();
            else if (spinStop)
                varispeed->stop();
            else if (resetPlayback)
                varispeed->requestResync();
        }
        else if (spinStop)
        {
            stft->arm();
        }
    }

    // Output queue.
    if (firstBuild || formatChanged)
    {
        outputFifo.setLeadSamples (queueLead (newRate));
        outputFifo.setSize (newChannels, queueCapacity (minMinutes, newRate), queueCapacity (maxMinutes, newRate), true);
        backlog.clear();
        processor.secondsBehindLive.store (0.0f);
    }
    else if (resetPlayback)
    {
        outputFifo.reset();
        backlog.clear();
        processor.secondsBehindLive.store (0.0f);
    }

    // Reverbs.
    if (firstBuild)
    {
        serialReverb = std::make_unique<SerialReverb>();
        parallelReverb = std::make_unique<ParallelReverb>();
        serialReverb->prepare ((double) newRate, newMaxBlock, newChannels);
        parallelReverb->prepare ((double) newRate, newMaxBlock, newChannels);
        reverbScratch.setSize (newChannels, newMaxBlock);
        reverbScratch.clear();
    }
    else if (buffersChanged)
    {
        serialReverb->prepare ((double) newRate, newMaxBlock, newChannels);
        parallelReverb->prepare ((double) newRate, newMaxBlock, newChannels);
        serialReverb->reset();
        parallelReverb->reset();
        reverbScratch.setSize (newChannels, newMaxBlock, false, false, true);
        reverbScratch.clear();
    }

    if (reverbChanged)
    {
        if (newReverbOn)
        {
            if (newReverbType == 1)
                serialReverb->reset();
            else
                parallelReverb->reset();
        }

        if (reverbSwitchFade.length > 0)
        {
            reverbSwitchFade.previousOn = previousReverbOn;
            reverbSwitchFade.previousType = previousReverbType;
            reverbSwitchFade.remaining = reverbSwitchFade.length;
        }
    }

    // Limiter.
    if (firstBuild)
    {
        limiter = std::make_unique<LookaheadLimiter>();
        limiter->setSampleRate ((double) newRate);
        limiter->setNumChannels (newChannels);
        limiter->prepare();
    }
    else if (formatChanged)
    {
        limiter->setSampleRate ((double) newRate);
        limiter->setNumChannels (newChannels);
        limiter->prepare();
    }
    else if (resetPlayback)
    {
        limiter->reset();
    }

    limiterLatency.store (limiter->getLatencyInSamples());

    // Chop buffers and state.
    if (firstBuild || formatChanged)
    {
        chopSnapshot.setSize (newChannels, (int) std::ceil (newRate * 0.04f) + 8);
        forwardSnapshot.setSize (newChannels, (int) std::ceil (newRate * 0.02f) + 8);
        chopSnapshot.clear();
        forwardSnapshot.clear();
        resetChopState();
    }

    if (! firstBuild && (modeChanged || reversedChanged || resetPlayback || chopLengthChanged))
    {
        resetChopState();

        if (modeSwitch && (newMode == 4 || newReversed))
            chopReanchorRequested.store (true);
    }

    // Chop timing values.
    const float rateForChop = newRate > 0.0f ? newRate : 44100.0f;
    chopSmoothLength.store (juce::jmax (1, (int) std::lround (newSmooth * 0.001f * rateForChop)));

    const int blockLength = stretcher->getBlockLength();
    const int half = blockLength / 2;
    const float stretcherFactor = juce::jmax (stretcher->getTimeFactor(), 0.000001f);
    const int lag = half + roundHalfEven ((float) (blockLength - half) / stretcherFactor);
    contentLag.store (lag);

    const int limiterPart = newLimiterOff ? 0 : limiterLatency.load();
    const int delay = juce::jmax (0, processor.getLatencySamples() - limiterPart);
    reanchorDelay.store (delay);
    reanchorKeep.store (juce::jmax (0, (int) std::lround ((double) (delay - lag) * juce::jmax (newTimeFactor, 0.000001f))));

    if (firstBuild)
        rebuildPending.store (false);

    queue.restoreMark (previousMark);
}

void RealtimeManager::resetChopState()
{
    chopHavePreviousWindow = false;
    chopPreviousMarker = 0.0;
    chopPreviousSource = -1;
    pendingReanchorsHeld = 0;
    pendingReanchorCount.store (0);
    chopFade = {};
    chopReanchorRequested.store (false);
}

//==============================================================================
void RealtimeManager::process (juce::AudioBuffer<float>& buffer)
{
    const auto previousMark = queue.markAudioThread();

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (! gainStageOff.load() && ! buffer.hasBeenCleared())
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), inputGain, numSamples);

    const double hostPosition = processor.hostSamplePosition.load();
    const auto blockPosition = std::isfinite (hostPosition)
                                   ? (juce::int64) std::nearbyint (juce::jlimit (-4.0e18, 4.0e18, hostPosition))
                                   : (juce::int64) 0;

    if (playbackMode.load() == 4)
        processChop (buffer, blockPosition, ChopLength::forId (chopLengthId.load()).quarterNotes);
    else
        processNormal (buffer);

    const float rate = sampleRate.load();
    const float lag = rate > 0.0f ? (float) (juce::jmax (0.0, backlog.getTotalInputSamples()) / (double) rate) : 0.0f;
    processor.secondsBehindLive.store (lag);
    backlogSegmentCount.store (backlog.getNumSegments());

    // Spin-down: Varispeed also runs while it releases.
    const bool varispeedInUse = spindownEngineInUse.load() == 0;

    if (spinningDown.load() || (varispeedInUse && varispeed->getPhase() == VarispeedSpindown::releasing))
    {
        if (varispeedInUse)
            varispeed->process (buffer);
        else
            stft->process (buffer);
    }

    if (guardAgainstNonFinite (buffer))
        resetAfterNonFinite();

    processReverbStage (buffer);

    if (! limiterOff.load())
        limiter->process (buffer);

    queue.restoreMark (previousMark);
}

void RealtimeManager::processNormal (juce::AudioBuffer<float>& block)
{
    const int numSamples = block.getNumSamples();
    const int numChannels = block.getNumChannels();

    if (jumpPending)
    {
        jumpPending = false;
        jumpToLive (numChannels);
    }

    stretcher->process (block, stretcherOutput);
    const int produced = stretcherOutput.getNumSamples();

    const int queuedBefore = outputFifo.getCount (0);

    for (int ch = 0; ch < juce::jmin (numChannels, stretcherOutput.getNumChannels()); ++ch)
        outputFifo.write (ch, stretcherOutput.getReadPointer (ch), produced);

    backlog.push (outputFifo.getCount (0) - queuedBefore, produced, numSamples, timeFactor.load());

    int readFromFirst = 0;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const int got = outputFifo.read (ch, block.getWritePointer (ch), numSamples);

        if (ch == 0)
            readFromFirst = got;
    }

    backlog.consume (readFromFirst);
    applyForwardFade (block);
}

//==============================================================================
RealtimeManager::ChopGrid RealtimeManager::computeChopGrid (juce::int64 blockPosition, double quarterNotes) const noexcept
{
    ChopGrid g;

    const double engineRate = (double) sampleRate.load();
    const double rate = engineRate > 0.0 ? engineRate : 44100.0;
    const bool hostTempo = processor.hasHostBpm.load();
    const double tempo = hostTempo ? processor.hostBpm.load() : (double) originalTempo.load();

    // A tempo below 20 BPM (or none at all) counts as 20.
    g.beatsPerSample = (tempo > 20.0 ? tempo : 20.0) / (rate * 60.0);
    g.beatsPerBar = (double) juce::jmax (1, processor.timeSigNumerator.load()) * 4.0
                    / (double) juce::jmax (1, processor.timeSigDenominator.load());
    g.wholeBars = quarterNotes >= 4.0;
    g.barsPerWindow = g.wholeBars ? juce::jmax (1.0, std::round (quarterNotes * 0.25)) : 1.0;
    g.windowBeats = juce::jmax (quarterNotes, 0.000001);
    g.blockPosition = blockPosition;
    g.windowSamples = juce::jmax (1.0, (g.wholeBars ? g.beatsPerBar * g.barsPerWindow : g.windowBeats) / g.beatsPerSample);

    const double ppq = processor.ppqPosition.load();

    // A non-finite musical position counts as none.
    if (processor.hasPpqPosition.load() && hostTempo && std::isfinite (ppq))
    {
        g.hasPosition = true;
        g.position = ppq;
        const double reportedBarStart = processor.barStartPpq.load();

        if (processor.hasBarStartPpq.load() && std::isfinite (reportedBarStart))
        {
            g.source = chopGridHostBars;
            g.barStart = reportedBarStart;
        }
        else
        {
            g.source = chopGridHostQuarterNotes;
            g.barStart = std::floor (ppq / g.beatsPerBar) * g.beatsPerBar;
        }

        const double reportedBars = processor.barCount.load();
        g.barCount = processor.hasBarCount.load() && std::isfinite (reportedBars) ? reportedBars
                                                                                  : std::round (g.barStart / g.beatsPerBar);
    }
    else if (processor.samplePositionFromHost.load())
    {
        g.source = hostTempo ? chopGridHostTempo : chopGridPluginTempo;
    }
    else
    {
        g.source = chopGridFreeRunning;
    }

    return g;
}

RealtimeManager::ChopBoundary RealtimeManager::nextChopBoundary (const ChopGrid& g, int offset) noexcept
{
    double toBoundary = 1.0;
    double marker = 0.0;
    double tolerance = 0.5;

    if (g.hasPosition)
    {
        const double h = g.beatsPerSample;
        const double x = g.position + (double) offset * h;
        const double half = h * 0.5;
        const double barIndex = std::floor ((x - g.barStart + half) / g.beatsPerBar);
        const double barBegin = g.barStart + barIndex * g.beatsPerBar;
        double start, end;

        if (g.wholeBars)
        {
            // Windows of r bars begin on bars whose absolute number is a multiple of r.
            const double absoluteBar = barIndex + g.barCount;
            start = barBegin - (absoluteBar - std::floor (absoluteBar / g.barsPerWindow) * g.barsPerWindow) * g.beatsPerBar;
            end = start + g.barsPerWindow * g.beatsPerBar;
        }
        else
        {
            // Windows restart at every bar line; the last one of a bar ends there.
            start = barBegin + std::floor ((x - barBegin + half) / g.windowBeats) * g.windowBeats;
            end = juce::jmin (barBegin + g.beatsPerBar, start + g.windowBeats);
        }

        toBoundary = std::trunc (std::ceil ((end - half - x) / h));
        marker = start;
        tolerance = half;
    }
    else
    {
        const double p = (double) g.blockPosition + (double) offset;
        const double index = std::floor (p / g.windowSamples);
        toBoundary = std::trunc (std::floor ((index + 1.0) * g.windowSamples)) - p;
        marker = index;
    }

    ChopBoundary result;
    result.newWindow = chopHavePreviousWindow && chopPreviousSource == g.source
                       && std::abs (marker - chopPreviousMarker) > tolerance;
    chopPreviousMarker = marker;
    chopHavePreviousWindow = true;
    chopPreviousSource = g.source;

    // Clamped before the conversion: extreme host values must not overflow the count.
    result.samples = toBoundary >= 1.0 ? (int) juce::jmin (toBoundary, (double) (1 << 30)) : 1;
    return result;
}

void RealtimeManager::appendPendingReanchor (int delay) noexcept
{
    // When full, the waiting re-anchors stay and the new one is left out. Dropping the oldest
    // instead would starve them all once more windows than the list holds fit into the delay:
    // none would ever fall due and the lag would grow without bound.
    if (pendingReanchorsHeld < maxPendingReanchors)
        pendingReanchors[pendingReanchorsHeld++] = delay;
}

void RealtimeManager::processChop (juce::AudioBuffer<float>& block, juce::int64 blockPosition, double quarterNotes)
{
    const int numSamples = block.getNumSamples();
    const int n = juce::jmin (16, stretcherOutput.getNumChannels(), block.getNumChannels());

    if (numSamples <= 0 || n <= 0)
        return;

    const auto g = computeChopGrid (blockPosition, quarterNotes);

    // Only non-finite host values get here; such a block plays as in simple mode.
    if (! (std::isfinite (g.beatsPerSample) && g.beatsPerSample > 0.0 && std::isfinite (g.windowSamples) && g.windowSamples >= 1.0))
    {
        processNormal (block);
        return;
    }

    const int capacity = chopSnapshot.getNumSamples();
    const int eighthWindow = (int) juce::jlimit (1.0, (double) (1 << 30), std::trunc (g.windowSamples * 0.125));
    const int fadeLength = juce::jmin (chopSmoothLength.load(), capacity, eighthWindow);
    chopGridSource.store (g.source);
    chopLiveWindow.store (g.windowSamples);
    chopCrossfade.store (fadeLength);

    // A switch into chop mode fades over at least the forward fade length when the window allows.
    if (chopReanchorRequested.exchange (false))
        reanchorChop (n, juce::jmin (juce::jmax (chopSmoothLength.load(), forwardFadeLength), capacity, eighthWindow));

    if (processor.jumpDetected.load())
    {
        appendPendingReanchor (reanchorDelay.load());
        chopHavePreviousWindow = false;
    }

    const float factor = timeFactor.load();
    int done = 0;

    while (done < numSamples)
    {
        const auto boundary = nextChopBoundary (g, done);

        if (boundary.newWindow)
            appendPendingReanchor (reanchorDelay.load());

        for (int i = 0; i < pendingReanchorsHeld;)
        {
            if (pendingReanchors[i] <= 0)
            {
                reanchorChop (n, fadeLength);

                for (int j = i + 1; j < pendingReanchorsHeld; ++j)
                    pendingReanchors[j - 1] = pendingReanchors[j];

                --pendingReanchorsHeld;
            }
            else
            {
                ++i;
            }
        }

        int chunk = juce::jmin (boundary.samples, numSamples - done);

        for (int i = 0; i < pendingReanchorsHeld; ++i)
            chunk = juce::jmin (chunk, pendingReanchors[i]);

        chunk = juce::jmax (1, chunk);

        // The chunk as a view onto the block: no allocation for up to 32 channels.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), n, done, chunk);
        stretcher->process (view, stretcherOutput);
        const int produced = stretcherOutput.getNumSamples();
        const int queuedBefore = outputFifo.getCount (0);

        for (int ch = 0; ch < juce::jmin (n, stretcherOutput.getNumChannels()); ++ch)
            outputFifo.write (ch, stretcherOutput.getReadPointer (ch), produced);

        backlog.push (outputFifo.getCount (0) - queuedBefore, produced, chunk, factor);

        int readFromFirst = 0;

        for (int ch = 0; ch < n; ++ch)
        {
            const int got = outputFifo.read (ch, block.getWritePointer (ch, done), chunk);

            if (ch == 0)
                readFromFirst = got;
        }

        backlog.consume (readFromFirst);

        if (chopFade.remaining > 0 && chopFade.length > 0)
        {
            const int count = juce::jmin (chunk, chopFade.remaining);
            const int channels = juce::jmin (n, chopSnapshot.getNumChannels());
            const double length = (double) chopFade.length;

            for (int i = 0; i < count; ++i)
            {
                const double t = juce::jlimit (0.0, 1.0, (double) (chopFade.done + i + 1) / length) * juce::MathConstants<double>::halfPi;
                const double s = std::sin (t);
                const double c = std::cos (t);

                for (int ch = 0; ch < channels; ++ch)
                {
                    auto* out = block.getWritePointer (ch, done);
                    out[i] = (float) ((double) out[i] * s + (double) chopSnapshot.getSample (ch, chopFade.done + i) * c);
                }
            }

            chopFade.done += count;
            chopFade.remaining -= count;
        }

        for (int i = 0; i < pendingReanchorsHeld; ++i)
            pendingReanchors[i] -= chunk;

        done += chunk;
    }

    pendingReanchorCount.store (pendingReanchorsHeld);
}

void RealtimeManager::reanchorChop (int numChannels, int fadeLength)
{
    const int queued = outputFifo.getCount (0);
    const int keep = juce::jlimit (0, juce::jmax (0, queued), reanchorKeep.load());
    const int drop = queued - keep;

    if (drop <= 0)
        return;

    const int m = juce::jmax (0, juce::jmin (queued, chopSnapshot.getNumSamples(), fadeLength));
    const int channels = juce::jmin (numChannels, chopSnapshot.getNumChannels(), outputFifo.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
        if (outputFifo.getCount (ch) >= m)
            outputFifo.peek (ch, chopSnapshot.getWritePointer (ch), m);

    if (keep > 0)
    {
        for (int ch = 0; ch < juce::jmin (numChannels, outputFifo.getNumChannels()); ++ch)
            outputFifo.discard (ch, juce::jmin (outputFifo.getCount (ch), drop));

        backlog.consume (drop);
    }
    else
    {
        outputFifo.reset();
        backlog.clear();
    }

    chopFade = { m, m, 0 };
}

void RealtimeManager::applyForwardFade (juce::AudioBuffer<float>& block)
{
    if (forwardFade.remaining <= 0 || forwardFade.length <= 0)
        return;

    const int count = juce::jmin (block.getNumSamples(), forwardFade.remaining);
    const int channels = juce::jmin (forwardSnapshot.getNumChannels(), block.getNumChannels());
    const double length = (double) forwardFade.length;

    for (int i = 0; i < count; ++i)
    {
        const double t = juce::jlimit (0.0, 1.0, (double) (forwardFade.done + i + 1) / length) * juce::MathConstants<double>::halfPi;
        const double s = std::sin (t);
        const double c = std::cos (t);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = block.getWritePointer (ch);
            out[i] = (float) ((double) out[i] * s + (double) forwardSnapshot.getSample (ch, forwardFade.done + i) * c);
        }
    }

    setForwardFade (forwardFade.remaining - count, forwardFade.length, forwardFade.done + count);
}

void RealtimeManager::jumpToLive (int numChannels)
{
    const int queued = outputFifo.getCount (0);

    if (queued > 0)
    {
        const int n = juce::jmin (queued, forwardSnapshot.getNumSamples(), forwardFadeLength);

        for (int ch = 0; ch < juce::jmin (forwardSnapshot.getNumChannels(), numChannels); ++ch)
            if (outputFifo.getCount (ch) >= n)
                outputFifo.peek (ch, forwardSnapshot.getWritePointer (ch), n);

        setForwardFade (n, n, 0);
    }

    // Emptied even when nothing is queued, so that an overflowed queue takes slowed audio again.
    outputFifo.reset();
    backlog.clear();
}

//==============================================================================
bool RealtimeManager::guardAgainstNonFinite (juce::AudioBuffer<float>& block)
{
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

    if (fade.remaining < 1)
    {
        if (on)
            processReverbVariant (type, block);

        return;
    }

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

    if (fade.previousOn)
        processReverbVariant (fade.previousType, reverbScratch);

    if (on)
        processReverbVariant (type, block);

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
    return spindownEngineInUse.load() == 0 ? getVarispeedRate() : getStftRate();
}

//==============================================================================
juce::String RealtimeManager::getDebugInfoText() const
{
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
