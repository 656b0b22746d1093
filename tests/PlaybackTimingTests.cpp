#include <gtest/gtest.h>

#include "EngineInstance.h"
#include "PluginProcessor.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

void setPlain (const ParameterHandle& handle, float plain)
{
    EngineInstance::setPlain (handle, plain);
}

// Runs `seconds` of input through the instance in 512-sample blocks, the input being `signal`
// of the absolute input position, and returns each output channel.
template <typename Signal>
std::vector<std::vector<float>> runSignal (EngineInstance& instance, int channels, double seconds, Signal signal)
{
    const int blockSize = 512;
    const auto total = (juce::int64) (seconds * instance.sampleRate);
    std::vector<std::vector<float>> output ((size_t) channels);
    juce::AudioBuffer<float> in (channels, blockSize);

    for (juce::int64 start = 0; start < total; start += blockSize)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                in.setSample (ch, i, signal (start + i));

        instance.buffer.setSize (channels, blockSize, false, false, true);
        instance.buffer.makeCopyOf (in, true);
        instance.head.info = instance.positionAt (instance.hostPosition);
        juce::MidiBuffer midi;
        instance.processor.processBlock (instance.buffer, midi);
        instance.hostPosition += blockSize;
        instance.inputPosition += blockSize;

        for (int ch = 0; ch < channels; ++ch)
            output[(size_t) ch].insert (output[(size_t) ch].end(), instance.buffer.getReadPointer (ch),
                                        instance.buffer.getReadPointer (ch) + blockSize);
    }

    return output;
}

// Energy centre of x within `radius` samples of `around`.
double energyCentre (const std::vector<float>& x, double around, double radius)
{
    double weight = 0.0, moment = 0.0;

    for (auto i = (long) std::max (0.0, around - radius); i < (long) (around + radius) && i < (long) x.size(); ++i)
    {
        const double e = (double) x[(size_t) i] * x[(size_t) i];
        weight += e;
        moment += e * (double) i;
    }

    return weight > 0.0 ? moment / weight : -1.0;
}

// Frequency of a steady tone from its zero crossings between `from` and `to`.
double measuredFrequency (const std::vector<float>& x, size_t from, size_t to, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (size_t i = from + 1; i < to && i < x.size(); ++i)
    {
        if ((x[i - 1] < 0.0f) != (x[i] < 0.0f))
        {
            const double t = (double) (i - 1) + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]);

            if (first < 0.0)
                first = t;

            last = t;
            ++crossings;
        }
    }

    return crossings > 1 ? 0.5 * (crossings - 1) * sampleRate / (last - first) : 0.0;
}
} // namespace

// A single click through the whole processor comes out exactly the reported latency later
// (within a millisecond; the stretcher smears it a little), at several rates, after the running
// processor is prepared again at another rate, and in a mono layout.
TEST (PlaybackTiming, ImpulseArrivesTheReportedLatencyLater)
{
    struct Case { const char* name; double rate; double secondRate; bool mono; };
    const Case cases[] = {
        { "44.1 kHz", 44100.0, 0.0, false },
        { "96 kHz", 96000.0, 0.0, false },
        { "192 kHz", 192000.0, 0.0, false },
        { "48 kHz, then 88.2 kHz", 48000.0, 88200.0, false },
        { "mono 44.1 kHz", 44100.0, 0.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int channels = c.mono ? 1 : 2;
        EngineInstance instance (c.rate);

        if (c.mono)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            ASSERT_TRUE (instance.processor.setBusesLayout (layout));
        }

        instance.prepare();

        auto checkClick = [&]
        {
            const double rate = instance.sampleRate;
            const auto click = (juce::int64) (0.7 * rate) + 37;
            const auto output = runSignal (instance, channels, 1.5, [&] (juce::int64 pos)
            {
                return pos == click ? 0.5f : 0.0f;
            });

            const int latency = instance.processor.getLatencySamples();
            ASSERT_GT (latency, 0);
            const double expected = (double) click + latency;

            for (int ch = 0; ch < channels; ++ch)
                EXPECT_NEAR (energyCentre (output[(size_t) ch], expected, 0.05 * rate), expected, 0.001 * rate)
                    << "channel " << ch << " at " << rate << " Hz, latency " << latency;
        };

        checkClick();

        if (c.secondRate > 0.0)
        {
            instance.sampleRate = c.secondRate;
            instance.prepare();
            checkClick();
        }
    }
}

// The engine's settings against the measured frequency of a steady 440 Hz tone: speed lowers
// the pitch with the tempo, pitch shifts it alone, stretch changes the tempo only.
TEST (PlaybackTiming, SpeedPitchAndStretchSetTheOutputFrequency)
{
    struct Case { const char* name; float speed; float pitch; int mode; float stretch; double ratio; };
    const Case cases[] = {
        { "unchanged", 0.0f, 0.0f, 1, 1.0f, 1.0 },
        { "speed -12", -12.0f, 0.0f, 1, 1.0f, 0.5 },
        { "speed -5", -5.0f, 0.0f, 1, 1.0f, 0.7491535 },
        { "pitch +7", 0.0f, 7.0f, 1, 1.0f, 1.4983071 },
        { "pitch -12", 0.0f, -12.0f, 1, 1.0f, 0.5 },
        { "speed -12, pitch +12", -12.0f, 12.0f, 1, 1.0f, 1.0 },
        { "stretch 0.5", 0.0f, 0.0f, 5, 0.5f, 1.0 },
        { "stretch 0.5, pitch +7", 0.0f, 7.0f, 5, 0.5f, 1.4983071 },
        { "stretch 0.75, pitch -5", 0.0f, -5.0f, 5, 0.75f, 0.7491535 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineInstance instance (44100.0);
        setPlain (instance.processor.speedHandle, c.speed);
        setPlain (instance.processor.pitchHandle, c.pitch);
        setPlain (instance.processor.stretchHandle, c.stretch);
        instance.processor.playbackModeModel.playbackMode.store (c.mode);
        instance.prepare();

        const auto output = runSignal (instance, 2, 2.5, [] (juce::int64 pos)
        {
            return 0.4f * (float) std::sin (twoPi * 440.0 * (double) pos / 44100.0);
        });

        // Well after the latency: the last second of output.
        const double frequency = measuredFrequency (output[0], output[0].size() - 44100, output[0].size(), 44100.0);
        EXPECT_NEAR (frequency / 440.0, c.ratio, 0.002 * c.ratio) << frequency << " Hz";
    }
}
