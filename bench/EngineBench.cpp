// Cost of the whole audio callback in the main playback settings, beside Rubber Band alone on the
// same audio and settings, so the engine's overhead over the stretch library shows as a ratio.
// Each run measures every block and reports, besides the mean:
//   rtf          seconds of audio processed per CPU second
//   p99_ms       99th-percentile block time, and p99_period its share of the block period
//   max_ms       slowest block, and max_period its share of the block period
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <rubberband/RubberBandStretcher.h>

#include "BenchPlayHead.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct Scenario
{
    const char* name;
    float speed;
    float pitch;
    float stretch;
    int mode;
    int spinEngine = -1;       // spin-down engine switched on at the start, -1 for none
    double spinLeadSeconds = 0; // how long the spin runs before the measurement starts
    int chopLengthId = 5;
};

// The spin-down runs at 120 BPM: Varispeed is measured over its last second and the silence
// after it, STFT over the slow tail where its stretcher runs at time factors up to 5.
const Scenario scenarios[] = {
    { "speed 0", 0.0f, 0.0f, 1.0f, 1 },
    { "speed -12", -12.0f, 0.0f, 1.0f, 1 },
    { "speed -12 pitch -12", -12.0f, -12.0f, 1.0f, 1 },
    { "stretch 0.5 pitch +7", 0.0f, 7.0f, 0.5f, 5 },
    { "speed 0 Varispeed spin end", 0.0f, 0.0f, 1.0f, 1, 0, 3.0 },
    { "speed 0 STFT spin end", 0.0f, 0.0f, 1.0f, 1, 1, 3.0 },
    { "chop 1/4 speed -12", -12.0f, 0.0f, 1.0f, 4, -1, 0.0, 3 },
};

constexpr double measuredSeconds = 10.0;
constexpr double warmUpSeconds = 1.0;

void fillMusic (juce::AudioBuffer<float>& buffer, juce::int64 start, double rate)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = (double) (start + i) / rate;
            buffer.setSample (ch, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t + ch)
                                              + 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * 1318.5 * t)
                                              + 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 5274.0 * t * (1.0 + 0.01 * std::sin (t)))));
        }
}

void report (benchmark::State& state, std::vector<double>& blockSeconds, int blockSize, double rate)
{
    std::sort (blockSeconds.begin(), blockSeconds.end());
    double total = 0.0;

    for (double s : blockSeconds)
        total += s;

    const double period = blockSize / rate;
    const double p99 = blockSeconds[(size_t) std::min (blockSeconds.size() - 1, (size_t) std::ceil (0.99 * (double) blockSeconds.size()) - 1)];
    const double slowest = blockSeconds.back();

    state.counters["rtf"] = (double) blockSeconds.size() * period / total;
    state.counters["p99_ms"] = p99 * 1000.0;
    state.counters["max_ms"] = slowest * 1000.0;
    state.counters["period_ms"] = period * 1000.0;
    state.counters["p99_period"] = p99 / period;
    state.counters["max_period"] = slowest / period;
}

// Args: sample rate, block size, scenario index.
void BM_EngineProcessBlock (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    const auto& scenario = scenarios[state.range (2)];
    state.SetLabel (scenario.name);

    juce::ScopedJuceInitialiser_GUI juce;
    PluginProcessor processor;
    BenchPlayHead head;
    processor.setPlayHead (&head);

    auto set = [] (const ParameterHandle& h, float v) { h.parameter->setValueNotifyingHost (h.parameter->convertTo0to1 (v)); };
    set (processor.speedHandle, scenario.speed);
    set (processor.pitchHandle, scenario.pitch);
    set (processor.stretchHandle, scenario.stretch);
    processor.playbackModeModel.playbackMode.store (scenario.mode);
    processor.chopModel.chopLengthId.store (scenario.chopLengthId);
    processor.originalTempoModel.originalTempo.store (120.0f);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    auto processOne = [&]
    {
        fillMusic (buffer, head.position, rate);
        processor.processBlock (buffer, midi);
        head.position += blockSize;
    };

    while (head.position < (juce::int64) (warmUpSeconds * rate))
        processOne();

    if (scenario.spinEngine >= 0)
    {
        processor.spindownEngineModel.spindownEngine.store (scenario.spinEngine);
        set (processor.spindownHandle, 1.0f);
        const auto end = head.position + (juce::int64) (scenario.spinLeadSeconds * rate);

        while (head.position < end)
            processOne();
    }

    std::vector<double> blockSeconds;
    blockSeconds.reserve ((size_t) state.max_iterations);

    for (auto _ : state)
    {
        fillMusic (buffer, head.position, rate);
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        blockSeconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        head.position += blockSize;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    report (state, blockSeconds, blockSize, rate);
    processor.setPlayHead (nullptr);
}

struct QuietLogger : public RubberBand::RubberBandStretcher::Logger
{
    void log (const char*) override {}
    void log (const char*, double) override {}
    void log (const char*, double, double) override {}
};

// Rubber Band alone with the options the engine's stretcher uses, fed the same audio per block.
void BM_RubberBandAlone (benchmark::State& state)
{
    using RubberBand::RubberBandStretcher;

    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    const auto& scenario = scenarios[state.range (2)];
    state.SetLabel (scenario.name);

    const double timeFactor = scenario.mode == 5 ? 1.0 / std::max (scenario.stretch, 0.5f) : std::pow (2.0, -scenario.speed / 12.0);
    const double semitones = scenario.mode == 5 ? scenario.pitch : scenario.speed + scenario.pitch;

    RubberBandStretcher stretcher ((size_t) rate, 2, std::make_shared<QuietLogger>(),
                                   RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner
                                       | RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionPitchHighConsistency
                                       | RubberBandStretcher::OptionThreadingNever,
                                   timeFactor, std::pow (2.0, semitones / 12.0));
    stretcher.setMaxProcessSize ((size_t) std::max (blockSize, 2048));

    juce::AudioBuffer<float> input (2, blockSize);
    juce::AudioBuffer<float> output (2, 16384);
    juce::int64 position = 0;

    auto processOne = [&]
    {
        stretcher.process (input.getArrayOfReadPointers(), (size_t) blockSize, false);

        for (int available = stretcher.available(); available > 0; available = stretcher.available())
            stretcher.retrieve (output.getArrayOfWritePointers(), (size_t) std::min (available, output.getNumSamples()));
    };

    while (position < (juce::int64) (warmUpSeconds * rate))
    {
        fillMusic (input, position, rate);
        processOne();
        position += blockSize;
    }

    std::vector<double> blockSeconds;
    blockSeconds.reserve ((size_t) state.max_iterations);

    for (auto _ : state)
    {
        fillMusic (input, position, rate);
        const auto start = std::chrono::steady_clock::now();
        processOne();
        blockSeconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        position += blockSize;
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }

    report (state, blockSeconds, blockSize, rate);
}

// Registered one run per setting so that every run measures the same length of audio.
struct Registration
{
    Registration()
    {
        for (const int rate : { 44100, 48000 })
            for (const int blockSize : { 64, 512, 2048 })
                for (int scenario = 0; scenario < (int) std::size (scenarios); ++scenario)
                {
                    const auto iterations = (benchmark::IterationCount) (measuredSeconds * rate / blockSize);

                    benchmark::RegisterBenchmark ("BM_EngineProcessBlock", BM_EngineProcessBlock)
                        ->Args ({ rate, blockSize, scenario })->Iterations (iterations)->Unit (benchmark::kMicrosecond);

                    // Rubber Band alone only where it does the same work (chop at -12 matches "speed -12").
                    if (scenarios[scenario].spinEngine < 0 && scenarios[scenario].mode != 4)
                        benchmark::RegisterBenchmark ("BM_RubberBandAlone", BM_RubberBandAlone)
                            ->Args ({ rate, blockSize, scenario })->Iterations (iterations)->Unit (benchmark::kMicrosecond);
                }
    }
};

const Registration registration;
} // namespace
