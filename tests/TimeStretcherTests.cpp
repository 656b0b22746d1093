#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "BackgroundResetter.h"
#include "TimeStretcher.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace
{
constexpr unsigned playbackSeed = 1592612839u;
constexpr double twoPi = 6.283185307179586;

// Feeds the same signal to every channel in blocks of `blockSize`, calling `beforeBlock` with the
// input position first, and returns channel 0 of the output.
std::vector<float> runThrough (TimeStretcher& stretcher, const std::vector<float>& input, int blockSize,
                               const std::function<void (int)>& beforeBlock = {}, int channels = 2)
{
    std::vector<float> output;
    juce::AudioBuffer<float> in (channels, blockSize), out;

    for (int pos = 0; pos + blockSize <= (int) input.size(); pos += blockSize)
    {
        if (beforeBlock)
            beforeBlock (pos);

        for (int ch = 0; ch < channels; ++ch)
            std::copy (input.begin() + pos, input.begin() + pos + blockSize, in.getWritePointer (ch));

        stretcher.process (in, out);
        output.insert (output.end(), out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples());
    }

    return output;
}

std::vector<float> sine (int length, double frequency, double sampleRate, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t) length);

    for (int i = 0; i < length; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (twoPi * frequency * i / sampleRate);

    return x;
}

// Longest run of near-silent samples in x from `from` on.
int longestSilence (const std::vector<float>& x, size_t from)
{
    int longest = 0, run = 0;

    for (size_t i = from; i < x.size(); ++i)
    {
        run = std::abs (x[i]) < 1.0e-3f ? run + 1 : 0;
        longest = std::max (longest, run);
    }

    return longest;
}
// Mean offset (samples) of the energy centres of short 1 kHz bursts in the output against where
// the reported latency puts them: (output produced up to the input burst's centre) + latency.
// Bursts start `from` seconds in and follow every 0.29 s; those before `settledFrom` seconds only
// feed the stretcher. `beforeBlock` may change the settings.
double burstDelayError (TimeStretcher& stretcher, float rate, double seconds, double from,
                        const std::function<void (int)>& beforeBlock = {}, double settledFrom = 0.0)
{
    const int total = (int) (rate * seconds), half = (int) (0.03 * rate), blockSize = 512;
    std::vector<float> input ((size_t) total, 0.0f);
    std::vector<int> centres;

    for (int centre = (int) (from * rate); centre + half < total - (int) (rate / 2); centre += (int) (0.29 * rate))
    {
        if (centre >= settledFrom * rate)
            centres.push_back (centre);

        for (int i = -half; i <= half; ++i)
        {
            const double window = 0.5 + 0.5 * std::cos (3.141592653589793 * i / half);
            input[(size_t) (centre + i)] = (float) (0.5 * window * std::sin (twoPi * 1000.0 * i / rate));
        }
    }

    std::vector<double> producedBefore ((size_t) total + 1, 0.0);
    std::vector<int> latencyAt ((size_t) total + 1, 0);
    double produced = 0.0;

    const auto output = runThrough (stretcher, input, blockSize, [&] (int pos)
    {
        if (beforeBlock)
            beforeBlock (pos);

        const double count = std::round ((float) blockSize * stretcher.getTimeFactor());
        const int latency = TimeStretcher::latencyFor (stretcher.getBlockLength(), stretcher.getTimeFactor());

        for (int i = 0; i < blockSize; ++i)
        {
            producedBefore[(size_t) (pos + i)] = produced + count * i / blockSize;
            latencyAt[(size_t) (pos + i)] = latency;
        }

        produced += count;
    });

    double sum = 0.0;

    for (int centre : centres)
    {
        const double expected = producedBefore[(size_t) centre] + latencyAt[(size_t) centre];
        const double radius = 0.12 * rate * stretcher.getTimeFactor();
        double weight = 0.0, moment = 0.0;

        for (auto i = (long) (expected - radius); i < (long) (expected + radius) && i < (long) output.size(); ++i)
        {
            const double e = (double) output[(size_t) i] * output[(size_t) i];
            weight += e;
            moment += e * (double) i;
        }

        if (weight <= 0.0)
            return std::numeric_limits<double>::infinity();

        sum += moment / weight - expected;
    }

    return sum / (double) centres.size();
}
} // namespace

TEST (TimeStretcher, EveryCallReturnsRoundedProductOfLengthAndFactor)
{
    struct Case { int n; float factor; int expected; };
    const Case cases[] = {
        { 512, 1.5f, 768 },    { 512, 1.4142f, 724 }, { 512, 1.0f, 512 },   { 512, 2.0f, 1024 },
        { 1, 1.0f, 1 },        { 1, 1.5f, 2 },        { 1, 1.4142f, 1 },    { 1, 5.0f, 5 },
        { 3, 2.5f, 8 },        { 7, 1.4142f, 10 },    { 333, 3.0f, 999 },   { 441, 1.25f, 551 },
        { 4096, 5.0f, 20480 }, { 8192, 2.0f, 16384 }, { 10000, 1.0f, 10000 }, { 64, 4.0f, 256 },
    };

    TimeStretcher stretcher (playbackSeed);
    juce::AudioBuffer<float> out;

    // One instance through the whole table: counts must not depend on what came before.
    for (int round = 0; round < 3; ++round)
    {
        for (const auto& c : cases)
        {
            juce::AudioBuffer<float> in (2, c.n);

            for (int i = 0; i < c.n; ++i)
                in.setSample (0, i, (float) std::sin (0.05 * i));

            stretcher.setTransposeAndTimeFactor (round == 1 ? -12.0f : 0.0f, c.factor);
            stretcher.process (in, out);

            EXPECT_EQ (out.getNumSamples(), c.expected) << "N " << c.n << " factor " << c.factor;
            EXPECT_EQ (out.getNumChannels(), 2);
            EXPECT_FALSE (out.hasBeenCleared());
        }
    }
}

TEST (TimeStretcher, DefaultsLatencyFormulaAndSampleRateChange)
{
    TimeStretcher stretcher (playbackSeed);
    EXPECT_EQ (stretcher.getBlockLength(), 5292);
    EXPECT_FLOAT_EQ (stretcher.getSampleRate(), 44100.0f);
    EXPECT_FLOAT_EQ (stretcher.getTimeFactor(), 1.0f);
    EXPECT_FLOAT_EQ (stretcher.getTransposeSemitones(), 0.0f);
    EXPECT_FLOAT_EQ (stretcher.getTonalityLimitHz(), 8000.0f);

    EXPECT_EQ (TimeStretcher::latencyFor (5292, 1.0f), 5292);
    EXPECT_EQ (TimeStretcher::latencyFor (5292, 1.5f), 6615);
    EXPECT_EQ (TimeStretcher::latencyFor (5292, 2.0f), 7938);
    EXPECT_EQ (TimeStretcher::latencyFor (5292, 5.0f), 15876);
    EXPECT_EQ (TimeStretcher::latencyFor (5760, 1.0f), 5760);
    EXPECT_EQ (TimeStretcher::latencyFor (5760, 2.0f), 8640);

    stretcher.setTransposeAndTimeFactor (-5.0f, 1.5f);
    stretcher.setChannelsAndSampleRate (2, 48000.0f);
    EXPECT_EQ (stretcher.getBlockLength(), 5760);
    EXPECT_FLOAT_EQ (stretcher.getSampleRate(), 48000.0f);
    EXPECT_FLOAT_EQ (stretcher.getTransposeSemitones(), -5.0f);
    EXPECT_FLOAT_EQ (stretcher.getTimeFactor(), 1.5f);
    EXPECT_FLOAT_EQ (stretcher.getTonalityLimitHz(), 8000.0f);

    stretcher.setChannelsAndSampleRate (2, 44100.0f);
    EXPECT_EQ (stretcher.getBlockLength(), 5292);
}

// Short tone bursts through the stretcher at every supported rate and across the pitch range:
// on average they come out where the reported latency puts them, within a millisecond. The
// library analyses longer windows at higher rates, and its frames land later for lower pitches;
// both must be in the delay estimate. Deep transpositions make single bursts wander more
// (the library then analyses without read-ahead), which the average over many bursts absorbs,
// up to the wider bound below.
TEST (TimeStretcher, ShortBurstsArriveWithTheReportedLatencyAtEveryRate)
{
    for (const float rate : { 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f })
    {
        for (const float semitones : { -12.0f, 0.0f, 12.0f })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (semitones) + " semitones");
            TimeStretcher stretcher (playbackSeed);
            stretcher.setChannelsAndSampleRate (2, rate);
            stretcher.setTransposeAndTimeFactor (semitones, 1.0f);

            const double bound = (semitones < 0.0f ? 2.5e-3 : 1.0e-3) * rate;
            EXPECT_NEAR (burstDelayError (stretcher, rate, 7.0, 2.0), 0.0, bound);
        }
    }
}

// The same after the settings move: time factors the engine uses, with and without pitch.
TEST (TimeStretcher, ContentDelayFollowsReportedLatencyAfterChanges)
{
    struct Case
    {
        const char* name;
        float sampleRate;
        float firstFactor, firstSemitones;
        float laterFactor, laterSemitones;
        double boundSeconds = 1.0e-3;
    };

    // Factor 5 only occurs inside the spin-down, whose pre-roll takes the latency as it is.
    const Case cases[] = {
        { "factor 2 from the start", 44100.0f, 2.0f, 0.0f, 2.0f, 0.0f },
        { "factor 1 to 2", 44100.0f, 1.0f, 0.0f, 2.0f, 0.0f },
        { "factor 1 to 2, pitch -12", 48000.0f, 1.0f, 0.0f, 2.0f, -12.0f },
        { "factor 1 to 1.5, pitch +7", 96000.0f, 1.0f, 0.0f, 1.5f, 7.0f },
        { "factor 2, pitch +12", 44100.0f, 2.0f, 12.0f, 2.0f, 12.0f },
        { "factor 5 (spin-down)", 44100.0f, 5.0f, 0.0f, 5.0f, 0.0f, 1.5e-3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TimeStretcher stretcher (playbackSeed);
        stretcher.setChannelsAndSampleRate (2, c.sampleRate);
        stretcher.setTransposeAndTimeFactor (c.firstSemitones, c.firstFactor);

        // Later settings from 1 s on; bursts measured from 3 s on, once the steering has settled.
        const auto change = (int) c.sampleRate;
        const double error = burstDelayError (stretcher, c.sampleRate, 8.0, 0.5, [&] (int pos)
        {
            if (pos <= change && pos + 512 > change)
                stretcher.setTransposeAndTimeFactor (c.laterSemitones, c.laterFactor);
        }, 3.0);

        EXPECT_NEAR (error, 0.0, c.boundSeconds * c.sampleRate);
    }
}

// A steady tone keeps flowing through settings changes and long runs: no silent gap after the
// initial latency, which would mean the output queue ran dry or the library was reset.
TEST (TimeStretcher, SteadyToneNeverRunsDry)
{
    struct Case
    {
        const char* name;
        int blockSize;
        std::vector<std::pair<int, std::pair<float, float>>> changes; // at second: (semitones, factor)
    };

    const Case cases[] = {
        { "factor 2 for 30 s", 512, { { 0, { 0.0f, 2.0f } } } },
        { "factor changes only", 512, { { 0, { 0.0f, 1.0f } }, { 2, { 0.0f, 1.5f } }, { 4, { 0.0f, 2.0f } }, { 6, { 0.0f, 1.0f } }, { 8, { 0.0f, 5.0f } } } },
        { "pitch changes, small blocks", 64, { { 0, { -12.0f, 2.0f } }, { 3, { -24.0f, 2.0f } }, { 6, { 12.0f, 1.0f } }, { 9, { 0.0f, 1.4142f } } } },
        { "large blocks", 4096, { { 0, { 0.0f, 1.0f } }, { 3, { -12.0f, 5.0f } }, { 6, { 7.0f, 1.25f } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int seconds = c.changes.size() == 1 ? 30 : 12;
        const auto input = sine (44100 * seconds, 440.0, 44100.0);

        TimeStretcher stretcher (playbackSeed);
        const auto output = runThrough (stretcher, input, c.blockSize, [&] (int pos)
        {
            for (const auto& change : c.changes)
                if (pos <= change.first * 44100 && pos + c.blockSize > change.first * 44100)
                    stretcher.setTransposeAndTimeFactor (change.second.first, change.second.second);
        });

        // Silence ends once the first latency has played out; allow the attack of the tone.
        const auto start = (size_t) TimeStretcher::latencyFor (5292, c.changes.front().second.second) + 2048;
        EXPECT_LT (longestSilence (output, start), 16);
    }
}

TEST (TimeStretcher, OutputIsDeterministicAndResetStartsAfresh)
{
    juce::Random random (7);
    std::vector<float> input (44100 * 4);

    for (auto& x : input)
        x = random.nextFloat() - 0.5f;

    auto settings = [] (TimeStretcher& s)
    {
        return [&s] (int pos)
        {
            const int block = pos / 512;
            s.setTransposeAndTimeFactor ((float) ((block / 40) % 5) * -3.0f, 1.0f + (float) ((block / 25) % 4) * 0.37f);
        };
    };

    TimeStretcher first (playbackSeed), second (playbackSeed), reused (playbackSeed);

    // `reused` runs other audio at other settings first, then is reset; twice, so that it ends on
    // the library it started with, reset by the background thread.
    for (const float semitones : { 7.0f, -9.0f })
    {
        reused.setTransposeAndTimeFactor (semitones, 3.0f);
        runThrough (reused, sine (30000, 300.0, 44100.0), 500);
        reused.setTransposeAndTimeFactor (0.0f, 1.0f);
        reused.reset();
        reused.settle();
    }

    const auto a = runThrough (first, input, 512, settings (first));
    const auto b = runThrough (second, input, 512, settings (second));
    const auto c = runThrough (reused, input, 512, settings (reused));

    ASSERT_EQ (a.size(), b.size());
    ASSERT_EQ (a.size(), c.size());
    EXPECT_EQ (0, std::memcmp (a.data(), b.data(), a.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (a.data(), c.data(), a.size() * sizeof (float)));
}

// A reset never resets a library on the calling thread: it swaps in a spare. A second reset
// before the background thread has reset the spare again hands out silence of the exact length,
// without allocating, until the spare is ready; from there the output is a fresh stretcher's.
TEST (TimeStretcher, ResetBeforeTheSpareIsReadyGivesSilenceThenStartsAfresh)
{
    const auto input = sine (44100 * 2, 440.0, 44100.0);
    const int blockSize = 512;
    TimeStretcher stretcher (playbackSeed);
    runThrough (stretcher, input, blockSize);

    std::optional<BackgroundResetter::ScopedPause> pause;
    pause.emplace();

    juce::AudioBuffer<float> in (2, blockSize), out (2, 4 * blockSize);

    for (int ch = 0; ch < 2; ++ch)
        std::copy (input.begin(), input.begin() + blockSize, in.getWritePointer (ch));

    {
        AllocationCounter counter;
        stretcher.reset();                        // the spare made ready at construction
        stretcher.process (in, out);
        stretcher.process (in, out);
        stretcher.reset();                        // the library just left is still waiting
        stretcher.setTransposeAndTimeFactor (-5.0f, 1.5f);

        for (int b = 0; b < 40; ++b)
        {
            stretcher.process (in, out);
            ASSERT_EQ (out.getNumSamples(), 768);
            ASSERT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f) << "block " << b;
        }

        EXPECT_EQ (counter.count(), 0u);
    }

    // Counted: one reset that waited, and exactly the silence it handed out.
    EXPECT_EQ (stretcher.getPendingResets(), 1);
    EXPECT_EQ (stretcher.getPendingSilence(), 40 * 768);

    pause.reset();
    stretcher.settle();

    TimeStretcher fresh (playbackSeed);
    fresh.setTransposeAndTimeFactor (-5.0f, 1.5f);
    const auto expected = runThrough (fresh, input, blockSize);
    const auto resumed = runThrough (stretcher, input, blockSize);

    ASSERT_EQ (resumed.size(), expected.size());
    EXPECT_EQ (0, std::memcmp (resumed.data(), expected.data(), expected.size() * sizeof (float)));
    EXPECT_LT (longestSilence (resumed, 8192), 16);
}

namespace
{
// Holds the first thread that resets a spare library inside that reset until released. Its state
// is static, so a thread still leaving the hook never touches a destroyed object.
struct SpareResetHold
{
    SpareResetHold()
    {
        entered.reset();
        released.reset();
        finished.store (0);
        holding.store (true);
        TimeStretcher::setSpareResetHookForTests (&hook);
    }

    ~SpareResetHold()
    {
        TimeStretcher::setSpareResetHookForTests (nullptr);
        holding.store (false);
        released.signal();
    }

    static void hook()
    {
        if (holding.exchange (false))
        {
            entered.signal();
            released.wait (120000);
        }

        finished.fetch_add (1);
    }

    static inline std::atomic<bool> holding { false };
    static inline std::atomic<int> finished { 0 };
    static inline juce::WaitableEvent entered { false }, released { false };
};

void processBlocks (TimeStretcher& stretcher, int count, float* peak = nullptr)
{
    juce::AudioBuffer<float> in (2, 512), out (2, 4 * 512);

    for (int b = 0; b < count; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                in.setSample (ch, i, 0.5f * (float) std::sin (0.0627 * (b * 512 + i)));

        stretcher.process (in, out);

        if (peak != nullptr)
            *peak = std::max (*peak, out.getMagnitude (0, out.getNumSamples()));
    }
}
} // namespace

// Counts the spare-library resets that other threads than the test's begin.
struct BackgroundSpareResets
{
    BackgroundSpareResets()
    {
        testThread = juce::Thread::getCurrentThreadId();
        begun.store (0);
        TimeStretcher::setSpareResetHookForTests (&hook);
    }

    ~BackgroundSpareResets() { TimeStretcher::setSpareResetHookForTests (nullptr); }

    // Waits until that many have begun, or the deadline passes.
    bool waitFor (int count, int milliseconds)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (begun.load() < count)
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (now >= deadline)
                return false;

            oneBegun.wait ((int) (deadline - now));
        }

        return true;
    }

    static void hook()
    {
        if (juce::Thread::getCurrentThreadId() == testThread)
            return;

        begun.fetch_add (1);
        oneBegun.signal();
    }

    static inline juce::Thread::ThreadID testThread {};
    static inline std::atomic<int> begun { 0 };
    static inline juce::WaitableEvent oneBegun { false };
};

// Every reset hands the library it leaves to the background thread, which starts resetting it by
// itself; settle then only waits for that reset to end, and the next reset swaps at once.
TEST (TimeStretcher, TheBackgroundThreadReadiesEveryGivenUpLibrary)
{
    TimeStretcher stretcher (playbackSeed);
    processBlocks (stretcher, 20);
    BackgroundSpareResets resets;

    for (int round = 0; round < 6; ++round)
    {
        stretcher.reset();
        processBlocks (stretcher, 2);
        ASSERT_TRUE (resets.waitFor (round + 1, 20000)) << "round " << round << ": the given-up library was not taken";
        stretcher.settle();
    }

    EXPECT_EQ (stretcher.getPendingResets(), 0);
}

// A reset of a library that has processed nothing keeps it: the spare stays for the next reset
// that needs it, even while the background thread serves nobody.
TEST (TimeStretcher, AResetOfAnUnusedLibraryKeepsTheSpare)
{
    TimeStretcher stretcher (playbackSeed);
    const BackgroundResetter::ScopedPause pause;

    stretcher.reset();                 // new: nothing to exchange
    processBlocks (stretcher, 8);
    stretcher.reset();                 // takes the spare
    stretcher.reset();                 // nothing processed since
    float peak = 0.0f;
    processBlocks (stretcher, 40, &peak);

    EXPECT_EQ (stretcher.getPendingResets(), 0);
    EXPECT_EQ (stretcher.getPendingSilence(), 0);
    EXPECT_GT (peak, 0.1f);
}

// The spare counts as ready only once its reset has ended: a reset that comes while the background
// thread is inside it waits (silence, counted), and takes it when the reset is done.
TEST (TimeStretcher, ASpareIsTakenOnlyAfterItsResetHasEnded)
{
    TimeStretcher stretcher (playbackSeed);
    processBlocks (stretcher, 8);

    SpareResetHold hold;
    stretcher.reset();
    ASSERT_TRUE (hold.entered.wait (10000));

    processBlocks (stretcher, 8);
    stretcher.reset();
    float silentPeak = 0.0f;
    processBlocks (stretcher, 6, &silentPeak);

    EXPECT_EQ (stretcher.getPendingResets(), 1);
    EXPECT_EQ (stretcher.getPendingSilence(), 6 * 512);
    EXPECT_EQ (silentPeak, 0.0f);

    hold.released.signal();
    stretcher.settle();
    EXPECT_EQ (hold.finished.load(), 1);

    float peak = 0.0f;
    processBlocks (stretcher, 40, &peak);
    EXPECT_EQ (stretcher.getPendingSilence(), 6 * 512);
    EXPECT_GT (peak, 0.1f);
}

// settle returns only once the spare is ready: while the background thread is inside its reset,
// it waits for that reset to end.
TEST (TimeStretcher, SettleWaitsForAResetInProgress)
{
    TimeStretcher stretcher (playbackSeed);
    processBlocks (stretcher, 8);

    SpareResetHold hold;
    stretcher.reset();
    ASSERT_TRUE (hold.entered.wait (10000));

    std::atomic<bool> returned { false };
    std::atomic<int> finishedWhenReturned { -1 };
    juce::WaitableEvent settled;

    std::thread settler ([&]
    {
        stretcher.settle();
        finishedWhenReturned.store (hold.finished.load());
        returned.store (true);
        settled.signal();
    });

    // A settle that does not wait returns at once; give it the chance before the release. (No
    // false alarm on a slow machine: a settle that waits cannot have returned either way.)
    settled.wait (500);
    EXPECT_FALSE (returned.load());

    hold.released.signal();
    settler.join();
    EXPECT_EQ (finishedWhenReturned.load(), 1);

    // The spare is ready: the next reset swaps without waiting.
    processBlocks (stretcher, 4);
    const BackgroundResetter::ScopedPause pause;
    stretcher.reset();
    processBlocks (stretcher, 4);
    EXPECT_EQ (stretcher.getPendingResets(), 0);
}

// Offline, resets in quick succession never hand out silence and never wait for the background
// thread, whether it runs, serves nobody, or stays inside a reset for the whole render: the output
// is the same every time.
TEST (TimeStretcher, OfflineResetsGiveTheSameOutputWhateverTheBackgroundThreadDoes)
{
    enum class Thread { free, paused, insideAReset };

    auto render = [] (Thread thread)
    {
        std::optional<BackgroundResetter::ScopedPause> pause;
        std::optional<SpareResetHold> hold;

        if (thread == Thread::paused)
            pause.emplace();

        if (thread == Thread::insideAReset)
            hold.emplace();

        std::vector<float> output;
        int pendingResets = -1;
        juce::int64 pendingSilence = -1;
        juce::WaitableEvent done;

        // On a thread of its own, so that a render that waits for the held thread is seen.
        std::thread renderer ([&]
        {
            // In real time first, a reset that hands a library to the background thread.
            TimeStretcher stretcher (playbackSeed);
            processBlocks (stretcher, 4);
            stretcher.reset();

            if (hold.has_value() && ! hold->entered.wait (30000))
                ADD_FAILURE() << "no reset reached the background thread";

            stretcher.setOffline (true);
            const auto input = sine (44100 * 6, 440.0, 44100.0);

            // Resets in pairs two blocks apart, each library stretching by 3 and transposing in
            // between: what plays after a reset depends on which library it is and what it did.
            output = runThrough (stretcher, input, 512, [&] (int pos)
            {
                const int phase = (pos / 512) % 48;

                if (phase == 0 || phase == 2)
                {
                    stretcher.setTransposeAndTimeFactor (0.0f, 1.0f);
                    stretcher.reset();
                }

                if (phase == 8)
                    stretcher.setTransposeAndTimeFactor (7.0f, 3.0f);
            });

            pendingResets = stretcher.getPendingResets();
            pendingSilence = stretcher.getPendingSilence();
            done.signal();
        });

        if (thread == Thread::insideAReset)
        {
            EXPECT_TRUE (done.wait (60000)) << "the render waited for the background thread";
            hold->released.signal();
        }

        renderer.join();
        EXPECT_EQ (pendingResets, 0);
        EXPECT_EQ (pendingSilence, 0);
        return output;
    };

    const auto free = render (Thread::free);

    for (const auto thread : { Thread::paused, Thread::insideAReset })
    {
        SCOPED_TRACE ((int) thread);
        const auto other = render (thread);
        ASSERT_EQ (free.size(), other.size());
        EXPECT_EQ (0, std::memcmp (free.data(), other.data(), free.size() * sizeof (float)));
    }

    // Only each reset's own delay is silent (the latency, at most 7938 samples here, and a block).
    EXPECT_LT (longestSilence (free, 20000), 9000);
}

namespace
{
// A stretch of history before a reset: that many blocks of a tone at these settings.
struct HistoryStep
{
    int blocks;
    float semitones, factor;
};

// Lag (in samples, within ±maxLag) at which b best matches a, by cross-correlation over the
// samples from `from` on.
int bestLag (const std::vector<float>& a, const std::vector<float>& b, size_t from, int maxLag)
{
    int best = 0;
    double bestValue = -std::numeric_limits<double>::infinity();

    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;

        for (size_t i = from; i < a.size(); ++i)
        {
            const auto j = (long) i + lag;

            if (j >= 0 && j < (long) b.size())
                sum += (double) a[i] * b[(size_t) j];
        }

        if (sum > bestValue)
        {
            bestValue = sum;
            best = lag;
        }
    }

    return best;
}
} // namespace

// Whatever a stretcher played before, what follows a reset of any kind is a new stretcher's
// output: offline and in place bit for bit, in real time at the same place (no shift against the
// reported latency). Once the reset's work is done, as many libraries are alive as before it.
TEST (TimeStretcher, AResetPlaysLikeANewStretcherWhateverCameBefore)
{
    struct Row
    {
        const char* name;
        std::vector<HistoryStep> history;
        int resetsBefore;   // resets spread through the history, before the one compared
    };

    const Row rows[] = {
        { "nothing played", {}, 0 },
        { "8 blocks at 1, then 40 at 3 up 7", { { 8, 0.0f, 1.0f }, { 40, 7.0f, 3.0f } }, 0 },
        { "deep and slow", { { 30, -12.0f, 5.0f }, { 10, -24.0f, 2.0f } }, 0 },
        { "up an octave", { { 6, 12.0f, 1.0f }, { 25, 5.0f, 1.4142f } }, 0 },
        { "resets in between", { { 8, 0.0f, 1.0f }, { 40, 7.0f, 3.0f }, { 3, -5.0f, 2.0f }, { 17, 3.0f, 4.0f } }, 3 },
    };

    // Real time: the spare is swapped in and the background thread replaces the library given up.
    // Offline: the calling thread builds the new library. In place: resetInPlace.
    enum class Reset { realtime, offline, inPlace };

    struct Kind
    {
        const char* name;
        bool offlineHistory;
        Reset reset;
    };

    const Kind kinds[] = {
        { "offline", true, Reset::offline },
        { "real time", false, Reset::realtime },
        { "offline after real time", false, Reset::offline },
        { "in place", false, Reset::inPlace },
    };

    const auto probe = sine (44100 * 2, 440.0, 44100.0);
    juce::Random random (11);
    std::vector<float> noise (44100 * 2);

    for (auto& x : noise)
        x = 0.6f * (random.nextFloat() - 0.5f);

    auto afterReset = [&] (TimeStretcher& s)
    {
        s.setTransposeAndTimeFactor (-5.0f, 2.0f);
        return runThrough (s, noise, 512);
    };

    TimeStretcher fresh (playbackSeed);
    const auto expected = afterReset (fresh);

    for (const auto& kind : kinds)
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.name) + ", " + kind.name);
            TimeStretcher stretcher (playbackSeed);
            stretcher.setOffline (kind.offlineHistory);
            int step = 0;

            for (const auto& h : row.history)
            {
                stretcher.setTransposeAndTimeFactor (h.semitones, h.factor);
                runThrough (stretcher, std::vector<float> (probe.begin(), probe.begin() + 512 * h.blocks), 512);

                if (step++ < row.resetsBefore)
                {
                    stretcher.reset();
                    stretcher.settle();
                }
            }

            stretcher.setOffline (kind.reset == Reset::offline);
            stretcher.setTransposeAndTimeFactor (0.0f, 1.0f);
            const int live = TimeStretcher::getLiveLibraryInstances();
            BackgroundSpareResets resets;

            if (kind.reset == Reset::inPlace)
                stretcher.resetInPlace();
            else
                stretcher.reset();

            // A used library given up in real time: the background thread replaces it.
            if (kind.reset == Reset::realtime && ! row.history.empty())
            {
                ASSERT_TRUE (resets.waitFor (1, 60000)) << "the given-up library was not taken";
            }

            stretcher.settle();
            EXPECT_EQ (TimeStretcher::getLiveLibraryInstances(), live) << "libraries alive after the reset, against before it";

            const auto output = afterReset (stretcher);
            ASSERT_EQ (output.size(), expected.size());

            if (kind.reset == Reset::realtime)
                EXPECT_EQ (bestLag (expected, output, 8000, 64), 0);
            else
                EXPECT_EQ (0, std::memcmp (output.data(), expected.data(), expected.size() * sizeof (float)))
                    << "output differs from a new stretcher's";
        }
    }
}

// A new format builds new libraries at once, even while the background thread is inside the
// reset of the old spare, and the stretcher plays at the new format straight away.
TEST (TimeStretcher, AFormatChangeNeverWaitsForTheBackgroundThread)
{
    TimeStretcher stretcher (playbackSeed);
    processBlocks (stretcher, 8);

    SpareResetHold hold;
    stretcher.reset();
    ASSERT_TRUE (hold.entered.wait (10000));

    stretcher.setChannelsAndSampleRate (2, 48000.0f);   // would hang here if it waited
    float peak = 0.0f;
    processBlocks (stretcher, 40, &peak);
    EXPECT_GT (peak, 0.1f);
    EXPECT_EQ (stretcher.getBlockLength(), 5760);

    // The new spare is ready, although the old one is still being reset.
    stretcher.reset();
    processBlocks (stretcher, 4);
    EXPECT_EQ (stretcher.getPendingResets(), 0);

    hold.released.signal();
}

namespace
{
// Holds the background thread at one window of its hand-off with the owner, the first time it
// gets there, until released. Static state, as in SpareResetHold.
struct HandOffHold
{
    explicit HandOffHold (HandOffWindow windowToHold)
    {
        window.store (windowToHold);
        entered.reset();
        released.reset();
        holding.store (true);
        TimeStretcher::setHandOffHookForTests (&hook);
    }

    ~HandOffHold()
    {
        TimeStretcher::setHandOffHookForTests (nullptr);
        holding.store (false);
        released.signal();
    }

    static void hook (HandOffWindow w)
    {
        if (w == window.load() && holding.exchange (false))
        {
            entered.signal();
            released.wait (60000);
        }
    }

    static inline std::atomic<HandOffWindow> window { HandOffWindow::wordRead };
    static inline std::atomic<bool> holding { false };
    static inline juce::WaitableEvent entered { false }, released { false };
};
} // namespace

// A format change while the background thread is at any point of the reset of a given-up library:
// that thread resets only the library it claimed, never the new ones; every library is deleted
// exactly once; and the new libraries play after each of the next resets as without the window.
TEST (TimeStretcher, AFormatChangeInsideTheBackgroundResetDeletesEachLibraryOnce)
{
    const auto input = sine (48000 * 2, 440.0, 48000.0);

    // Two rounds of playing, then a reset and the output that follows it.
    auto playRounds = [&input] (TimeStretcher& stretcher)
    {
        std::vector<std::vector<float>> outputs;

        for (int round = 0; round < 2; ++round)
        {
            processBlocks (stretcher, 8);
            stretcher.settle();
            stretcher.reset();
            outputs.push_back (runThrough (stretcher, input, 512));
        }

        EXPECT_EQ (stretcher.getPendingResets(), 0);
        return outputs;
    };

    const auto expected = [&]
    {
        TimeStretcher stretcher (playbackSeed);
        processBlocks (stretcher, 8);
        stretcher.reset();
        stretcher.settle();
        stretcher.setChannelsAndSampleRate (2, 48000.0f);
        return playRounds (stretcher);
    }();

    struct Case { HandOffWindow window; int backgroundResets; };
    const Case cases[] = { { HandOffWindow::wordRead, 0 }, { HandOffWindow::instanceRead, 0 },
                           { HandOffWindow::claimed, 1 }, { HandOffWindow::resetDone, 1 } };

    const int before = TimeStretcher::getLiveLibraryInstances();

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.window);

        {
            TimeStretcher stretcher (playbackSeed);
            processBlocks (stretcher, 8);
            EXPECT_EQ (TimeStretcher::getLiveLibraryInstances(), before + 2);

            BackgroundSpareResets resets;
            {
                HandOffHold hold (c.window);
                stretcher.reset();
                ASSERT_TRUE (hold.entered.wait (10000));
                stretcher.setChannelsAndSampleRate (2, 48000.0f);
            }

            // Once the thread's pass has ended, only the two new libraries are left.
            { const BackgroundResetter::ScopedPause passEnded; }
            EXPECT_EQ (resets.begun.load(), c.backgroundResets);
            EXPECT_EQ (TimeStretcher::getLiveLibraryInstances(), before + 2);

            const auto outputs = playRounds (stretcher);
            ASSERT_EQ (outputs.size(), expected.size());

            for (size_t round = 0; round < outputs.size(); ++round)
            {
                ASSERT_EQ (outputs[round].size(), expected[round].size());
                EXPECT_EQ (0, std::memcmp (outputs[round].data(), expected[round].data(), expected[round].size() * sizeof (float)))
                    << "round " << round;
            }
        }

        EXPECT_EQ (TimeStretcher::getLiveLibraryInstances(), before);
    }
}

TEST (TimeStretcher, NonFiniteInputNeverReachesTheOutput)
{
    auto input = sine (44100 * 3, 440.0, 44100.0);

    for (int i = 30000; i < 30600; i += 3)
        input[(size_t) i] = std::numeric_limits<float>::quiet_NaN();

    input[40000] = std::numeric_limits<float>::infinity();
    input[40001] = -std::numeric_limits<float>::infinity();

    TimeStretcher stretcher (playbackSeed);
    stretcher.setTransposeAndTimeFactor (-12.0f, 2.0f);
    const auto output = runThrough (stretcher, input, 512);

    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_TRUE (std::isfinite (output[i])) << "sample " << i;

    // The tone carries on afterwards: the library's state was not poisoned.
    float peak = 0.0f;

    for (size_t i = output.size() - 20000; i < output.size(); ++i)
        peak = std::max (peak, std::abs (output[i]));

    EXPECT_GT (peak, 0.1f);
}

TEST (TimeStretcher, ChannelCountsUpToSixteen)
{
    for (int channels : { 1, 2, 16 })
    {
        TimeStretcher stretcher (playbackSeed);
        stretcher.setChannelsAndSampleRate (channels, 44100.0f);
        stretcher.setTransposeAndTimeFactor (0.0f, 1.5f);
        const auto output = runThrough (stretcher, sine (44100, 440.0, 44100.0), 512, {}, channels);

        EXPECT_EQ (output.size(), (size_t) (86 * 768));
        EXPECT_LT (longestSilence (output, 8192), 16) << channels << " channels";
    }

    // Channels beyond the sixteen the library takes come out silent, but the buffer keeps its shape.
    TimeStretcher stretcher (playbackSeed);
    stretcher.setChannelsAndSampleRate (18, 44100.0f);
    juce::AudioBuffer<float> in (18, 256), out;

    for (int block = 0; block < 100; ++block)
    {
        for (int ch = 0; ch < 18; ++ch)
            for (int i = 0; i < 256; ++i)
                in.setSample (ch, i, 0.5f * (float) std::sin (0.06 * (block * 256 + i)));

        stretcher.process (in, out);
    }

    ASSERT_EQ (out.getNumChannels(), 18);
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.1f);
    EXPECT_EQ (out.getMagnitude (17, 0, out.getNumSamples()), 0.0f);
}

TEST (TimeStretcher, ProcessDoesNotAllocateAfterConstruction)
{
    for (int blockSize : { 64, 512, 8192 })
    {
        TimeStretcher stretcher (playbackSeed);
        juce::AudioBuffer<float> in (2, blockSize), out (2, (int) std::ceil (blockSize * 5.0) + 1);
        juce::Random random (3);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                in.setSample (ch, i, random.nextFloat() - 0.5f);

        const float settings[][2] = { { 0.0f, 1.0f }, { -12.0f, 2.0f }, { -24.0f, 2.0f }, { 12.0f, 1.0f },
                                      { -12.0f, 5.0f }, { 0.0f, 5.0f }, { 7.0f, 1.4142f }, { 0.0f, 1.0f } };

        AllocationCounter counter;
        int calls = 0;

        for (const auto& s : settings)
        {
            stretcher.setTransposeAndTimeFactor (s[0], s[1]);

            for (int b = 0; b < std::max (4, 40000 / blockSize); ++b, ++calls)
                stretcher.process (in, out);

            if (s[1] == 5.0f && s[0] == 0.0f)
                stretcher.reset(); // the engine resets on the audio thread too
        }

        EXPECT_EQ (counter.count(), 0u) << "block size " << blockSize << ", " << calls << " calls";
    }
}
