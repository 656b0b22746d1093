// Whether the queues' leads last an offline render while the shared background thread releases
// another instance's catch-up. Every instance renders flat out on its own thread at speed -12,
// where the queue grows fastest; the first runs at 192 kHz with a long lag queued and catches up
// after half a second of audio, so the background thread has its whole queue to release. The
// instances render until that release is over and another half second has passed.
//   dropped        slowed samples per channel dropped because a lead ran out, all instances (must be 0)
//   release_s      wall time from the catch-up until the lagging queue's storage is back to the system
//   rtf_max        seconds of audio per wall second of the fastest instance
//   lead_ms        how long the shortest lead lasts at that instance's speed (wall time)
//   lag_fill_s     time to queue the lag (not part of the render)
//   refill_max_ms  longest wait for the background thread, seen by a probe queue beside the
//                  instances that takes one segment of its lead at a time and waits for it to
//                  come back; a lead must last longer than this
// The lag is queued straight into the first instance's queue rather than played for 20 minutes.
// With no lag the instances render for 5 s, for comparison.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "BenchPlayHead.h"
#include "FifoProvisioner.h"
#include "OutputFifo.h"
#include "PluginProcessor.h"
#include "RealtimeManager.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr double catchUpRate = 192000.0;

struct Render
{
    explicit Render (double sampleRate) : rate (sampleRate)
    {
        processor.setPlayHead (&head);
        processor.originalTempoModel.originalTempo.store (120.0f);
        auto& speed = *processor.speedHandle.parameter;
        speed.setValueNotifyingHost (speed.convertTo0to1 (-12.0f));
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        buffer.setSize (2, blockSize);
    }

    ~Render() { processor.setPlayHead (nullptr); }

    void processOne()
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.25f * (float) std::sin (0.05 * (double) (head.position + i) + ch));

        processor.processBlock (buffer, midi);
        head.position += blockSize;
    }

    OutputFifo& fifo() { return processor.engine->getOutputFifo(); }

    double rate;
    PluginProcessor processor;
    BenchPlayHead head;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// Queues the given number of samples per channel, as the audio thread would, calling the
// refill itself when the lead runs short.
void queueLag (OutputFifo& fifo, juce::int64 samples)
{
    std::vector<float> chunk ((size_t) OutputFifo::defaultSegmentSamples, 0.125f);
    const float* sources[] = { chunk.data(), chunk.data() };

    while (samples > 0)
    {
        const int n = (int) juce::jmin (samples, (juce::int64) chunk.size(),
                                        (juce::int64) juce::jmin (fifo.getStorageAvailable (0), fifo.getStorageAvailable (1)));

        if (n == 0)
        {
            fifo.refillLead();
            continue;
        }

        samples -= fifo.write (sources, 2, n);
    }
}

// Args: instances, sample rate of the instances after the first, minutes of lag caught up.
void BM_OfflineCatchUp (benchmark::State& state)
{
    const int instances = (int) state.range (0);
    const double otherRate = (double) state.range (1);
    const int lagMinutes = (int) state.range (2);
    juce::ScopedJuceInitialiser_GUI juce;

    for (auto _ : state)
    {
        std::vector<std::unique_ptr<Render>> renders;

        // A first block starts the transport, which empties the queue: play one before the lag.
        for (int k = 0; k < instances; ++k)
        {
            renders.push_back (std::make_unique<Render> (k == 0 ? catchUpRate : otherRate));
            renders.back()->processOne();
        }

        std::vector<double> leadSeconds;

        for (auto& r : renders)
            leadSeconds.push_back ((double) r->fifo().getStorageAvailable (0) / r->rate);   // the queue grows at the input rate

        // Lag in input time: at speed -12 the queue holds twice as many samples.
        auto& lagging = renders.front()->fifo();
        const auto fillStart = std::chrono::steady_clock::now();
        queueLag (lagging, (juce::int64) lagMinutes * 60 * (juce::int64) catchUpRate * 2);
        state.counters["lag_fill_s"] = std::chrono::duration<double> (std::chrono::steady_clock::now() - fillStart).count();
        const size_t laggedBytes = lagging.getResidentBytes();

        juce::int64 dropsBefore = 0;

        for (auto& r : renders)
            dropsBefore += r->fifo().getLeadDrops();

        // The probe: a queue of its own on the same background thread.
        OutputFifo probe (1024);
        probe.setLeadSamples (2048);
        probe.setSize (1, 1 << 20, 1 << 20, false);
        FifoProvisioner probeProvisioner (probe);
        probeProvisioner.start();

        std::atomic<bool> stop { false };
        std::atomic<bool> caughtUp { false };
        std::vector<double> wallSeconds ((size_t) instances, 0.0);
        std::vector<std::thread> threads;
        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point catchUpTime;

        for (int k = 0; k < instances; ++k)
        {
            threads.emplace_back ([&, k]
            {
                juce::ScopedNoDenormals noDenormals;
                auto& r = *renders[(size_t) k];
                const auto threadStart = std::chrono::steady_clock::now();

                while (! stop.load())
                {
                    if (k == 0 && ! caughtUp.load() && r.head.position >= (juce::int64) (0.5 * r.rate) + blockSize)
                    {
                        catchUpTime = std::chrono::steady_clock::now();
                        r.processor.catchUpRequested.store (true);
                        caughtUp.store (true);
                    }

                    r.processOne();
                }

                wallSeconds[(size_t) k] = std::chrono::duration<double> (std::chrono::steady_clock::now() - threadStart).count();
            });
        }

        double longestRefill = 0.0;
        std::thread prober ([&]
        {
            const std::vector<float> segment (1024, 0.0f);
            const float* sources[] = { segment.data() };

            while (! stop.load())
            {
                if (probe.getCount (0) + 1024 > probe.getCapacity())
                    probe.reset();

                probe.write (sources, 1, 1024);
                const auto taken = std::chrono::steady_clock::now();

                while (! stop.load() && probe.getStorageAvailable (0) < 2048)
                    std::this_thread::sleep_for (std::chrono::microseconds (100));

                longestRefill = std::max (longestRefill, std::chrono::duration<double> (std::chrono::steady_clock::now() - taken).count());
            }
        });

        // Released once the lagging queue holds less than a tenth of what it held.
        double releaseSeconds = -1.0;

        while (lagMinutes > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds (120))
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

            if (caughtUp.load() && lagging.getResidentBytes() < laggedBytes / 10)
            {
                releaseSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - catchUpTime).count();
                break;
            }
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (lagMinutes > 0 ? 500 : 5000));
        stop.store (true);

        for (auto& t : threads)
            t.join();

        prober.join();
        probeProvisioner.stop();

        juce::int64 drops = -dropsBefore;
        double fastest = 0.0, shortestLead = 1.0e9;

        for (int k = 0; k < instances; ++k)
        {
            auto& r = *renders[(size_t) k];
            drops += r.fifo().getLeadDrops();
            const double rtf = (double) r.head.position / r.rate / wallSeconds[(size_t) k];
            fastest = std::max (fastest, rtf);
            shortestLead = std::min (shortestLead, leadSeconds[(size_t) k] / rtf);
        }

        state.counters["dropped"] = (double) drops;
        state.counters["release_s"] = releaseSeconds;
        state.counters["rtf_max"] = fastest;
        state.counters["lead_ms"] = shortestLead * 1000.0;
        state.counters["lag_gb"] = (double) laggedBytes / 1.0e9;
        state.counters["refill_max_ms"] = longestRefill * 1000.0;
        state.counters["probe_dropped"] = (double) probe.getLeadDrops();
    }
}

BENCHMARK (BM_OfflineCatchUp)
    ->Args ({ 16, 192000, 10 })
    ->Args ({ 16, 44100, 10 })
    ->Args ({ 16, 192000, 0 })
    ->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
