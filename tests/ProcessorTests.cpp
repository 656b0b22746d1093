/*
 * Google Test cases that drive PluginProcessor as a host would and check its identity, bus
 * layouts, parameters, boot defaults, play-head snapshot, jump detection, stop fade and start-up
 * tempo adoption. Most tests use ProcessorFixture, which makes a fresh processor per test and
 * attaches a TestPlayHead. Each test sets that play head's info before a block and runs blocks
 * through the prepare, process and processAt helpers. The start-up tempo tests build their own
 * processors because a message-thread timer must fire between their steps, and they wait for it
 * through testenv helpers. Most checks read the processor's atomic fields directly after a block.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "TestEnvironment.h"
#include "TestPlayHead.h"

#include <cmath>
#include <limits>
#include <thread>

namespace
{
// The cast result is dereferenced without a check, so callers pass only speed, pitch or stretch
// handles, never the spin-down handle, whose parameter is an AudioParameterBool.
juce::AudioParameterFloat& floatParam (const ParameterHandle& handle)
{
    return *dynamic_cast<juce::AudioParameterFloat*> (handle.parameter);
}

// Every sample of every channel gets the same value, so blocks start with known, non-silent
// content.
void fillConstant (juce::AudioBuffer<float>& buffer, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, buffer.getNumSamples());
}

// Gives each test a new processor wired to the fixture's play head, so no state from one test
// reaches the next.
struct ProcessorFixture : public ::testing::Test
{
    void SetUp() override
    {
        processor = std::make_unique<PluginProcessor>();
        // The play head is attached before any test body runs, so every block reads head unless a
        // test swaps it.
        processor->setPlayHead (&head);
    }

    void TearDown() override
    {
        // Detaches head first, then destroys the processor explicitly instead of leaving it to
        // member destruction.
        processor->setPlayHead (nullptr);
        processor.reset();
    }

    // As a host does: the rate and block size are set before prepareToPlay.
    void prepare (double rate, int block)
    {
        // Hosts report the rate and block size before prepareToPlay, and the processor reads its
        // format from that call.
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        // The MIDI buffer stays empty; ReportsItsIdentity checks that the processor neither
        // accepts nor produces MIDI.
        processor->processBlock (buffer, midi);
    }

    // Processes one block with the play head at the given position.
    void processAt (juce::int64 position, int numSamples, bool playing = true)
    {
        head.info = TestPlayHead::playingAt (position);
        head.info.setIsPlaying (playing);
        juce::AudioBuffer<float> buffer (2, numSamples);
        // The constant 0.25 input means a block is never silent on entry.
        fillConstant (buffer, 0.25f);
        process (buffer);
    }

    // Declared before processor, so it is constructed first and destroyed last.
    TestPlayHead head;
    std::unique_ptr<PluginProcessor> processor;
};
} // namespace

// Program queries are fixed: one program, and the name "Default" for any index, including 7, which
// lies past that single program.
TEST_F (ProcessorFixture, ReportsItsIdentity)
{
    EXPECT_EQ (processor->getName(), "Marblequay Dunmoore");
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 9000.0);
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "Default");
    EXPECT_EQ (processor->getProgramName (7), "Default");

    ASSERT_EQ (processor->getBusCount (true), 1);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor->getMainBusNumOutputChannels(), 2);
}

// Only mono to mono and stereo to stereo pass; mismatched channel counts, 5.1, disabled sets and a
// layout without an output bus are refused.
TEST_F (ProcessorFixture, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;

    // hasIn and hasOut decide whether a bus is added at all, so the last case builds a layout with
    // a stereo input and no output bus.
    struct Case { Set in; Set out; bool hasIn; bool hasOut; bool expected; };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true, true, true },
        { Set::mono(), Set::mono(), true, true, true },
        { Set::mono(), Set::stereo(), true, true, false },
        { Set::stereo(), Set::mono(), true, true, false },
        { Set::create5point1(), Set::create5point1(), true, true, false },
        { Set::disabled(), Set::disabled(), true, true, false },
        { Set::stereo(), Set::stereo(), true, false, false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;

        if (c.hasIn)
            layout.inputBuses.add (c.in);

        if (c.hasOut)
            layout.outputBuses.add (c.out);

        // The failure message names the layout, printing "none" when no output bus was added.
        EXPECT_EQ (processor->isBusesLayoutSupported (layout), c.expected)
            << c.in.getDescription() << " -> " << (c.hasOut ? c.out.getDescription() : "none");
    }
}

// The host sees four parameters in this order, each with version hint 1, and the processor's
// handles point at those same objects.
TEST_F (ProcessorFixture, HasFourHostParametersInOrder)
{
    const auto& params = processor->getParameters();
    ASSERT_EQ (params.size(), 4);

    struct Expected { const char* id; const char* name; float start; float end; float def; };
    const Expected expected[] = {
        { "Speed_speedSemitone", "Speed Semitone", -12.0f, 0.0f, 0.0f },
        { "Pitch_pitchSemitone", "Pitch Semitone", -12.0f, 12.0f, 0.0f },
        { "Spindown_isSpinningDown", "Spin Down", 0.0f, 1.0f, 0.0f },
        { "Stretch_stretchFactor", "Stretch Factor", 0.5f, 1.0f, 1.0f },
    };

    for (int i = 0; i < 4; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected[i].id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), expected[i].name);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, expected[i].start);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, expected[i].end);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), expected[i].def);
    }

    EXPECT_EQ (processor->speedHandle.parameter, params[0]);
    EXPECT_EQ (processor->pitchHandle.parameter, params[1]);
    EXPECT_EQ (processor->spindownHandle.parameter, params[2]);
    EXPECT_EQ (processor->stretchHandle.parameter, params[3]);
    // Spin-down is the only bool; the other three are float parameters with linear ranges.
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (params[2]), nullptr);
    // Speed moves in steps of 0.00001 rather than whole semitones.
    EXPECT_FLOAT_EQ (floatParam (processor->speedHandle).getNormalisableRange().interval, 0.00001f);
}

TEST_F (ProcessorFixture, ParameterWritesClampAndMapLinearly)
{
    // Writes go in as the host sends them: plain value to normalised, then through
    // setValueNotifyingHost.
    auto write = [] (const ParameterHandle& h, float plain)
    {
        h.parameter->setValueNotifyingHost (h.parameter->convertTo0to1 (plain));
    };

    struct Case { const ParameterHandle* handle; float written; float stored; };
    // Out-of-range writes clamp to the range ends (3 to 0, -20 to -12, 30 to 12, 0.25 to 0.5);
    // in-range values such as -6.5 and 0.8 are kept.
    const Case cases[] = {
        { &processor->speedHandle, 3.0f, 0.0f },
        { &processor->speedHandle, -20.0f, -12.0f },
        { &processor->speedHandle, -6.5f, -6.5f },
        { &processor->pitchHandle, 30.0f, 12.0f },
        { &processor->stretchHandle, 0.25f, 0.5f },
        { &processor->stretchHandle, 0.8f, 0.8f },
    };

    for (const auto& c : cases)
    {
        write (*c.handle, c.written);
        EXPECT_NEAR (floatParam (*c.handle).get(), c.stored, 1.0e-4f) << c.written;
    }

    // The host's normalised 0.5 is the middle of each linear range.
    processor->speedHandle.parameter->setValueNotifyingHost (0.5f);
    processor->pitchHandle.parameter->setValueNotifyingHost (0.5f);
    processor->stretchHandle.parameter->setValueNotifyingHost (0.5f);
    // Worked: speed -12 + 0.5 × 12 = -6, pitch -12 + 0.5 × 24 = 0, stretch 0.5 + 0.5 × 0.5 = 0.75.
    EXPECT_NEAR (floatParam (processor->speedHandle).get(), -6.0f, 1.0e-4f);
    EXPECT_NEAR (floatParam (processor->pitchHandle).get(), 0.0f, 1.0e-4f);
    EXPECT_NEAR (floatParam (processor->stretchHandle).get(), 0.75f, 1.0e-4f);

    // The bool turns on at normalised 0.5 and off at 0.49, so its threshold lies between them.
    auto& spin = *dynamic_cast<juce::AudioParameterBool*> (processor->spindownHandle.parameter);
    spin.setValueNotifyingHost (0.5f);
    EXPECT_TRUE (spin.get());
    spin.setValueNotifyingHost (0.49f);
    EXPECT_FALSE (spin.get());
}

// A processor that has only been constructed, with no prepareToPlay, already reports 44100 Hz,
// 512-sample blocks, two channels and 120 BPM in 4/4. hostTempoDiffers is already true before any
// host tempo has been received.
TEST_F (ProcessorFixture, BootLeavesTheDocumentedDefaults)
{
    auto& p = *processor;
    EXPECT_TRUE (p.booted.load());
    EXPECT_TRUE (p.initialTempoPending.load());
    EXPECT_FLOAT_EQ (p.sampleRate.load(), 44100.0f);
    EXPECT_EQ (p.preparedBlockSize.load(), 512);
    EXPECT_EQ (p.currentBlockSize.load(), 512);
    EXPECT_EQ (p.maxBlockSize.load(), 512);
    EXPECT_EQ (p.numChannels.load(), 2);
    EXPECT_DOUBLE_EQ (p.hostBpm.load(), 120.0);
    EXPECT_FALSE (p.hasHostBpm.load());
    EXPECT_EQ (p.timeSigNumerator.load(), 4);
    EXPECT_EQ (p.timeSigDenominator.load(), 4);
    EXPECT_FLOAT_EQ (p.resultingTempo.load(), 120.0f);
    EXPECT_FLOAT_EQ (p.currentTempo.load(), 120.0f);
    EXPECT_TRUE (p.hostTempoDiffers.load());
    EXPECT_FLOAT_EQ (p.hostTempo.load(), 120.0f);
    EXPECT_FALSE (p.hostTempoReceived.load());

    EXPECT_EQ (p.presetModel.presetName, "Default Preset");
    EXPECT_FALSE (p.presetModel.isPresetDirty.load());
    EXPECT_EQ (p.playbackModeModel.playbackMode.load(), 1);
    EXPECT_EQ (p.chopModel.chopLengthId.load(), 5);
    EXPECT_FLOAT_EQ (p.chopModel.chopSmoothMs.load(), 6.0f);
    EXPECT_EQ (p.spindownEngineModel.spindownEngine.load(), 1);
    EXPECT_EQ (p.reverbModel.reverbType.load(), 1);
    EXPECT_FALSE (p.reverbModel.useReverb.load());
    EXPECT_FLOAT_EQ (p.originalTempoModel.originalTempo.load(), 120.0f);

    // Every dialog request, the ad panel, the transport-start flag and the catch-up flag start
    // cleared.
    for (auto* flag : { &p.copyrightDialogRequested, &p.savePresetDialogRequested, &p.tempoTargetDialogRequested,
                        &p.manualSpeedEditDialogRequested, &p.manualPitchEditDialogRequested,
                        &p.manualChopSpeedEditDialogRequested, &p.manualChopPitchEditDialogRequested,
                        &p.manualStretchEditDialogRequested, &p.adPanelVisible, &p.transportStarted,
                        &p.catchUpRequested })
        EXPECT_FALSE (flag->load());

    // The processor reports no latency to the host.
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST_F (ProcessorFixture, PrepareToPlayStoresFormatAndFadeLength)
{
    // The fade length works out to 20 ms of samples: 48000 × 0.02 = 960 and 44100 × 0.02 = 882. A
    // second prepare recomputes it for the new rate.
    prepare (48000.0, 256);
    EXPECT_FLOAT_EQ (processor->sampleRate.load(), 48000.0f);
    EXPECT_EQ (processor->preparedBlockSize.load(), 256);
    EXPECT_EQ (processor->maxBlockSize.load(), 256);
    EXPECT_EQ (processor->numChannels.load(), 2);
    EXPECT_EQ (processor->stopFade->length, 960);

    prepare (44100.0, 512);
    EXPECT_EQ (processor->stopFade->length, 882);
}

// In speed mode the original tempo is scaled by 2^(semitones / 12): 100 × 2^-1 = 50. In playback
// mode 5 the stretch factor is used instead: 100 × 0.75 = 75, even though speed is still at -12.
TEST_F (ProcessorFixture, ComputesResultingTempoFromSpeedOrStretch)
{
    processor->originalTempoModel.originalTempo.store (100.0f);
    processor->speedHandle.parameter->setValueNotifyingHost (processor->speedHandle.parameter->convertTo0to1 (-12.0f));
    EXPECT_NEAR (processor->computeResultingTempo(), 50.0f, 1.0e-3f);

    processor->playbackModeModel.playbackMode.store (5);
    processor->stretchHandle.parameter->setValueNotifyingHost (processor->stretchHandle.parameter->convertTo0to1 (0.75f));
    EXPECT_NEAR (processor->computeResultingTempo(), 75.0f, 1.0e-3f);
}

TEST_F (ProcessorFixture, DetectsHostPositionJumpsOfMoreThanFourSamples)
{
    prepare (44100.0, 512);

    // Each block expects the host at the previous position plus 512. After 1024 the expected
    // position is 1536, so 2000 is a jump of 464, and 2512 then matches. 3028 is only 4 past the
    // expected 3024 and does not count as a jump. 3500 is 40 short of 3540, a jump of -40.
    struct Case { juce::int64 position; bool jump; double jumpSamples; };
    const Case cases[] = { { 0, false, 0 }, { 512, false, 0 }, { 1024, false, 0 },
                           { 2000, true, 464 }, { 2512, false, 0 }, { 3028, false, 0 }, { 3500, true, -40 } };

    for (const auto& c : cases)
    {
        processAt (c.position, 512);
        EXPECT_EQ (processor->jumpDetected.load(), c.jump) << c.position;
        // Every case hands the host a position, so the flag stays true throughout.
        EXPECT_TRUE (processor->samplePositionFromHost.load());

        if (c.jump)
        {
            EXPECT_DOUBLE_EQ (processor->lastJumpSamples.load(), c.jumpSamples);
        }
    }
}

TEST_F (ProcessorFixture, PositionsAtTheInt64LimitsDoNotOverflow)
{
    prepare (44100.0, 512);
    constexpr auto lowest = std::numeric_limits<juce::int64>::min();
    constexpr auto highest = std::numeric_limits<juce::int64>::max();

    // Moving from lowest to highest is a difference near 1.8e19, past the int64 range, and the
    // test expects it as a large positive double.
    processAt (lowest, 512);
    processAt (highest, 512);
    EXPECT_TRUE (processor->jumpDetected.load());
    EXPECT_GT (processor->lastJumpSamples.load(), 1.0e18);

    // The expected position stops at the limit: a host that stays there does not jump.
    processAt (highest, 512);
    EXPECT_FALSE (processor->jumpDetected.load());

    processAt (lowest, 512);
    // The reverse move gives a large negative jump.
    EXPECT_TRUE (processor->jumpDetected.load());
    EXPECT_LT (processor->lastJumpSamples.load(), -1.0e18);

    // Without a host position the processor advances its own and stops at the limit too.
    processAt (highest - 100, 512);
    head.info.setTimeInSamples ({});
    juce::AudioBuffer<float> buffer (2, 512);
    process (buffer);
    EXPECT_DOUBLE_EQ (processor->hostSamplePosition.load(), (double) highest);
}

TEST_F (ProcessorFixture, ATempoThatIsNotFiniteCountsAsAbsent)
{
    prepare (44100.0, 512);

    struct Case { double bpm; bool adopted; };
    // hostTempo rejects infinities, NaN and 0. It also rejects 1e300, which is finite as a double
    // but too large for a float. 1e12 and 3e38 fit in a float and are adopted. hasHostBpm checks
    // only the double, so 1e300 still sets it while hostTempo stays at 120.
    const Case cases[] = { { 97.0, true }, { INFINITY, false }, { -INFINITY, false }, { std::nan (""), false },
                           { 1.0e300, false }, { 1.0e12, true }, { 0.0, false }, { 3.0e38, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        // Resetting before each case keeps one case's adopted tempo from hiding a refusal in the
        // next.
        processor->hostTempo.store (120.0f);
        processor->hostTempoReceived.store (false);
        head.info = TestPlayHead::playingAt (0, c.bpm);
        juce::AudioBuffer<float> buffer (2, 512);
        process (buffer);

        EXPECT_EQ (processor->hostTempoReceived.load(), c.adopted);
        EXPECT_FLOAT_EQ (processor->hostTempo.load(), c.adopted ? (float) c.bpm : 120.0f);
        EXPECT_TRUE (std::isfinite (processor->hostTempo.load()));

        // The snapshot keeps the double the host reported when it is finite and positive.
        EXPECT_EQ (processor->hasHostBpm.load(), std::isfinite (c.bpm) && c.bpm > 0.0);
    }
}

// One position query per block serves both the snapshot and the tempo.
TEST_F (ProcessorFixture, AsksThePlayHeadOncePerBlock)
{
    // Counts getPosition calls; the counter is mutable because getPosition is const.
    struct CountingPlayHead : TestPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            ++queries;
            return TestPlayHead::getPosition();
        }

        mutable int queries = 0;
    };

    CountingPlayHead counting;
    counting.info = TestPlayHead::playingAt (0, 97.0);
    processor->setPlayHead (&counting);
    prepare (44100.0, 512);
    // Queries made during prepare are discarded, so only the block's queries are counted.
    counting.queries = 0;

    juce::AudioBuffer<float> buffer (2, 512);
    process (buffer);
    EXPECT_EQ (counting.queries, 1);
    EXPECT_FLOAT_EQ (processor->hostTempo.load(), 97.0f);
    EXPECT_TRUE (processor->hostIsPlaying.load());
    // counting is a local that dies before TearDown, so the fixture's head is attached again
    // first.
    processor->setPlayHead (&head);
}

TEST_F (ProcessorFixture, AdvancesItsOwnPositionWhenTheHostReportsNone)
{
    prepare (44100.0, 512);
    // This block sets the expected next position to 1512.
    processAt (1000, 512);

    for (int block = 1; block <= 3; ++block)
    {
        head.info = TestPlayHead::playingAt (0);
        // The host is still playing but gives no sample position, so each block adds 512 to the
        // processor's own position: 1512, 2024, 2536.
        head.info.setTimeInSamples (juce::nullopt);
        juce::AudioBuffer<float> buffer (2, 512);
        process (buffer);
        EXPECT_DOUBLE_EQ (processor->hostSamplePosition.load(), 1000.0 + 512.0 * block);
        EXPECT_FALSE (processor->samplePositionFromHost.load());
        // Positions the processor advances itself never count as jumps.
        EXPECT_FALSE (processor->jumpDetected.load());
    }
}

TEST_F (ProcessorFixture, SnapshotsMusicalPositionWithFallbacks)
{
    prepare (44100.0, 512);

    head.info = TestPlayHead::playingAt (0, 96.0);
    head.info.setPpqPosition (8.5);
    head.info.setPpqPositionOfLastBarStart (8.0);
    head.info.setBarCount (5);
    head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
    juce::AudioBuffer<float> buffer (2, 512);
    process (buffer);

    EXPECT_TRUE (processor->hasPpqPosition.load());
    EXPECT_DOUBLE_EQ (processor->ppqPosition.load(), 8.5);
    EXPECT_DOUBLE_EQ (processor->barStartPpq.load(), 8.0);
    EXPECT_DOUBLE_EQ (processor->barCount.load(), 5.0);
    EXPECT_DOUBLE_EQ (processor->hostBpm.load(), 96.0);
    EXPECT_EQ (processor->timeSigNumerator.load(), 6);
    EXPECT_EQ (processor->timeSigDenominator.load(), 8);
    EXPECT_FLOAT_EQ (processor->hostTempo.load(), 96.0f);
    EXPECT_TRUE (processor->hostTempoReceived.load());

    // Missing fields: flags drop, the last musical values stay, a bad signature becomes 4/4.
    head.info = TestPlayHead::playingAt (512, 0.0);
    head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 0, 4 });
    process (buffer);

    EXPECT_FALSE (processor->hasPpqPosition.load());
    // ppqPosition keeps 8.5 while its flag is false, so readers must check hasPpqPosition before
    // trusting the value.
    EXPECT_DOUBLE_EQ (processor->ppqPosition.load(), 8.5);
    EXPECT_FALSE (processor->hasBarStartPpq.load());
    EXPECT_FALSE (processor->hasBarCount.load());
    EXPECT_FALSE (processor->hasHostBpm.load());
    EXPECT_FLOAT_EQ (processor->hostTempo.load(), 96.0f);
    EXPECT_EQ (processor->timeSigNumerator.load(), 4);
    EXPECT_EQ (processor->timeSigDenominator.load(), 4);
}

TEST_F (ProcessorFixture, StopFadeIsLinearAcrossBlocksThenPassesInputThrough)
{
    // A twin that keeps playing gives the engine output the fade is applied to: both run the
    // same deterministic engine on the same input.
    PluginProcessor twin;
    // twinHead always reports playing, so the twin never fades.
    TestPlayHead twinHead;
    twin.setPlayHead (&twinHead);

    for (auto* p : { processor.get(), &twin })
    {
        p->setRateAndBufferSizeDetails (44100.0, 512);
        p->prepareToPlay (44100.0, 512);
    }

    // A sine at amplitude 0.4, offset in phase per channel and indexed by absolute position, so
    // the signal stays continuous across blocks and is identical for both processors.
    auto fillSignal = [] (juce::AudioBuffer<float>& b, juce::int64 start)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, 0.4f * (float) std::sin (0.031 * (double) (start + i) + ch));
    };

    // Long enough for the engine's latency to have passed, so its output is not silent.
    juce::int64 position = 0;

    // Sixteen blocks, 8192 samples in all, with both processors playing.
    for (; position < 16 * 512; position += 512)
    {
        juce::AudioBuffer<float> a (2, 512), b (2, 512);
        fillSignal (a, position);
        fillSignal (b, position);
        head.info = TestPlayHead::playingAt (position);
        twinHead.info = TestPlayHead::playingAt (position);
        process (a);
        juce::MidiBuffer midi;
        twin.processBlock (b, midi);
    }

    EXPECT_TRUE (processor->hostIsPlaying.load());

    // Stopped blocks: gains 882/882, 881/882, ... continuing across blocks, then silence.
    juce::AudioBuffer<float> buffer (2, 512);
    int faded = 0;

    for (int block = 0; block < 2; ++block, position += 512)
    {
        juce::AudioBuffer<float> reference (2, 512);
        fillSignal (buffer, position);
        fillSignal (reference, position);
        head.info = TestPlayHead::playingAt (position);
        // Only the fixture's play head stops; the twin keeps playing, so reference holds the
        // unfaded engine output for the same block.
        head.info.setIsPlaying (false);
        twinHead.info = TestPlayHead::playingAt (position);
        process (buffer);
        juce::MidiBuffer midi;
        twin.processBlock (reference, midi);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < 512; ++i)
            {
                // The gain numerator carries across blocks. Block 0 uses 882 - i, and block 1 uses
                // 370 - i, so the second block is zero from index 370 on.
                const int r = 882 - (faded + i);
                const float expected = r >= 1 ? reference.getSample (ch, i) * ((float) r / 882.0f) : 0.0f;
                // The comparison is exact: the output must equal reference × (r / 882) as a float,
                // and the test stops at the first mismatch.
                ASSERT_EQ (buffer.getSample (ch, i), expected) << "block " << block << " ch " << ch << " i " << i;
            }
        }

        faded += 512;
    }

    // The second block's first 370 samples still carry gains from 370/882 down to 1/882, so the
    // block is not yet silent.
    EXPECT_GT (buffer.getMagnitude (0, 0, 370), 0.01f);
    // twinHead is declared after twin and is destroyed before it, so the twin's play head is
    // cleared here.
    twin.setPlayHead (nullptr);

    // Faded out: the host's input passes through bit for bit.
    for (int block = 0; block < 2; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            // Ramps with tiny steps, so any gain or processing would change some bits.
            buffer.setSample (0, i, 0.001f * (float) i);
            buffer.setSample (1, i, -0.3f + 1.0e-7f * (float) i);
        }

        juce::AudioBuffer<float> copy (buffer);
        process (buffer);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (ch), copy.getReadPointer (ch), sizeof (float) * 512));
    }

    // Playing again zeroes the counters; the start flag is raised and consumed by the engine's
    // update within the same block.
    processAt (position, 512);
    // This one playing block also resets the fade's remaining count to 0 and clears
    // transportStarted again.
    EXPECT_TRUE (processor->hostIsPlaying.load());
    EXPECT_FALSE (processor->transportStarted.load());
    EXPECT_EQ (processor->stopFade->remaining[0], 0);
}

TEST_F (ProcessorFixture, EmptyBlocksUpdateTheSnapshotOnly)
{
    prepare (44100.0, 512);
    // The block has zero samples, but the play head still reports playing at 90 BPM.
    head.info = TestPlayHead::playingAt (0, 90.0);
    juce::AudioBuffer<float> empty (2, 0);
    process (empty);

    EXPECT_TRUE (processor->hostIsPlaying.load());
    EXPECT_TRUE (processor->previousPlaying.load());
    EXPECT_FLOAT_EQ (processor->hostTempo.load(), 90.0f);
    // No audio work happens: the level accumulator is untouched, and currentBlockSize keeps the
    // 512 from prepare.
    EXPECT_EQ (processor->levelHistory->accumulator, 0.0f);
    EXPECT_EQ (processor->currentBlockSize.load(), 512);
}

TEST_F (ProcessorFixture, WithoutPlayHeadTheInputPassesThrough)
{
    // With no play head the processor treats the host as not playing and leaves the input as it
    // is.
    processor->setPlayHead (nullptr);
    prepare (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    fillConstant (buffer, 0.7f);
    process (buffer);

    EXPECT_FALSE (processor->hostIsPlaying.load());
    EXPECT_FLOAT_EQ (buffer.getSample (0, 100), 0.7f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 511), 0.7f);
}

TEST_F (ProcessorFixture, MaxBlockSizeOnlyGrowsDuringProcessing)
{
    // Prepared for 256, a 1024-sample block raises the maximum, and a later 128-sample block does
    // not lower it. currentBlockSize follows each block.
    prepare (44100.0, 256);
    processAt (0, 1024);
    EXPECT_EQ (processor->maxBlockSize.load(), 1024);
    EXPECT_EQ (processor->currentBlockSize.load(), 1024);
    processAt (1024, 128);
    EXPECT_EQ (processor->maxBlockSize.load(), 1024);
    EXPECT_EQ (processor->currentBlockSize.load(), 128);
}

TEST (ProcessorStartupTempo, AdoptsAHostTempoFromTheFirstSecondOnly)
{
    // Runs the same sequence twice: once with the first tempo arriving before the start-up timer,
    // once after it.
    for (const bool early : { true, false })
    {
        PluginProcessor processor;
        TestPlayHead head;
        processor.setPlayHead (&head);
        processor.setRateAndBufferSizeDetails (44100.0, 512);
        processor.prepareToPlay (44100.0, 512);

        // The first second ends when the processor's start-up timer fires (on the message thread).
        const auto firstSecondOver = [&processor] { return ! processor.initialTempoPending.load(); };

        if (! early)
            ASSERT_TRUE (testenv::pumpUntil (firstSecondOver));

        head.info = TestPlayHead::playingAt (0, 96.0);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        // In the early case the block is processed first, and the timer that follows adopts 96 as
        // the original tempo.
        if (early)
            EXPECT_TRUE (testenv::pumpUntil (firstSecondOver));
        else
            EXPECT_TRUE (testenv::waitForTimers()); // a late tempo is not adopted at any later tick

        EXPECT_FALSE (processor.initialTempoPending.load());

        if (early)
        {
            EXPECT_FLOAT_EQ (processor.originalTempoModel.originalTempo.load(), 96.0f);
            EXPECT_FALSE (processor.hostTempoDiffers.load());
        }
        else
        {
            EXPECT_FLOAT_EQ (processor.originalTempoModel.originalTempo.load(), 120.0f);
            EXPECT_TRUE (processor.hostTempoDiffers.load());
        }

        // head is declared after processor in the loop body and is destroyed first, so it is
        // detached here.
        processor.setPlayHead (nullptr);
    }
}

TEST (ProcessorStartupTempo, KeepsATempoThatTheHostRestoredBeforeTheTimer)
{
    // A saved project at 96 BPM, reloaded in a host that now runs at 132 BPM.
    juce::MemoryBlock saved;
    {
        // Saves a state whose original tempo is 96 before any host tempo is seen.
        PluginProcessor original;
        original.originalTempoModel.originalTempo = 96.0f;
        original.getStateInformation (saved);
    }

    // Eleven bytes of text that setStateInformation refuses, so nothing is restored and the host's
    // 132 is adopted.
    const juce::MemoryBlock refused ("not a state", 11);

    const struct
    {
        const char* name;
        const juce::MemoryBlock& chunk;
        bool fromWorker;
        float expectedTempo;
    } cases[] = {
        { "restored on the message thread", saved, false, 96.0f },
        { "restored from a host thread", saved, true, 96.0f },
        { "refused chunk restores nothing", refused, false, 132.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        PluginProcessor processor;
        TestPlayHead head;
        processor.setPlayHead (&head);
        processor.setRateAndBufferSizeDetails (44100.0, 512);
        processor.prepareToPlay (44100.0, 512);

        // As hosts do: restore right after creation, then run blocks at the host's tempo.
        if (c.fromWorker)
        {
            // join() returns before any block runs, so the restore has finished by the time the
            // host tempo arrives.
            std::thread host ([&] { processor.setStateInformation (c.chunk.getData(), (int) c.chunk.getSize()); });
            host.join();
        }
        else
        {
            processor.setStateInformation (c.chunk.getData(), (int) c.chunk.getSize());
        }

        head.info = TestPlayHead::playingAt (0, 132.0);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        // Waits for the start-up timer, whose firing clears initialTempoPending.
        EXPECT_TRUE (testenv::pumpUntil ([&processor] { return ! processor.initialTempoPending.load(); }));
        EXPECT_FALSE (processor.initialTempoPending.load());
        EXPECT_FLOAT_EQ (processor.originalTempoModel.originalTempo.load(), c.expectedTempo);

        // After the timer, one more block compares the host's 132 with the original tempo: they
        // differ after a restore to 96 and match when 132 was adopted.
        processor.processBlock (buffer, midi);
        EXPECT_EQ (processor.hostTempoDiffers.load(), c.expectedTempo != 132.0f);

        processor.setPlayHead (nullptr);
    }
}
