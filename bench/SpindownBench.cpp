// Cost of the two tape-stop engines near the end of a spin, one stereo block per iteration.
// Counters: max_block_ms is the worst block seen, period_ms the block's real-time budget.
#include <benchmark/benchmark.h>

#include "StftSpindown.h"
#include "VarispeedSpindown.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
struct SineSource
{
    double phase = 0.0;
    double increment = 0.0;

    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float v = 0.5f * (float) std::sin (phase);
            phase += increment;

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, v);
        }
    }
};

using Clock = std::chrono::steady_clock;

// Varispeed at 40 BPM (a 12 s spin): measured from rate 0.25 down to 0.01, then restarted.
void BM_VarispeedSpinEnd (benchmark::State& state)
{
    const auto sampleRate = (float) state.range (0);
    const int n = (int) state.range (1);

    VarispeedSpindown engine;
    engine.prepare (sampleRate, 2, 40.0f, n);
    juce::AudioBuffer<float> block (2, n);
    SineSource source { 0.0, 2.0 * juce::MathConstants<double>::pi * 440.0 / sampleRate };

    auto fastForward = [&]
    {
        engine.prepare (sampleRate, 2, 40.0f, n);
        engine.start();
        while (engine.getRate() > 0.25)
        {
            source.fill (block);
            engine.process (block);
        }
    };

    fastForward();
    double worst = 0.0;

    for (auto _ : state)
    {
        if (engine.getRate() < 0.01)
        {
            state.PauseTiming();
            fastForward();
            state.ResumeTiming();
        }

        source.fill (block);
        const auto start = Clock::now();
        engine.process (block);
        worst = std::max (worst, std::chrono::duration<double, std::milli> (Clock::now() - start).count());
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.counters["max_block_ms"] = worst;
    state.counters["period_ms"] = 1000.0 * n / sampleRate;
}

// STFT at 120 BPM: measured from rate 0.2 (time factor 4.2, the slow stages) to the end of the
// spin, where the stretcher runs at time factors approaching 5; then re-armed.
void BM_StftSpinEnd (benchmark::State& state)
{
    const auto sampleRate = (float) state.range (0);
    const int n = (int) state.range (1);

    StftSpindown engine;
    engine.prepare (sampleRate, 2, 120.0f, 1.0f, n);
    juce::AudioBuffer<float> block (2, n);
    SineSource source { 0.0, 2.0 * juce::MathConstants<double>::pi * 440.0 / sampleRate };

    auto fastForward = [&]
    {
        engine.arm();
        while (engine.getRate() > 0.2f)
        {
            source.fill (block);
            engine.process (block);
        }
    };

    fastForward();
    double worst = 0.0;

    for (auto _ : state)
    {
        if (engine.getRate() <= 0.0f)
        {
            state.PauseTiming();
            fastForward();
            state.ResumeTiming();
        }

        source.fill (block);
        const auto start = Clock::now();
        engine.process (block);
        worst = std::max (worst, std::chrono::duration<double, std::milli> (Clock::now() - start).count());
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.counters["max_block_ms"] = worst;
    state.counters["period_ms"] = 1000.0 * n / sampleRate;
}
} // namespace

BENCHMARK (BM_VarispeedSpinEnd)->Args ({ 44100, 512 })->Args ({ 48000, 512 })->Args ({ 44100, 64 })->Args ({ 44100, 2048 });
BENCHMARK (BM_StftSpinEnd)->Args ({ 44100, 512 })->Args ({ 48000, 512 })->Args ({ 44100, 64 })->Args ({ 44100, 2048 })
    ->Iterations (600);
