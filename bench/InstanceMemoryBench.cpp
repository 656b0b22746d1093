// Memory and preparation time of one stereo instance, measured as hosts see them.
//   prepare_ms    wall time of the first prepareToPlay (the constructor builds nothing), and
//                 prepare_cpu_ms the CPU time of the calling thread in it
//   idle_mb       resident memory the instance added, once constructed and prepared
//   played_mb     the same after 10 s of playback at speed 0
//   lagged_mb     the same after 60 s at speed -12 (30 s of live lag queued)
//   caught_up_mb  the same after a catch-up, once the storage given back has been released
//   queue_mb      queue storage the engine holds at each of those points (queue_*_mb)
// BM_QueueSetup times the queue part of a first prepare alone: both queues of a stereo instance
// sized as the engine sizes them, their leads made ready.
// Resident memory is the process's RSS (/proc/self/statm) less the RSS before the instance was
// made, with freed heap handed back to the system first, so memory a previous run left in the
// allocator is not counted as free here.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "BenchPlayHead.h"
#include "OutputFifo.h"
#include "PluginProcessor.h"
#include "RealtimeManager.h"
#include "StftSpindown.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#if defined(__GLIBC__)
 #include <malloc.h>
 #include <time.h>
 #include <unistd.h>
#endif

namespace
{
double threadCpuMilliseconds()
{
#if defined(__GLIBC__)
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
#else
    return 0.0;
#endif
}

double residentMegabytes()
{
#if defined(__GLIBC__)
    malloc_trim (0);
    long pages = 0, resident = 0;

    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;

        std::fclose (f);
    }

    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
#else
    return 0.0;
#endif
}

double queueMegabytes (RealtimeManager& engine)
{
    double bytes = (double) engine.getOutputFifo().getResidentBytes();

    if (auto* stft = engine.getStft())
        bytes += (double) stft->getQueueResidentBytes();

    return bytes / (1024.0 * 1024.0);
}

// Lets the background provisioner release what a reset gave back.
void settle()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
}

// Args: sample rate.
void BM_InstanceMemory (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = 512;
    juce::ScopedJuceInitialiser_GUI juce;

    for (auto _ : state)
    {
        const double before = residentMegabytes();

        auto processor = std::make_unique<PluginProcessor>();
        BenchPlayHead head;
        processor->setPlayHead (&head);
        processor->setRateAndBufferSizeDetails (rate, blockSize);

        const auto start = std::chrono::steady_clock::now();
        const double startCpu = threadCpuMilliseconds();
        processor->prepareToPlay (rate, blockSize);
        state.counters["prepare_cpu_ms"] = threadCpuMilliseconds() - startCpu;
        state.counters["prepare_ms"] = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();

        auto& engine = *processor->engine;
        state.counters["idle_mb"] = residentMegabytes() - before;
        state.counters["queue_idle_mb"] = queueMegabytes (engine);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        auto play = [&] (double seconds)
        {
            const auto end = head.position + (juce::int64) (seconds * rate);

            while (head.position < end)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, 0.25f * (float) std::sin (0.05 * (double) (head.position + i) + ch));

                processor->processBlock (buffer, midi);
                head.position += blockSize;
            }
        };

        play (10.0);
        settle();
        state.counters["played_mb"] = residentMegabytes() - before;
        state.counters["queue_played_mb"] = queueMegabytes (engine);

        auto& speed = *processor->speedHandle.parameter;
        speed.setValueNotifyingHost (speed.convertTo0to1 (-12.0f));
        play (60.0);
        settle();
        state.counters["lagged_mb"] = residentMegabytes() - before;
        state.counters["queue_lagged_mb"] = queueMegabytes (engine);

        processor->catchUpRequested.store (true);
        play (0.1);
        settle();
        state.counters["caught_up_mb"] = residentMegabytes() - before;
        state.counters["queue_caught_up_mb"] = queueMegabytes (engine);

        processor->setPlayHead (nullptr);
        processor.reset();
    }
}

// Args: sample rate.
void BM_QueueSetup (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const auto slowest = [rate] (double minutes) { return (int) (minutes * 60.0 * rate * 2.0); };

    for (auto _ : state)
    {
        auto output = std::make_unique<OutputFifo>();
        auto spindown = std::make_unique<OutputFifo>();
        output->setLeadSamples ((int) std::ceil (2.0 * 2.0 * rate));
        output->setSize (2, slowest (RealtimeManager::minMinutes), slowest (RealtimeManager::maxMinutes), true);
        spindown->setLeadSamples ((int) std::ceil (2.0 * 5.01 * rate));
        spindown->setSize (2, (int) (80.0 * rate), (int) (80.0 * rate), false);
        benchmark::DoNotOptimize (output->getStorageAvailable (0) + spindown->getStorageAvailable (0));

        state.PauseTiming();
        output.reset();
        spindown.reset();
        state.ResumeTiming();
    }
}

BENCHMARK (BM_QueueSetup)->Arg (44100)->Arg (96000)->Unit (benchmark::kMillisecond);

// One instance per run: the first run in a process also pays the libraries' one-time set-up.
struct Registration
{
    Registration()
    {
        for (const int rate : { 44100, 48000, 96000, 192000 })
            benchmark::RegisterBenchmark ("BM_InstanceMemory", BM_InstanceMemory)
                ->Arg (rate)->Iterations (1)->Unit (benchmark::kMillisecond);
    }
} registration;
} // namespace
