// Cost of the reverb variants and the limiter on one 512-sample stereo block at 44.1 kHz.
#include <benchmark/benchmark.h>

#include "LookaheadLimiter.h"
#include "ParallelReverb.h"
#include "SerialReverb.h"

#include <cmath>

namespace
{
// Shared by every stage's prepare call and by runStage, so each benchmark processes blocks of the
// size it was prepared for.
constexpr double benchRate = 44100.0;
constexpr int benchBlock = 512;

// A loud sine with a peak every 300 samples, so the limiter keeps working; 64 blocks long.
juce::AudioBuffer<float> makeSource()
{
    constexpr int numBlocks = 64;
    juce::AudioBuffer<float> source (2, benchBlock * numBlocks);

    for (int i = 0; i < source.getNumSamples(); ++i)
    {
        // A 220 Hz sine at 1.5 amplitude, with 2.0 added on every 300th sample; for example sample
        // 300 gets 1.5·sin(phase) + 2.0.
        const double phase = 2.0 * juce::MathConstants<double>::pi * 220.0 * i / benchRate;
        const float v = 1.5f * (float) std::sin (phase) + ((i % 300) == 0 ? 2.0f : 0.0f);

        for (int ch = 0; ch < 2; ++ch)
            source.setSample (ch, i, v);
    }

    return source;
}

// The caller prepares Stage beforehand; here Stage only needs process (juce::AudioBuffer<float>&).
template <typename Stage>
void runStage (benchmark::State& state, Stage& stage)
{
    // Flushes denormals for the whole run, so decaying reverb tails don't fall into slow subnormal
    // arithmetic and skew the timing.
    juce::ScopedNoDenormals noDenormals;
    const auto source = makeSource();
    juce::AudioBuffer<float> buffer (2, benchBlock);
    int offset = 0;

    for (auto _ : state)
    {
        // Each iteration reloads a fresh block of input, so every stage sees loud material instead
        // of its own previous output.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, offset, benchBlock);

        // The source is 64 × 512 = 32768 samples, a whole number of blocks, so offset returns to 0
        // after 64 iterations and a copy never runs past the end.
        offset = (offset + benchBlock) % source.getNumSamples();
        stage.process (buffer);
        // Keeps the compiler from discarding the processed block as unused.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Items are samples per channel, so the reported rate can be set against 44100 per second of
    // real time.
    state.SetItemsProcessed (state.iterations() * benchBlock);
}

void BM_SerialReverb (benchmark::State& state)
{
    SerialReverb reverb;
    reverb.prepare (benchRate, benchBlock, 2);
    runStage (state, reverb);
}

void BM_ParallelReverb (benchmark::State& state)
{
    ParallelReverb reverb;
    reverb.prepare (benchRate, benchBlock, 2);
    runStage (state, reverb);
}

void BM_LookaheadLimiter (benchmark::State& state)
{
    LookaheadLimiter limiter;
    limiter.prepare (benchRate, 2);
    runStage (state, limiter);
}
} // namespace

BENCHMARK (BM_SerialReverb)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ParallelReverb)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LookaheadLimiter)->Unit (benchmark::kMicrosecond);
