/*
 * Drives the processor with random block sizes at three sample rates. Before every block, speed,
 * pitch and stretch are set to random normalised values, and every 97 blocks the playback mode is
 * switched. Allocations are counted only around processBlock and added up, and every output sample
 * is checked for being finite.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "PluginProcessor.h"
#include "TestPlayHead.h"

#include <cmath>

// Automation moving every block (speed, pitch, stretch, mode) with irregular block sizes, for
// 30 s of audio at each rate: no heap use on the audio thread, however many new ratios the
// stretcher meets, and nothing non-finite in the output.
TEST (RealtimeSweep, RandomAutomationEveryBlockDoesNotAllocate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        PluginProcessor processor;
        TestPlayHead head;
        processor.setPlayHead (&head);
        processor.setRateAndBufferSizeDetails (rate, 512);
        processor.prepareToPlay (rate, 512);

        // A fixed seed, so a failing run repeats the same sizes and automation.
        juce::Random random (1234);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::int64 position = 0;
        double phase = 0.0;
        std::size_t allocations = 0;
        int blocks = 0;
        bool finite = true;

        for (; position < (juce::int64) (30.0 * rate); ++blocks)
        {
            // Block length is from 1 to 512, so it never exceeds the prepared size.
            const int n = 1 + random.nextInt (512);
            // The last argument asks the buffer to avoid reallocating, so shrinking and regrowing
            // within the 512-sample capacity reuses its memory.
            buffer.setSize (2, n, false, false, true);

            for (int i = 0; i < n; ++i, phase += 0.05)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.4f * (float) std::sin (phase + ch));

            for (auto* handle : { &processor.speedHandle, &processor.pitchHandle, &processor.stretchHandle })
                handle->parameter->setValueNotifyingHost (random.nextFloat());

            // Runs on blocks 0, 97, 194 and so on, and alternates by parity: block 0 stores 5,
            // block 97 stores 1, block 194 stores 5.
            if (blocks % 97 == 0)
                processor.playbackModeModel.playbackMode.store (blocks % 2 == 0 ? 5 : 1);

            head.info = TestPlayHead::playingAt (position);

            AllocationCounter counter;
            processor.processBlock (buffer, midi);
            allocations += counter.count();
            position += n;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    finite = finite && std::isfinite (buffer.getSample (ch, i));
        }

        // The block count is printed with a failure, because the random sizes make it vary with
        // the rate.
        EXPECT_EQ (allocations, 0u) << blocks << " blocks";
        EXPECT_TRUE (finite);
        processor.setPlayHead (nullptr);
    }
}
