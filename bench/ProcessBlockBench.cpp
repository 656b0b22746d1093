// Audio-callback cost of the whole processor, one 512-sample stereo block per iteration.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "BenchPlayHead.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
// Writes the same mono sine to every channel, carrying the phase across calls so consecutive
// blocks join without a jump.
void fillSine (juce::AudioBuffer<float>& buffer, double& phase, double increment)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float v = 0.5f * (float) std::sin (phase);
        phase += increment;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, v);
    }
}

void BM_ProcessBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PluginProcessor processor;
    BenchPlayHead head;
    // The play head always reports playing at 120 BPM, and the loop advances it by one block each
    // iteration, so the processor sees a moving transport.
    processor.setPlayHead (&head);
    processor.setRateAndBufferSizeDetails (44100.0, 512);
    processor.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;

    for (auto _ : state)
    {
        // The increment is 2π·440/44100, about 0.0627 radians per sample, which gives a 440 Hz
        // tone at the prepared rate.
        fillSine (buffer, phase, 2.0 * juce::MathConstants<double>::pi * 440.0 / 44100.0);
        processor.processBlock (buffer, midi);
        head.position += 512;
        // Marking the output as used keeps the compiler from discarding the processing.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    processor.setPlayHead (nullptr);
}
} // namespace

BENCHMARK (BM_ProcessBlock)->Unit (benchmark::kMicrosecond);

// Whole processBlock at speed 0 with the reverb stage: 0 serial, 1 parallel, 2 switching between
// the two every 8 blocks, so a switch crossfade (both variants running) is nearly always active.
void BM_ReverbStage (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PluginProcessor processor;
    BenchPlayHead head;
    processor.setPlayHead (&head);
    processor.reverbModel.useReverb.store (true);
    // Argument 1 selects reverb type 2. Arguments 0 and 2 start on type 1, and argument 2 then
    // alternates from there.
    processor.reverbModel.reverbType.store (state.range (0) == 1 ? 2 : 1);
    processor.setRateAndBufferSizeDetails (44100.0, 512);
    processor.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    int block = 0;

    for (auto _ : state)
    {
        // Because of short-circuiting, the counter only advances for argument 2. The type flips on
        // blocks 8, 16, 24 and so on.
        if (state.range (0) == 2 && ++block % 8 == 0)
            processor.reverbModel.reverbType.store (processor.reverbModel.reverbType.load() == 1 ? 2 : 1);

        fillSine (buffer, phase, 2.0 * juce::MathConstants<double>::pi * 440.0 / 44100.0);
        processor.processBlock (buffer, midi);
        head.position += 512;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    processor.setPlayHead (nullptr);
}

BENCHMARK (BM_ReverbStage)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
