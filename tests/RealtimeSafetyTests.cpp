#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "PluginProcessor.h"
#include "TestPlayHead.h"

#include <cmath>
#include <cstdlib>
#include <string>

// After prepareToPlay the audio callback must not touch the heap, whatever the transport does.
TEST (RealtimeSafety, ProcessBlockDoesNotAllocate)
{
    PluginProcessor processor;
    TestPlayHead head;
    processor.setPlayHead (&head);
    processor.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    double phase = 0.0;

    auto runBlocks = [&] (int count, bool playing)
    {
        std::size_t allocations = 0;

        for (int b = 0; b < count; ++b)
        {
            for (int i = 0; i < 512; ++i, phase += 0.0627)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin (phase));

            head.info = TestPlayHead::playingAt (position);
            head.info.setIsPlaying (playing);

            AllocationCounter counter;
            processor.processBlock (buffer, midi);
            allocations += counter.count();
            position += 512;
        }

        return allocations;
    };

    EXPECT_EQ (runBlocks (200, true), 0u);
    EXPECT_EQ (runBlocks (20, false), 0u);
    EXPECT_EQ (runBlocks (20, true), 0u);

    processor.setPlayHead (nullptr);
}

TEST (RealtimeSafety, AllocationCounterSeesHeapUse)
{
    void* (*volatile allocate) (std::size_t) = std::malloc;
    AllocationCounter counter;
    std::free (allocate (64));
    auto text = std::make_unique<std::string> (100, 'x');
    EXPECT_GE (counter.count(), 1u);
}
