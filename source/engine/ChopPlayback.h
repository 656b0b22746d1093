#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

#include "ChopLength.h"
#include "EqualPowerFade.h"

class BacklogQueue;
class OutputFifo;
class PluginProcessor;

// Chop playback's own state: the window grid of a block, the boundary history, the re-anchors
// waiting for their delay, the crossfade after a re-anchor and the published chop values.
// The engine runs the chunk loop; everything here belongs to the audio thread except the
// atomics, which the diagnostics read.
class ChopPlayback
{
public:
    static constexpr int maxPendingReanchors = 16;

    // The chop windows of one block.
    struct Grid
    {
        int source = chopGridFreeRunning;
        bool hasPosition = false;
        double position = 0.0;       // quarter notes at the block start
        double beatsPerSample = 0.0;
        double barStart = 0.0;
        double barCount = 0.0;
        double beatsPerBar = 4.0;
        bool wholeBars = false;
        double barsPerWindow = 1.0;
        double windowBeats = 1.0;
        juce::int64 blockPosition = 0;
        double windowSamples = 1.0;

        // False only for non-finite host values; such a block plays as in simple mode.
        bool isUsable() const noexcept;
    };

    struct Boundary
    {
        int samples = 1;             // to the next window boundary, at least 1
        bool newWindow = false;      // a new window began since the previous query
    };

    // The grid of a block from the processor's host-position snapshot, the engine's rate and the
    // plug-in tempo.
    static Grid computeGrid (const PluginProcessor& processor, double sampleRate, float pluginTempo,
                             juce::int64 blockPosition, double quarterNotes) noexcept;

    // Sizes the crossfade snapshot (allocates) and resets.
    void prepare (int numChannels, int snapshotCapacity);

    // Forgets the window history, the pending re-anchors, the crossfade and a re-anchor request.
    void reset() noexcept;

    // Samples to the next boundary from the given offset into the block; advances the history.
    Boundary nextBoundary (const Grid& grid, int offset) noexcept;

    // Makes the next boundary query start a fresh window history.
    void forgetWindow() noexcept { havePreviousWindow = false; }

    // Pending re-anchors: countdowns in samples.
    void appendPendingReanchor (int delay) noexcept;
    bool takeDueReanchor() noexcept;                  // removes the first entry that is due
    int limitToPending (int chunk) const noexcept;    // at least 1, at most every countdown
    void advancePending (int samples) noexcept;
    void publishPendingCount() noexcept { pendingCount.store (pendingHeld); }

    // Keeps the newest reanchorKeep queued samples, drops the older ones and fades from the first
    // dropped samples to the kept ones over at most fadeLength samples.
    void reanchor (OutputFifo& fifo, BacklogQueue& backlog, int numChannels, int fadeLength) noexcept;

    EqualPowerFade& getFade() noexcept             { return fade; }
    const EqualPowerFade& getFade() const noexcept { return fade; }

    // A switch into chop mode re-anchors at the first chop block.
    void requestReanchor() noexcept          { reanchorRequested.store (true); }
    bool takeReanchorRequest() noexcept      { return reanchorRequested.exchange (false); }
    bool isReanchorRequested() const noexcept { return reanchorRequested.load(); }

    // Timing values, set by the engine's update.
    void setTiming (int smoothLength, int delay, int keep, int lag) noexcept;
    int getSmoothLength() const noexcept   { return smoothLength.load(); }
    int getReanchorDelay() const noexcept  { return reanchorDelay.load(); }
    int getReanchorKeep() const noexcept   { return reanchorKeep.load(); }
    int getContentLag() const noexcept     { return contentLag.load(); }

    // Values of the last chop block.
    void publishBlock (const Grid& grid, int crossfade) noexcept;
    int getGridSource() const noexcept     { return gridSource.load(); }
    double getLiveWindow() const noexcept  { return liveWindow.load(); }   // samples
    int getCrossfade() const noexcept      { return crossfade.load(); }    // samples
    int getPendingCount() const noexcept   { return pendingCount.load(); }

private:
    bool havePreviousWindow = false;
    double previousMarker = 0.0;
    int previousSource = -1;
    int pending[maxPendingReanchors] {};
    int pendingHeld = 0;
    EqualPowerFade fade;

    std::atomic<bool> reanchorRequested { false };
    std::atomic<int> smoothLength { 1 };
    std::atomic<int> reanchorDelay { 0 };
    std::atomic<int> reanchorKeep { 0 };
    std::atomic<int> contentLag { 0 };
    std::atomic<int> gridSource { 0 };
    std::atomic<double> liveWindow { 0.0 };
    std::atomic<int> crossfade { 0 };
    std::atomic<int> pendingCount { 0 };
};
