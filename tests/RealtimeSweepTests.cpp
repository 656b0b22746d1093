#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "PluginProcessor.h"
#include "TestPlayHead.h"

#include <cmath>

// Automation moving every block (speed, pitch, stretch, mode) with irregular block sizes:
// no heap use on the audio thread and nothing non-finite in the output.
TEST (RealtimeSweep, RandomAutomationEveryBlockDoesNotAllocate)
{
    PluginProcessor processor;
    TestPlayHead head;
    processor.setPlayHead (&head);
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    juce::Random random (1234);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    double phase = 0.0;
    std::size_t allocations = 0;
    bool finite = true;

    for (int block = 0; block < 600; ++block)
    {
        const int n = 1 + random.nextInt (512);
        buffer.setSize (2, n, false, false, true);

        for (int i = 0; i < n; ++i, phase += 0.05)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.4f * (float) std::sin (phase + ch));

        for (auto* handle : { &processor.speedHandle, &processor.pitchHandle, &processor.stretchHandle })
            handle->parameter->setValueNotifyingHost (random.nextFloat());

        if (block % 97 == 0)
            processor.playbackModeModel.playbackMode.store (block % 2 == 0 ? 5 : 1);

        head.info = TestPlayHead::playingAt (position);

        AllocationCounter counter;
        processor.processBlock (buffer, midi);
        allocations += counter.count();
        position += n;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                finite = finite && std::isfinite (buffer.getSample (ch, i));
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (finite);
    processor.setPlayHead (nullptr);
}
