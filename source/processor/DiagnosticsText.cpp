/*
 * Builds the plain-text support report. processorBlock reads parameters, processor atomics and
 * engine getters into "Name: value" lines, and makeDebugInfoText puts a heading before them and
 * the engine's own debug text after them. Small helpers format numbers, optional host values,
 * yes/no flags, the input layout and a NaN self-test. The spin-down lines all come from a single
 * reading of the rebuild flag and of the engine in use, so they describe one state.
 */
#include "DiagnosticsText.h"
#include "AdvertisementTexts.h"
#include "BuildDate.h"
#include "Platform.h"
#include "PluginProcessor.h"
#include "PresetManager.h"
#include "RealtimeManager.h"
#include "StateTree.h"
#include "VarispeedSpindown.h"

#include <cmath>
#include <cstring>
#include <limits>

// Example: 28800000.0 prints as "28800000", while 0.5 and infinities use juce::String's double
// form.
juce::String plainNumber (double value)
{
    // Beyond 2^53 not every whole number is representable; leave those to the default form.
    if (std::isfinite (value) && value == std::trunc (value) && std::abs (value) < 9007199254740992.0)
        return juce::String ((juce::int64) value);

    return juce::String (value);
}

juce::String getCpuVendorText()
{
    return platform::getCpuVendor();
}

juce::int64 getTotalMemoryMegabytes()
{
    // Example: 8589934592 bytes give 8192 + 1 = 8193.
    return platform::getTotalPhysicalMemory() / 1048576 + 1;
}

namespace
{
juce::String hostOptional (bool has, double value, int decimals)
{
    // Used for host values that come with a separate has-flag, so a missing value shows as "not
    // reported" instead of the stored number.
    return has ? juce::String (value, decimals) : juce::String ("not reported");
}

juce::String yesNo (bool b)  { return b ? "Yes" : "No"; }

juce::String varispeedPhaseName (int phase)
{
    // Phases outside the enum print "Unknown".
    switch (phase)
    {
        case VarispeedSpindown::idle:      return "Idle";
        case VarispeedSpindown::spinning:  return "Spinning";
        case VarispeedSpindown::finished:  return "Finished";
        case VarispeedSpindown::releasing: return "Releasing";
        default:                           return "Unknown";
    }
}

juce::String channelLayoutText (PluginProcessor& p)
{
    // With no input channels the bus is not consulted. Otherwise the main input bus's current
    // layout is described, and a missing bus describes the disabled set.
    if (p.getTotalNumInputChannels() < 1)
        return "Unknown Channel Layout";

    const auto* bus = p.getBus (true, 0);
    const auto set = bus != nullptr ? bus->getCurrentLayout() : juce::AudioChannelSet::disabled();
    return set.getDescription();
}

juce::String nanProbes()
{
    // volatile keeps the compiler from folding the checks away.
    volatile double nan = std::numeric_limits<double>::quiet_NaN();
    const double x = nan;

    // The isfinite result is negated, so on every probe Yes means the NaN was detected.
    return "\nNaN Detected: std::isnan " + yesNo (std::isnan (x))
           + ", std::isfinite " + yesNo (! std::isfinite (x))
           + ", x != x " + yesNo (x != x);
}

juce::String processorBlock (PluginProcessor& p)
{
    auto& engine = *p.engine;

    const auto speed = (double) p.speedParameter->get();
    const auto pitch = (double) p.pitchParameter->get();
    const auto stretch = (double) p.stretchParameter->get();
    const bool spindownOn = p.spindownParameter->get();

    // One read of the build flag and the engine in use, so the spin-down lines agree.
    const bool notBuilt = engine.rebuildPending.load();
    // Engine 1 is the STFT spin-down. The Varispeed-only lines (lag, history capacity and
    // oversized blocks) print 0 whenever it is in use or the engine is not built.
    const bool stftInUse = engine.getSpindownEngineInUse() == 1;
    const bool varispeedReadable = ! notBuilt && ! stftInUse;

    juce::String spindownPhase;

    if (notBuilt)
        spindownPhase = "Not Built";
    else if (stftInUse)
        spindownPhase = "STFT engine";
    else
        spindownPhase = varispeedPhaseName (engine.getVarispeedPhase());

    // When the engine is not built the rate shows as 1.0; otherwise it comes from whichever engine
    // is in use.
    const double spindownRate = notBuilt ? 1.0 : (double) (stftInUse ? engine.getStftRate() : engine.getVarispeedRate());

    const int reverbType = p.reverbModel.reverbType.load();
    // Reverb type 1 is Serial and 2 is Parallel; any other value leaves the variant empty.
    const juce::String reverbVariant = reverbType == 1 ? "Serial" : reverbType == 2 ? "Parallel" : "";

    const int mode = p.playbackModeModel.playbackMode.load();
    const juce::String modeName = mode == Model::chopPlayback ? "Chop" : mode == Model::stretchPlayback ? "Stretch" : "Simple";

    const float smoothMs = p.chopModel.chopSmoothMs.load();
    const double engineRate = (double) engine.getSampleRate();
    // Capture capacity in samples divided by the engine rate; a zero rate gives 0 instead of
    // dividing by zero.
    const double captureSeconds = engineRate > 0.0 ? (double) engine.getCaptureBufferCapacity() / engineRate : 0.0;

    juce::String t;
    // Reserves room once so the many appends below do not keep regrowing the string.
    t.preallocateBytes (4096);

    // Lines appear in this fixed order. The C++ Standard line is __cplusplus / 100 mod 100, so
    // 201703 prints 17. The host sample position gets a free-running suffix when the host gave
    // none, and host values without their flag print "not reported".
    t << "-- Processor --"
      << "\nBuilt: " << getBuildDateText()
      << "\nApplication: " << productName
      << "\nVersion: " << getPluginVersionText()
      << "\nFormat: " << p.getFormatName()
      << "\nOS: " << juce::SystemStats::getOperatingSystemName()
      << "\nDAW: " << juce::PluginHostType().getHostDescription()
      << "\nChannel Layout: " << channelLayoutText (p)
      << "\nSample Rate: " << plainNumber ((double) p.sampleRate.load())
      << "\nPrepare To Play Samples Per Block: " << p.preparedBlockSize.load()
      << "\nCurrent Samples In Block: " << p.currentBlockSize.load()
      << "\nMax Samples Per Block: " << p.maxBlockSize.load()
      << "\nInput Channels: " << p.getTotalNumInputChannels()
      << "\nOutput Channels: " << p.getTotalNumOutputChannels()
      << "\nProcessor: " << getCpuVendorText()
      << "\nArchitecture: 64"
      << "\nRAM: " << juce::String (getTotalMemoryMegabytes()) << " MB"
      << "\nJUCE: " << juce::SystemStats::getJUCEVersion().replace ("JUCE ", "")
      << "\nC++ Standard: " << (int) ((__cplusplus / 100) % 100)
      << "\nBuild Type: Release"
      << "\nFast Math: No"
      << nanProbes()
      << "\nBuild Date: " << getCompileDateText()
      << "\nBuild Time: " << getCompileTimeText()
      << "\nInstance: " << p.settingsManager.getValue (AdvertisementTexts::getUserValueKey())
      << "\nProduct: " << AdvertisementTexts::getClientText()
      << "\nSpeedSemitone: " << plainNumber (speed)
      << "\nPitchSemitone: " << plainNumber (pitch)
      << "\nStretchFactor: " << plainNumber (stretch)
      << "\nSpindown: " << (spindownOn ? "On" : "Off")
      << "\nSpindown Engine: " << (p.spindownEngineModel.spindownEngine.load() == 1 ? "STFT" : "Varispeed")
      << "\nSpindown Engine Active: " << (stftInUse ? "STFT" : "Varispeed")
      << "\nSpindown Phase: " << spindownPhase
      << "\nSpindown Rate: " << juce::String (spindownRate, 4)
      << "\nSpindown Lag: " << (varispeedReadable ? engine.getVarispeedLag() : 0) << " samples"
      << "\nSpindown History Capacity: " << (varispeedReadable ? engine.getVarispeedHistoryCapacity() : 0) << " samples"
      << "\nSpindown Oversized Blocks: " << (varispeedReadable ? engine.getVarispeedOversizedBlocks() : 0)
      << "\nReverb: " << (p.reverbModel.useReverb.load() ? "Reverb: On" : "Reverb: Off") << " (" << reverbVariant << ")"
      << "\nGain Reduction: " << (p.processingEffectsModel.disableGainReduction.load() ? "Disabled" : "Enabled")
      << "\nHard Limiter: " << (p.processingEffectsModel.disableLimiter.load() ? "Disabled" : "Enabled")
      << "\nOriginal Key: " << p.keyModel.originalKey.load()
      << "\nOriginal Tempo: " << plainNumber ((double) p.originalTempoModel.originalTempo.load())
      << "\nPreset: " << p.presetModel.presetName << " (Dirty: " << yesNo (p.presetModel.isPresetDirty.load()) << ")"
      << "\nPlayback Mode: " << modeName
      << "\nReverse: " << (p.reverseModel.isReversed.load() ? "On" : "Off")
      << "\nReverse Feature: Disabled"
      << "\nChop Length: " << ChopLength::forId (p.chopModel.chopLengthId.load()).name
      << "\nChop Smooth: " << juce::String ((double) smoothMs, 2) << " ms (" << chopSmoothSteps[chopSmoothIndex (smoothMs)].name << ")"
      << "\nChop Grid Source: " << chopGridSourceText (engine.getChopGridSource())
      << "\nChop Live Window: " << juce::String (engine.getChopLiveWindow(), 1) << " samples"
      << "\nChop Crossfade: " << engine.getChopCrossfade() << " samples"
      << "\nChop Reanchor Delay: " << engine.getReanchorDelay() << " samples"
      << "\nChop Reanchor Keep: " << engine.getReanchorKeep() << " samples"
      << "\nChop Content Lag: " << engine.getContentLag() << " samples"
      << "\nChop Pending Reanchors: " << engine.getPendingReanchorCount()
      << "\nReverse Fallback Last Block: " << engine.getReverseFallbackCount() << " samples"
      << "\nCapture Buffer Capacity: " << juce::String (captureSeconds, 1) << " seconds"
      << "\nReported Latency: " << p.getLatencySamples() << " samples"
      << "\nForward Fade Remaining: " << engine.getForwardFadeRemaining() << " samples"
      << "\nSeconds Behind Live: " << juce::String ((double) p.secondsBehindLive.load(), 2) << " seconds"
      << "\nBacklog Segments: " << engine.getBacklogSegmentCount()
      << "\nHost Sample Position: " << plainNumber (p.hostSamplePosition.load())
      << (p.samplePositionFromHost.load() ? "" : " (free running, host reports none)")
      << "\nHost Quarter Note Position: " << hostOptional (p.hasPpqPosition.load(), p.ppqPosition.load(), 6)
      << "\nHost Bar Start Quarter Note: " << hostOptional (p.hasBarStartPpq.load(), p.barStartPpq.load(), 6)
      << "\nHost Bar Count: " << (p.hasBarCount.load() ? plainNumber (p.barCount.load()) : juce::String ("not reported"))
      << "\nHost Tempo: " << hostOptional (p.hasHostBpm.load(), p.hostBpm.load(), 3)
      << "\nHost Time Signature: " << p.timeSigNumerator.load() << "/" << p.timeSigDenominator.load()
      << "\nHost Last Jump: " << plainNumber (p.lastJumpSamples.load()) << " samples";

    return t;
}
} // namespace

juce::String makeDebugInfoText (PluginProcessor& processor)
{
    // Heading, then the processor block, a newline and the engine's own debug text.
    return "Debug Info: \n\n" + processorBlock (processor) + "\n" + processor.engine->getDebugInfoText();
}
