/*
 * Builds each block's chop-window grid from the host's position snapshot and tells the chunk loop
 * how far away the next window boundary is and whether a new window began. It also keeps
 * re-anchors as sample countdowns that, once due, drop older queued output behind a crossfade.
 * Grid values last for one block; the boundary history and the countdowns carry across blocks
 * until reset.
 */
#include "ChopPlayback.h"
#include "BacklogQueue.h"
#include "BlockChecks.h"
#include "OutputFifo.h"
#include "PluginProcessor.h"

#include <cmath>

bool ChopPlayback::Grid::isUsable() const noexcept
{
    return std::isfinite (beatsPerSample) && beatsPerSample > 0.0 && std::isfinite (windowSamples) && windowSamples >= 1.0;
}

ChopPlayback::Grid ChopPlayback::computeGrid (const PluginProcessor& processor, double sampleRate, float pluginTempo,
                                              juce::int64 blockPosition, double quarterNotes) noexcept
{
    Grid g;

    const double rate = BlockChecks::usableSampleRate (sampleRate);
    const bool hostTempo = processor.hasHostBpm.load();
    const double tempo = hostTempo ? processor.hostBpm.load() : (double) pluginTempo;

    // A tempo below 20 BPM (or none at all) counts as 20.
    g.beatsPerSample = (tempo > 20.0 ? tempo : 20.0) / (rate * 60.0);
    // Bar length in quarter notes: 6/8 gives 6 × 4 / 8 = 3. A numerator or denominator below 1
    // counts as 1.
    g.beatsPerBar = (double) juce::jmax (1, processor.timeSigNumerator.load()) * 4.0
                    / (double) juce::jmax (1, processor.timeSigDenominator.load());
    g.wholeBars = quarterNotes >= 4.0;
    // From one bar up, lengths become whole bars of the host's time signature: 8 quarter notes is
    // 2 bars, which is 6 quarter notes in 3/4.
    g.barsPerWindow = g.wholeBars ? juce::jmax (1.0, std::round (quarterNotes * 0.25)) : 1.0;
    g.windowBeats = juce::jmax (quarterNotes, 0.000001);
    g.blockPosition = blockPosition;
    // At 48 kHz and 120 BPM, beatsPerSample is 1/24000, so a 1/4 window spans 24000 samples.
    g.windowSamples = juce::jmax (1.0, (g.wholeBars ? g.beatsPerBar * g.barsPerWindow : g.windowBeats) / g.beatsPerSample);

    const double ppq = processor.ppqPosition.load();

    // A non-finite musical position counts as none.
    if (processor.hasPpqPosition.load() && hostTempo && std::isfinite (ppq))
    {
        g.hasPosition = true;
        g.position = ppq;
        const double reportedBarStart = processor.barStartPpq.load();

        if (processor.hasBarStartPpq.load() && std::isfinite (reportedBarStart))
        {
            g.source = chopGridHostBars;
            g.barStart = reportedBarStart;
        }
        else
        {
            g.source = chopGridHostQuarterNotes;
            // Bars are then assumed to start at quarter note 0: ppq 13.5 in 4/4 puts the bar start
            // at 12.
            g.barStart = std::floor (ppq / g.beatsPerBar) * g.beatsPerBar;
        }

        const double reportedBars = processor.barCount.load();
        g.barCount = processor.hasBarCount.load() && std::isfinite (reportedBars) ? reportedBars
                                                                                  : std::round (g.barStart / g.beatsPerBar);
    }
    else if (processor.samplePositionFromHost.load())
    {
        g.source = hostTempo ? chopGridHostTempo : chopGridPluginTempo;
    }
    else
    {
        g.source = chopGridFreeRunning;
    }

    return g;
}

void ChopPlayback::prepare (int numChannels, int snapshotCapacity)
{
    fade.setSize (numChannels, snapshotCapacity);
    reset();
}

void ChopPlayback::reset() noexcept
{
    havePreviousWindow = false;
    previousMarker = 0.0;
    previousSource = -1;
    pendingHeld = 0;
    pendingCount.store (0);
    fade.clear();
    reanchorRequested.store (false);
}

ChopPlayback::Boundary ChopPlayback::nextBoundary (const Grid& g, int offset) noexcept
{
    double toBoundary = 1.0;
    double marker = 0.0;
    double tolerance = 0.5;

    if (g.hasPosition)
    {
        const double h = g.beatsPerSample;
        const double x = g.position + (double) offset * h;
        const double half = h * 0.5;
        // Half a sample step is added before flooring, so a position that rounding leaves just
        // short of a bar line counts as on it.
        const double barIndex = std::floor ((x - g.barStart + half) / g.beatsPerBar);
        const double barBegin = g.barStart + barIndex * g.beatsPerBar;
        double start, end;

        if (g.wholeBars)
        {
            // Windows of r bars begin on bars whose absolute number is a multiple of r.
            const double absoluteBar = barIndex + g.barCount;
            // With 2-bar windows, absolute bar 7 is 1 bar past a multiple of 2, so its window
            // starts one bar back, at bar 6.
            start = barBegin - (absoluteBar - std::floor (absoluteBar / g.barsPerWindow) * g.barsPerWindow) * g.beatsPerBar;
            end = start + g.barsPerWindow * g.beatsPerBar;
        }
        else
        {
            // Windows restart at every bar line; the last one of a bar ends there.
            start = barBegin + std::floor ((x - barBegin + half) / g.windowBeats) * g.windowBeats;
            // In 4/4 with 3-beat windows, windows start at beats 0 and 3, and the bar line cuts
            // the second one to 1 beat.
            end = juce::jmin (barBegin + g.beatsPerBar, start + g.windowBeats);
        }

        // Counts whole samples up to the first one at or past end minus half a step: an end 10.2
        // steps ahead gives 10.
        toBoundary = std::trunc (std::ceil ((end - half - x) / h));
        // Host windows are told apart by their start in quarter notes, with half a step of slack.
        // Sample-grid windows are told apart by their index.
        marker = start;
        tolerance = half;
    }
    else
    {
        const double p = (double) g.blockPosition + (double) offset;
        const double index = std::floor (p / g.windowSamples);
        // With windowSamples 1000.5 and p 999, index is 0 and the boundary floors to sample 1000,
        // one sample ahead.
        toBoundary = std::trunc (std::floor ((index + 1.0) * g.windowSamples)) - p;
        marker = index;
    }

    Boundary result;
    // A new window is reported only against a previous query of the same source, so the first
    // query after reset, forgetWindow or a source change never reports one.
    result.newWindow = havePreviousWindow && previousSource == g.source && std::abs (marker - previousMarker) > tolerance;
    previousMarker = marker;
    havePreviousWindow = true;
    previousSource = g.source;

    // Clamped before the conversion: extreme host values must not overflow the count.
    result.samples = toBoundary >= 1.0 ? (int) juce::jmin (toBoundary, (double) (1 << 30)) : 1;
    return result;
}

void ChopPlayback::appendPendingReanchor (int delay) noexcept
{
    // When full, the waiting re-anchors stay and the new one is left out. Dropping the oldest
    // instead would starve them all once more windows than the list holds fit into the delay:
    // none would ever fall due and the lag would grow without bound.
    if (pendingHeld < maxPendingReanchors)
        pending[pendingHeld++] = delay;
}

bool ChopPlayback::takeDueReanchor() noexcept
{
    // Removes only the first countdown at or below zero and shifts the later ones down, keeping
    // their arrival order.
    for (int i = 0; i < pendingHeld; ++i)
    {
        if (pending[i] <= 0)
        {
            for (int j = i + 1; j < pendingHeld; ++j)
                pending[j - 1] = pending[j];

            --pendingHeld;
            return true;
        }
    }

    return false;
}

int ChopPlayback::limitToPending (int chunk) const noexcept
{
    for (int i = 0; i < pendingHeld; ++i)
        chunk = juce::jmin (chunk, pending[i]);

    return juce::jmax (1, chunk);
}

void ChopPlayback::advancePending (int samples) noexcept
{
    for (int i = 0; i < pendingHeld; ++i)
        pending[i] -= samples;
}

void ChopPlayback::reanchor (OutputFifo& fifo, BacklogQueue& backlog, int numChannels, int fadeLength) noexcept
{
    const int queued = fifo.getCount (0);
    // For example, 5000 queued samples with a keep of 1200 drops the oldest 3800; a keep at or
    // above the queue size drops nothing.
    const int keep = juce::jlimit (0, juce::jmax (0, queued), reanchorKeep.load());
    const int drop = queued - keep;

    if (drop <= 0)
        return;

    // The snapshot is peeked before anything is discarded, so the fade starts from the samples
    // that would have played next.
    fade.start (fifo, numChannels, juce::jmin (queued, fade.getCapacity(), fadeLength));

    if (keep > 0)
    {
        for (int ch = 0; ch < juce::jmin (numChannels, fifo.getNumChannels()); ++ch)
            fifo.discard (ch, juce::jmin (fifo.getCount (ch), drop));

        backlog.consume (drop);
    }
    else
    {
        fifo.reset();
        backlog.clear();
    }
}

void ChopPlayback::setTiming (int newSmoothLength, int delay, int keep, int lag) noexcept
{
    smoothLength.store (newSmoothLength);
    reanchorDelay.store (delay);
    reanchorKeep.store (keep);
    contentLag.store (lag);
}

void ChopPlayback::publishBlock (const Grid& grid, int newCrossfade) noexcept
{
    // Each value is its own atomic, so a reader may see values from two different blocks.
    gridSource.store (grid.source);
    liveWindow.store (grid.windowSamples);
    crossfade.store (newCrossfade);
}
