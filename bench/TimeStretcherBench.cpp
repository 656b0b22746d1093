// Cost of the time stretcher alone, 44.1 kHz stereo, one 512-sample block per iteration; and the
// cost of building a stereo stretcher for a sample rate, warm-up included, as the engine's first
// build does.
#include <benchmark/benchmark.h>

#include "TimeStretcher.h"

#include <cmath>

namespace
{
void BM_TimeStretcher (benchmark::State& state, float semitones, float factor)
{
    constexpr int blockSize = 512;
    constexpr double sampleRate = 44100.0;

    TimeStretcher stretcher (1592612839u);
    stretcher.setChannelsAndSampleRate (2, (float) sampleRate);
    stretcher.setTransposeAndTimeFactor (semitones, factor);

    juce::AudioBuffer<float> in (2, blockSize), out (2, (int) std::ceil (blockSize * factor) + 1);
    double phase = 0.0;
    const double increment = 2.0 * juce::MathConstants<double>::pi * 440.0 / sampleRate;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i, phase += increment)
        {
            const float v = 0.5f * (float) std::sin (phase);
            in.setSample (0, i, v);
            in.setSample (1, i, v);
        }

        stretcher.process (in, out);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    // Seconds of input audio per second of processing.
    state.counters["realtime"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

void BM_TimeStretcherBuild (benchmark::State& state)
{
    const auto sampleRate = (float) state.range (0);

    for (auto _ : state)
    {
        TimeStretcher stretcher (1592612839u, 2, sampleRate);
        benchmark::DoNotOptimize (stretcher.getBlockLength());
    }
}
} // namespace

BENCHMARK_CAPTURE (BM_TimeStretcher, speed0, 0.0f, 1.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_TimeStretcher, speedMinus12, -12.0f, 2.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_TimeStretcher, speedMinus12PitchMinus12, -24.0f, 2.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TimeStretcherBuild)->Arg (44100)->Arg (96000)->Arg (192000)->Unit (benchmark::kMillisecond);
