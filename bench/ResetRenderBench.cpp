#include <benchmark/benchmark.h>

#include "BenchPlayHead.h"
#include "FifoProvisioner.h"
#include "OutputFifo.h"
#include "PluginProcessor.h"
#include "RealtimeManager.h"
#include "StftSpindown.h"
#include "TimeStretcher.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// A host whose transport the benchmark starts and stops; 120 BPM in 4/4 with a musical position.
struct RenderPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setIsPlaying (playing);
        p.setTimeInSamples (position);
        p.setBpm (120.0);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        const double ppq = (double) position / 44100.0 * 2.0;
        p.setPpqPosition (ppq);
        p.setPpqPositionOfLastBarStart (4.0 * std::floor (ppq / 4.0 + 1.0e-9));
        return p;
    }

    juce::int64 position = 0;
    bool playing = true;
};

void setPlain (const ParameterHandle& handle, float plain)
{
    handle.parameter->setValueNotifyingHost (handle.parameter->convertTo0to1 (plain));
}

// On that host at 44.1 kHz in 512-sample blocks, speed -12 and 120 BPM, in simple mode or chop 1/4;
// offline: the host's non-real-time flag.
void prepareRender (PluginProcessor& processor, RenderPlayHead& head, bool offline, bool chop)
{
    processor.setPlayHead (&head);
    processor.setNonRealtime (offline);
    processor.originalTempoModel.originalTempo.store (120.0f);
    setPlain (processor.speedHandle, -12.0f);

    if (chop)
    {
        processor.playbackModeModel.playbackMode.store (4);
        processor.chopModel.chopLengthId.store (3);
    }

    processor.setRateAndBufferSizeDetails (44100.0, 512);
    processor.prepareToPlay (44100.0, 512);
}

// FNV-1a over the bits of the samples, to compare the outputs of runs.
struct OutputHash
{
    void add (const float* samples, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, samples + i, sizeof bits);
            value = (value ^ bits) * 1099511628211ull;
        }
    }

    std::uint64_t value = 1469598103934665603ull;
};

// A render full of stretcher resets, as fast as the machine goes: 44.1 kHz stereo, 512-sample
// blocks back to back, chop 1/4 at speed -12 and 120 BPM; every beat the spin-down toggles and a
// catch-up is requested, every bar the transport stops for one block. Arguments: offline (the
// host's non-real-time flag), seconds of audio. Counters: silence in the output (runs of exact
// zeros of at least a block), the longest such run, the resets that found the spare not ready
// and the silence they handed out, and a hash of the output to compare runs.
void BM_RenderWithResets (benchmark::State& state)
{
    const bool offline = state.range (0) != 0;
    const int seconds = (int) state.range (1);
    juce::ScopedJuceInitialiser_GUI juce;

    for (auto _ : state)
    {
        PluginProcessor processor;
        RenderPlayHead head;
        prepareRender (processor, head, offline, true);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const juce::int64 beat = 22050, bar = 4 * beat, total = (juce::int64) seconds * 44100;
        bool spinning = false;
        OutputHash hash;
        juce::int64 zeroRun = 0, silent = 0, longest = 0;
        double phase = 0.0;

        for (head.position = 0; head.position < total; head.position += 512)
        {
            const auto start = head.position, end = start + 512;

            if (start > 0 && (end - 1) / beat != (start - 1) / beat)
            {
                spinning = ! spinning;
                setPlain (processor.spindownHandle, spinning ? 1.0f : 0.0f);
                processor.catchUpRequested.store (true);
            }

            head.playing = ! (start > 0 && (end - 1) / bar != (start - 1) / bar);

            for (int i = 0; i < 512; ++i, phase += 0.0471)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.3f * (float) std::sin (phase + ch));

            processor.processBlock (buffer, midi);
            hash.add (buffer.getReadPointer (0), 512);

            for (int i = 0; i < 512; ++i)
            {
                const float x = buffer.getSample (0, i);

                if (x == 0.0f)
                {
                    ++zeroRun;
                }
                else
                {
                    if (zeroRun >= 512)
                        silent += zeroRun;

                    longest = std::max (longest, zeroRun);
                    zeroRun = 0;
                }
            }
        }

        if (zeroRun >= 512)
            silent += zeroRun;

        longest = std::max (longest, zeroRun);

        const auto& engine = *processor.engine;
        state.counters["silent_s"] = (double) silent / 44100.0;
        state.counters["longest_silence_s"] = (double) longest / 44100.0;
        state.counters["pending_resets"] = (double) (engine.getStretcher()->getPendingResets()
                                                     + engine.getStft()->getStretcher().getPendingResets());
        state.counters["pending_silence_s"] = (double) (engine.getStretcher()->getPendingSilence()
                                                        + engine.getStft()->getStretcher().getPendingSilence()) / 44100.0;
        state.counters["hash_low32"] = (double) (hash.value & 0xffffffffu);
        processor.setPlayHead (nullptr);
    }
}

BENCHMARK (BM_RenderWithResets)
    ->Args ({ 1, 60 })
    ->Args ({ 0, 60 })
    ->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();

// A render whose queues grow all the time while the queue provisioner is held back for part of
// every cycle (a thread toggles a FifoProvisioner::ScopedPause): 44.1 kHz stereo, 512-sample
// blocks back to back, simple mode at speed -12 and 120 BPM, playing throughout, with an STFT
// spin-down held for the last 15 s of every 20 s, so the render ends in a spin. Arguments: offline
// (the host's non-real-time flag), seconds of audio, milliseconds held and free in each cycle.
// Counters: samples per channel each queue dropped for want of storage (the playback queue's, the
// spin-down's), a hash of the output followed by what both queues still hold at the end (audio
// dropped late in the render would be played only after it), the render's speed (seconds of audio
// per wall second) and the holds it met.
void BM_RenderWithHeldProvisioner (benchmark::State& state)
{
    const bool offline = state.range (0) != 0;
    const int seconds = (int) state.range (1);
    const int heldMilliseconds = (int) state.range (2);
    const int freeMilliseconds = (int) state.range (3);
    juce::ScopedJuceInitialiser_GUI juce;

    for (auto _ : state)
    {
        PluginProcessor processor;
        RenderPlayHead head;
        prepareRender (processor, head, offline, false);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const juce::int64 total = (juce::int64) seconds * 44100, spinCycle = 20 * 44100, spinOff = 5 * 44100;
        OutputHash hash;
        double phase = 0.0;

        std::atomic<bool> rendering { true };
        std::atomic<int> holds { 0 };

        auto sleepWhileRendering = [&] (int milliseconds)
        {
            for (int slept = 0; slept < milliseconds && rendering.load(); slept += 5)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        };

        std::thread holder ([&]
        {
            while (rendering.load())
            {
                {
                    const FifoProvisioner::ScopedPause pause;
                    holds.fetch_add (1);
                    sleepWhileRendering (heldMilliseconds);
                }

                sleepWhileRendering (freeMilliseconds);
            }
        });

        const auto started = std::chrono::steady_clock::now();

        for (head.position = 0; head.position < total; head.position += 512)
        {
            setPlain (processor.spindownHandle, head.position % spinCycle >= spinOff ? 1.0f : 0.0f);

            for (int i = 0; i < 512; ++i, phase += 0.0471)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.3f * (float) std::sin (phase + ch));

            processor.processBlock (buffer, midi);
            hash.add (buffer.getReadPointer (0), 512);
        }

        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        rendering.store (false);
        holder.join();

        auto& engine = *processor.engine;
        auto& fifo = engine.getOutputFifo();
        const auto& spin = *engine.getStft();
        std::vector<float> queued;

        queued.resize ((size_t) fifo.getCount (0));
        hash.add (queued.data(), fifo.peek (0, queued.data(), (int) queued.size()));
        queued.resize ((size_t) spin.getQueuedSamples (0));
        hash.add (queued.data(), spin.peekQueue (0, queued.data(), (int) queued.size()));

        state.counters["playback_dropped"] = (double) fifo.getLeadDrops();
        state.counters["spin_dropped"] = (double) spin.getQueueLeadDrops();
        state.counters["hash_low32"] = (double) (hash.value & 0xffffffffu);
        state.counters["render_speed"] = (double) total / 44100.0 / wall;
        state.counters["holds"] = (double) holds.load();
        processor.setPlayHead (nullptr);
    }
}

BENCHMARK (BM_RenderWithHeldProvisioner)
    ->Args ({ 1, 60, 500, 500 })
    ->Args ({ 1, 60, 1500, 500 })
    ->Args ({ 0, 60, 500, 500 })
    ->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
