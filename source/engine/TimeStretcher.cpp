#include "TimeStretcher.h"
#include "BackgroundResetter.h"
#include "BlockChecks.h"
#include "SpareHandOff.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using RubberBand::RubberBandStretcher;

constexpr int maxLibraryChannels = 16;
constexpr float defaultSampleRate = 44100.0f;
constexpr float defaultTonalityLimitHz = 8000.0f;

// Input is fed to the library in chunks of at most this many samples.
constexpr int chunkSize = 2048;

// Largest time factor the queues and the warm-up are sized for, and the steering headroom on top.
constexpr double maxPlannedFactor = 5.0;
constexpr double steeringRange = 0.05;

// Pitch scales the warm-up visits. The library's resampler keeps, per ratio, a phase table as
// long as the numerator of the ratio's best rational approximation and a buffer that is longest
// at the highest pitch; both only ever grow. Within -24..+12 semitones the longest table (96003
// phases) belongs to ratios just below 4, which these two transpositions just above -24 reach.
constexpr double highestWarmPitch = 2.0;
const double longestTablePitch = std::pow (2.0, -23.9999 / 12.0);
const double longestTablePitchAlt = std::pow (2.0, -23.99995 / 12.0);

// Range of pitch scales the library is ever given.
constexpr double minPitchScale = 0.125;
constexpr double maxPitchScale = 8.0;

// Time constant of the delay steering, in seconds of input.
constexpr double steeringSeconds = 0.25;

// Low point of the output queue below which the steering stops shortening the delay.
constexpr double queueMargin = 1024.0;

// The library analyses a window of 2 x its preferred start pad; the frame it stretches next is
// centred this far into that window (the classification FFT is four fifths of the window, the
// rest is one hop of read-ahead), and the synthesised frame lands as far ahead of its output.
constexpr double frameCentrePerPad = 0.8;

// Its output hop, before resampling, is 512 samples near ratio 1 and follows the stretch ratio
// beyond, within 0.2 and 0.5 pads; the input hop is the output hop over the stretch ratio. From
// 0.4 pads of input hop on it analyses without read-ahead, and while compressing it then places
// sounds later by about half the input hop per unit of compression (1 - stretch ratio), in
// output samples before resampling.
constexpr double nominalOutputHop = 512.0;
constexpr double readAheadHopPerPad = 0.4;
constexpr double compressionLagPerHop = 0.5;

// Remaining offset of the content against the estimate below, the same at every rate: a fixed
// part and a part of the resampler that follows the pitch.
constexpr double alignmentOffset = 32.0;
constexpr double resamplerOffset = 32.0;

double libraryInputHop (double stretch, double pad) noexcept
{
    double outputHop = nominalOutputHop;

    if (stretch > 1.5)
        outputHop *= std::pow (2.0, 2.0 * std::log10 (stretch - 0.5));
    else if (stretch < 1.0)
        outputHop *= std::pow (2.0, 2.0 * std::log10 (stretch));

    return std::floor (juce::jlimit (0.2 * pad, 0.5 * pad, outputHop) / stretch);
}

struct SilentLogger : public RubberBandStretcher::Logger
{
    void log (const char*) override {}
    void log (const char*, double) override {}
    void log (const char*, double, double) override {}
};

RubberBandStretcher::Options libraryOptions()
{
    return RubberBandStretcher::OptionProcessRealTime
         | RubberBandStretcher::OptionEngineFiner
         | RubberBandStretcher::OptionWindowShort
         | RubberBandStretcher::OptionPitchHighConsistency
         | RubberBandStretcher::OptionThreadingNever;
}

float usableSampleRate (float sampleRate) noexcept
{
    return BlockChecks::isUsableSampleRate (sampleRate) ? sampleRate : defaultSampleRate;
}

size_t librarySampleRate (float sampleRate) noexcept
{
    return (size_t) std::lround (juce::jlimit (8000.0f, 192000.0f, usableSampleRate (sampleRate)));
}

int blockLengthFor (float sampleRate) noexcept
{
    return (int) (usableSampleRate (sampleRate) * 0.12f);
}

double pitchScaleFor (float semitones) noexcept
{
    if (! std::isfinite (semitones))
        return 1.0;

    return juce::jlimit (minPitchScale, maxPitchScale, std::pow (2.0, (double) semitones / 12.0));
}

std::atomic<void (*)()> spareResetHook { nullptr };
std::atomic<void (*) (HandOffWindow)> handOffHook { nullptr };
std::atomic<int> liveLibraries { 0 };

// Deletes a library instance and keeps the count of those alive.
struct LibraryDeleter
{
    void operator() (RubberBandStretcher* library) const noexcept
    {
        if (library != nullptr)
        {
            delete library;
            liveLibraries.fetch_sub (1);
        }
    }
};

using Library = std::unique_ptr<RubberBandStretcher, LibraryDeleter>;

// Runs silence through the extremes of time factor and pitch the engine uses, so that the library
// has grown all of its buffers before the audio thread calls it, then resets it.
void warmUp (RubberBandStretcher& target, int channels)
{
    std::vector<std::vector<float>> scratch ((size_t) channels, std::vector<float> ((size_t) chunkSize, 0.0f));
    std::vector<float*> pointers;

    for (auto& channel : scratch)
        pointers.push_back (channel.data());

    const double lowRatio = 1.0 - steeringRange;
    const double highRatio = maxPlannedFactor * (1.0 + steeringRange);
    // The resampler alternates between two states on every new ratio: each one must meet the
    // longest table and the longest buffer.
    const double settings[][2] = { { lowRatio, highestWarmPitch }, { highRatio, longestTablePitch },
                                   { lowRatio, longestTablePitchAlt }, { highRatio, highestWarmPitch },
                                   { 1.0, 1.0 } };

    for (const auto& setting : settings)
    {
        target.setTimeRatio (setting[0]);
        target.setPitchScale (setting[1]);

        for (int size : { chunkSize, 1, chunkSize / 4 })
        {
            // Silence in, and the output is discarded into the same (silent again) scratch.
            for (auto& channel : scratch)
                std::fill (channel.begin(), channel.end(), 0.0f);

            target.process (pointers.data(), (size_t) size, false);

            for (int available = target.available(); available > 0; available = target.available())
                target.retrieve (pointers.data(), (size_t) std::min (available, chunkSize));
        }
    }

    target.reset();
}

// One library instance and its format. Every instance a reset hands over is a new library, built
// and warmed up the same way: a library reset after use does not always play like a new one
// (the content can come a few samples early or late, depending on what it played), so no reset
// ever reuses one.
struct LibraryInstance
{
    LibraryInstance (size_t rateToUse, int channelsToUse, std::shared_ptr<RubberBandStretcher::Logger> loggerToUse)
        : rate (rateToUse), channels (channelsToUse), logger (std::move (loggerToUse))
    {
        rebuild();
    }

    // Allocates: off the audio thread in real time, on the render thread offline.
    void rebuild()
    {
        library.reset();
        library = Library (new RubberBandStretcher (rate, (size_t) channels, logger, libraryOptions(), 1.0, 1.0));
        liveLibraries.fetch_add (1);
        library->setMaxProcessSize ((size_t) chunkSize);
        warmUp (*library, channels);
    }

    const size_t rate;
    const int channels;
    const std::shared_ptr<RubberBandStretcher::Logger> logger;
    Library library;
};

using Instance = std::unique_ptr<LibraryInstance>;

int outputCountFor (int inputSamples, float factor) noexcept
{
    const float product = (float) inputSamples * factor;

    if (! (product > 0.0f))
        return 0;

    return (int) std::min (std::round (product), (float) std::numeric_limits<int>::max() / 2);
}
} // namespace

struct TimeStretcher::Impl : public BackgroundResetter::Client
{
    explicit Impl (unsigned s) : seed (s) {}

    // Rubber Band draws no random numbers, so its output depends only on the input and the call
    // sequence; the seed is kept for the record. The tonality limit has no counterpart in the
    // library either and is only reported.
    unsigned seed;
    int channels = 2;
    float sampleRate = defaultSampleRate;
    float transposeSemitones = 0.0f;
    float timeFactor = 1.0f;
    float tonalityLimitHz = defaultTonalityLimitHz;
    int blockLength = blockLengthFor (defaultSampleRate);

    std::shared_ptr<RubberBandStretcher::Logger> logger = std::make_shared<SilentLogger>();
    Instance instance;
    RubberBandStretcher* library = nullptr;   // instance's library
    int libraryChannels = 0;
    size_t libraryRate = 0;
    double startPad = 0.0;
    bool libraryFresh = false;
    double compressionLag = 0.0;
    double libraryRatio = 1.0;
    double libraryPitch = 1.0;

    // A second new library of the same format, built off the audio thread, which a reset swaps in;
    // the used one goes to the background thread, which replaces it with a new one in turn.
    // resetPending: a reset found the spare not ready and waits for it.
    SpareHandOff<LibraryInstance> spare;
    bool resetPending = false;

    // When set (offline renders), a reset builds the new library on this thread instead of
    // taking the spare, so the output never depends on the background thread's timing and nothing
    // waits for it.
    bool offline = false;

    // Resets that found the spare not ready, and the silent output handed out while one waited.
    std::atomic<int> pendingResets { 0 };
    std::atomic<juce::int64> pendingSilence { 0 };

    // Per-channel ring of stretched output waiting to be handed out; all channels share the indices.
    std::vector<std::vector<float>> queue;
    int queueCapacity = 0;
    int queueRead = 0;
    int queueCount = 0;
    int lowestQueueLevel = std::numeric_limits<int>::max();

    std::vector<std::vector<float>> inputScratch;
    std::vector<std::vector<float>> discardScratch;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;

    bool primed = false;
    int samplesToDrop = 0;

    // Declared last, so that it stops serving this object before the libraries go.
    BackgroundResetter resetter { *this };

    void runPendingReset() override;
    static void rebuildSpare (LibraryInstance& target);
    static void callHandOffHook (HandOffWindow window);
    bool swapInSpare() noexcept;
    bool takeSpare();
    void settle();
    void resetInPlace();
    void use (Instance fresh);
    void renew();
    void configure();
    void clearState();
    void finishClearState();
    void applyPitch();
    void prime();
    void setRatio (double ratio);
    double contentDelay() const;
    void updateCompressionLag();
    void feed (const juce::AudioBuffer<float>& input, int start, int count);
    void drain();
    int pop (juce::AudioBuffer<float>& output, int start, int count);
    int queueCapacityFor (int block) const;
};

int TimeStretcher::Impl::queueCapacityFor (int block) const
{
    const auto topFactor = (float) (maxPlannedFactor * (1.0 + steeringRange));
    return TimeStretcher::latencyFor (block, topFactor) + (int) std::ceil (2.0 * topFactor * chunkSize) + 16384;
}

void TimeStretcher::Impl::runPendingReset()
{
    spare.resetHandedOff (&rebuildSpare, &callHandOffHook);
}

void TimeStretcher::Impl::callHandOffHook (HandOffWindow window)
{
    if (auto* hook = handOffHook.load())
        hook (window);
}

// A claimed spare, on whichever thread claimed it: a new library in place of the given-up one.
void TimeStretcher::Impl::rebuildSpare (LibraryInstance& target)
{
    if (auto* hook = spareResetHook.load())
        hook();

    target.rebuild();
}

// Puts the new spare in place of the used library, which goes to the background thread to be
// replaced. No library call: false while the spare is not ready yet.
bool TimeStretcher::Impl::swapInSpare() noexcept
{
    if (! spare.swapIn (instance))
        return false;

    library = instance->library.get();
    resetter.wake();
    return true;
}

// Owner: true once a new library is in place. Offline, it is built on this thread (allowed
// there): what plays next never depends on the background thread.
bool TimeStretcher::Impl::takeSpare()
{
    if (! offline)
        return swapInSpare();

    renew();
    return true;
}

// Off the audio thread: until the spare is ready, builds it here if the background thread has not
// taken it, or sleeps while that thread builds it.
void TimeStretcher::Impl::settle()
{
    while (! spare.makeReady (&rebuildSpare))
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Owner, where the library may allocate: a new library here (unless the one in use has played
// nothing), and the spare made ready.
void TimeStretcher::Impl::resetInPlace()
{
    if (! libraryFresh)
        renew();

    spare.makeReady (&rebuildSpare);
    libraryFresh = true;
    clearState();
}

void TimeStretcher::Impl::use (Instance fresh)
{
    instance = std::move (fresh);
    library = instance->library.get();
}

// A new library in place of the one in use, built on this thread.
void TimeStretcher::Impl::renew()
{
    instance->rebuild();
    library = instance->library.get();
}

void TimeStretcher::Impl::configure()
{
    const int wantedChannels = juce::jlimit (1, maxLibraryChannels, channels);
    const size_t wantedRate = librarySampleRate (sampleRate);

    if (library == nullptr || wantedChannels != libraryChannels || wantedRate != libraryRate)
    {
        libraryChannels = wantedChannels;
        libraryRate = wantedRate;
        use (std::make_unique<LibraryInstance> (libraryRate, libraryChannels, logger));
        startPad = (double) library->getPreferredStartPad();

        inputScratch.assign ((size_t) libraryChannels, std::vector<float> ((size_t) chunkSize, 0.0f));
        discardScratch.assign ((size_t) libraryChannels, std::vector<float> ((size_t) chunkSize, 0.0f));
        inputPointers.assign ((size_t) libraryChannels, nullptr);
        outputPointers.assign ((size_t) libraryChannels, nullptr);

        // The new spare is built and warmed up before the hand-off: from then on the background
        // thread may see it. The old one goes at once, or with that thread if it is rebuilding it.
        spare.replace (std::make_unique<LibraryInstance> (libraryRate, libraryChannels, logger), &callHandOffHook);
        libraryFresh = true;
        libraryRatio = 1.0;
        libraryPitch = 1.0;
    }

    const int capacity = queueCapacityFor (blockLength);

    if ((int) queue.size() != libraryChannels || capacity > queueCapacity)
    {
        queueCapacity = std::max (capacity, queueCapacity);
        queue.assign ((size_t) libraryChannels, std::vector<float> ((size_t) queueCapacity, 0.0f));
    }

    clearState();
}

void TimeStretcher::Impl::clearState()
{
    queueRead = 0;
    queueCount = 0;
    primed = false;
    samplesToDrop = 0;
    lowestQueueLevel = std::numeric_limits<int>::max();

    // A library that has processed nothing since it was built is kept; a used one is exchanged for
    // the spare, a new library. While the spare is not ready yet, process hands out silence and
    // retries (offline: see takeSpare).
    resetPending = ! libraryFresh && ! takeSpare();

    if (resetPending)
        pendingResets.fetch_add (1, std::memory_order_relaxed);
    else
        finishClearState();
}

void TimeStretcher::Impl::finishClearState()
{
    library->setTimeRatio (1.0);
    library->setPitchScale (1.0);
    libraryRatio = 1.0;
    libraryPitch = 1.0;
    libraryFresh = true;
    updateCompressionLag();
    applyPitch();
}

void TimeStretcher::Impl::applyPitch()
{
    const double pitch = pitchScaleFor (transposeSemitones);

    if (pitch == libraryPitch)
        return;

    library->setPitchScale (pitch);
    libraryPitch = pitch;
    updateCompressionLag();
}

// Content delay in output samples of the input just given: queued output not yet handed out
// (less what is still to be dropped), plus the distance from the library's next frame centre to
// the newest input at the current ratio, plus how far ahead of the output the library places that
// frame, which its resampler scales by the pitch.
double TimeStretcher::Impl::contentDelay() const
{
    const double held = 2.0 * startPad - (double) library->getSamplesRequired();
    const double centre = frameCentrePerPad * startPad;
    return (double) (queueCount - samplesToDrop) + (held - centre) * libraryRatio + centre / libraryPitch
         + alignmentOffset + resamplerOffset / libraryPitch + compressionLag;
}

// Extra delay of the library's analysis without read-ahead while it compresses (see above).
void TimeStretcher::Impl::updateCompressionLag()
{
    const double stretch = libraryRatio * libraryPitch;
    const double hop = libraryInputHop (stretch, startPad);
    compressionLag = (stretch < 1.0 && hop >= readAheadHopPerPad * startPad)
                   ? compressionLagPerHop * hop * (1.0 - stretch) / libraryPitch
                   : 0.0;
}

void TimeStretcher::Impl::setRatio (double ratio)
{
    if (ratio != libraryRatio)
    {
        library->setTimeRatio (ratio);
        libraryRatio = ratio;
        updateCompressionLag();
    }
}

// First call after a reset: start the library from its preferred padding, then line the content
// up with the delay the engine reports at this call's time factor, by queueing silence in front
// of whatever the padding produced or by dropping the start of the output.
void TimeStretcher::Impl::prime()
{
    setRatio (juce::jlimit (1.0 - steeringRange, maxPlannedFactor * (1.0 + steeringRange), (double) timeFactor));

    for (int ch = 0; ch < libraryChannels; ++ch)
    {
        std::fill (inputScratch[(size_t) ch].begin(), inputScratch[(size_t) ch].end(), 0.0f);
        inputPointers[(size_t) ch] = inputScratch[(size_t) ch].data();
    }

    samplesToDrop = 0;

    for (int remaining = (int) startPad; remaining > 0;)
    {
        const int n = std::min (remaining, chunkSize);
        library->process (inputPointers.data(), (size_t) n, false);
        libraryFresh = false;
        drain();
        remaining -= n;
    }

    const int shortfall = TimeStretcher::latencyFor (blockLength, timeFactor) - (int) std::lround (contentDelay());

    if (shortfall < 0)
    {
        samplesToDrop = -shortfall;
        const int dropNow = std::min (queueCount, samplesToDrop);
        queueRead = (queueRead + dropNow) % queueCapacity;
        queueCount -= dropNow;
        samplesToDrop -= dropNow;
        primed = true;
        return;
    }

    const int silence = juce::jlimit (0, queueCapacity - queueCount, shortfall);

    // Whatever the padding already produced is content of time zero; put the silence in front.
    for (int ch = 0; ch < libraryChannels; ++ch)
    {
        auto& ring = queue[(size_t) ch];

        for (int i = queueCount; --i >= 0;)
            ring[(size_t) ((queueRead + i + silence) % queueCapacity)] = ring[(size_t) ((queueRead + i) % queueCapacity)];

        for (int i = 0; i < silence; ++i)
            ring[(size_t) ((queueRead + i) % queueCapacity)] = 0.0f;
    }

    queueCount += silence;
    primed = true;
}

void TimeStretcher::Impl::feed (const juce::AudioBuffer<float>& input, int start, int count)
{
    const int inputChannels = input.getNumChannels();
    const bool inputClear = input.hasBeenCleared();

    for (int ch = 0; ch < libraryChannels; ++ch)
    {
        auto* dest = inputScratch[(size_t) ch].data();

        if (ch < inputChannels && ! inputClear)
        {
            const auto* src = input.getReadPointer (ch, start);

            for (int i = 0; i < count; ++i)
                dest[i] = std::isfinite (src[i]) ? src[i] : 0.0f;
        }
        else
        {
            std::fill (dest, dest + count, 0.0f);
        }

        inputPointers[(size_t) ch] = dest;
    }

    library->process (inputPointers.data(), (size_t) count, false);
    libraryFresh = false;
    drain();
}

void TimeStretcher::Impl::drain()
{
    for (;;)
    {
        const int available = library->available();

        if (available <= 0)
            return;

        if (samplesToDrop > 0 || queueCount >= queueCapacity)
        {
            const int n = std::min (available, chunkSize);

            for (int ch = 0; ch < libraryChannels; ++ch)
                outputPointers[(size_t) ch] = discardScratch[(size_t) ch].data();

            const int got = (int) library->retrieve (outputPointers.data(), (size_t) (samplesToDrop > 0 ? std::min (n, samplesToDrop) : n));

            if (samplesToDrop > 0)
                samplesToDrop -= got;

            if (got <= 0)
                return;

            continue;
        }

        const int writePos = (queueRead + queueCount) % queueCapacity;
        const int contiguous = std::min (queueCapacity - writePos, queueCapacity - queueCount);
        const int n = std::min (available, contiguous);

        for (int ch = 0; ch < libraryChannels; ++ch)
            outputPointers[(size_t) ch] = queue[(size_t) ch].data() + writePos;

        const int got = (int) library->retrieve (outputPointers.data(), (size_t) n);
        queueCount += got;

        if (got <= 0)
            return;
    }
}

// Moves up to count queued samples into the output; a shortfall is filled with silence and
// delays the content by as much.
int TimeStretcher::Impl::pop (juce::AudioBuffer<float>& output, int start, int count)
{
    const int n = std::min (count, queueCount);
    const int outputChannels = output.getNumChannels();

    for (int ch = 0; ch < outputChannels; ++ch)
    {
        auto* dest = output.getWritePointer (ch, start);

        if (ch < libraryChannels)
        {
            const auto& ring = queue[(size_t) ch];
            const int first = std::min (n, queueCapacity - queueRead);
            std::copy (ring.data() + queueRead, ring.data() + queueRead + first, dest);
            std::copy (ring.data(), ring.data() + (n - first), dest + first);
            std::fill (dest + n, dest + count, 0.0f);
        }
        else
        {
            std::fill (dest, dest + count, 0.0f);
        }
    }

    queueRead = (queueRead + n) % queueCapacity;
    queueCount -= n;
    lowestQueueLevel = std::min (lowestQueueLevel, queueCount);
    return n;
}

//==============================================================================
TimeStretcher::TimeStretcher (unsigned seed) : impl (std::make_unique<Impl> (seed))
{
    impl->configure();
}

TimeStretcher::TimeStretcher (unsigned seed, int channels, float sampleRate) : impl (std::make_unique<Impl> (seed))
{
    impl->channels = channels;
    impl->sampleRate = sampleRate;
    impl->blockLength = blockLengthFor (sampleRate);
    impl->configure();
}

TimeStretcher::~TimeStretcher() = default;

void TimeStretcher::reset()
{
    impl->blockLength = blockLengthFor (impl->sampleRate);
    impl->configure();
}

void TimeStretcher::settle()
{
    impl->settle();
}

void TimeStretcher::resetInPlace()
{
    impl->blockLength = blockLengthFor (impl->sampleRate);
    impl->resetInPlace();
}

void TimeStretcher::setSpareResetHookForTests (void (*hook)()) noexcept
{
    spareResetHook.store (hook);
}

void TimeStretcher::setHandOffHookForTests (void (*hook) (HandOffWindow)) noexcept
{
    handOffHook.store (hook);
}

int TimeStretcher::getLiveLibraryInstances() noexcept
{
    return liveLibraries.load();
}

void TimeStretcher::setOffline (bool offline) noexcept
{
    impl->offline = offline;
}

int TimeStretcher::getPendingResets() const noexcept
{
    return impl->pendingResets.load (std::memory_order_relaxed);
}

juce::int64 TimeStretcher::getPendingSilence() const noexcept
{
    return impl->pendingSilence.load (std::memory_order_relaxed);
}

void TimeStretcher::setChannelsAndSampleRate (int channels, float sampleRate)
{
    const bool rateChanged = ! (sampleRate == impl->sampleRate);
    const bool channelsChanged = channels != impl->channels;

    impl->channels = channels;
    impl->sampleRate = sampleRate;

    if (rateChanged || channelsChanged)
        reset();

    if (rateChanged)
        impl->applyPitch();
}

void TimeStretcher::setTransposeAndTimeFactor (float semitones, float factor)
{
    const bool semitonesChanged = ! (semitones == impl->transposeSemitones);

    impl->transposeSemitones = semitones;
    impl->timeFactor = factor;

    if (semitonesChanged)
        impl->applyPitch();
}

void TimeStretcher::process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output)
{
    auto& s = *impl;
    const int numSamples = input.getNumSamples();
    const int produced = outputCountFor (numSamples, s.timeFactor);

    output.setSize (input.getNumChannels(), produced, false, false, true);

    if (numSamples <= 0)
    {
        output.clear();
        return;
    }

    // A reset still waiting for the spare: silence, and the input is dropped, so that what comes
    // after the swap keeps its place.
    if (s.resetPending)
    {
        if (! s.takeSpare())
        {
            output.clear();
            s.pendingSilence.fetch_add (produced, std::memory_order_relaxed);
            return;
        }

        s.resetPending = false;
        s.finishClearState();
    }

    if (! s.primed)
        s.prime();

    // Ask the library for exactly what this call hands out, steered by a few percent so that the
    // content delay settles on the reported latency.
    const double factor = juce::jlimit (1.0e-3, 1.0e3, (double) s.timeFactor);
    const double base = std::max ((double) produced / numSamples, 1.0e-3);
    const double target = (double) TimeStretcher::latencyFor (s.blockLength, s.timeFactor);
    const double sampleRate = (double) usableSampleRate (s.sampleRate);
    const double limit = steeringRange * factor;
    double correction = juce::jlimit (-limit, limit, (target - s.contentDelay()) / (steeringSeconds * sampleRate));

    // Where the library needs more cushion than the target leaves (deep transpositions), running
    // dry is worse than a longer delay: keep the queue's low point above a margin.
    if (s.lowestQueueLevel < queueMargin)
        correction = std::max (correction, limit * (1.0 - (double) s.lowestQueueLevel / queueMargin));

    s.lowestQueueLevel = std::numeric_limits<int>::max();
    const double ratio = std::max (base + correction, 1.0e-3);

    s.setRatio (ratio);

    int handedOut = 0;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int count = std::min (chunkSize, numSamples - start);
        s.feed (input, start, count);

        const int due = (int) ((juce::int64) (start + count) * produced / numSamples);
        s.pop (output, handedOut, due - handedOut);
        handedOut = due;
    }

    output.setNotClear();
}

float TimeStretcher::getTransposeSemitones() const noexcept { return impl->transposeSemitones; }
float TimeStretcher::getSampleRate() const noexcept         { return impl->sampleRate; }
float TimeStretcher::getTimeFactor() const noexcept         { return impl->timeFactor; }
float TimeStretcher::getTonalityLimitHz() const noexcept    { return impl->tonalityLimitHz; }
int TimeStretcher::getBlockLength() const noexcept          { return impl->blockLength; }

int TimeStretcher::latencyFor (int blockLength, float timeFactor) noexcept
{
    const int half = blockLength / 2;
    const float scaled = (float) half * timeFactor;

    if (! (scaled > 0.0f))
        return blockLength - half;

    return (blockLength - half) + (int) std::min (scaled, (float) (std::numeric_limits<int>::max() / 4));
}
