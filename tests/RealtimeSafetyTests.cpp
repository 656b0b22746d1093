#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "PluginProcessor.h"
#include "TestPlayHead.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace
{
void setPlain (const ParameterHandle& handle, float plain)
{
    handle.parameter->setValueNotifyingHost (handle.parameter->convertTo0to1 (plain));
}

struct Mode
{
    const char* name;
    float speed;
    float pitch;
    float stretch;
    int playbackMode;
    bool reverb;
    int chopLength = 5;
};
} // namespace

// After prepareToPlay the audio callback must not touch the heap, whatever the transport does,
// in every playback setting, from the very first block.
TEST (RealtimeSafety, ProcessBlockDoesNotAllocate)
{
    const Mode modes[] = {
        { "speed 0", 0.0f, 0.0f, 1.0f, 1, false },
        { "speed -12", -12.0f, 0.0f, 1.0f, 1, false },
        { "pitch shift", 0.0f, 7.0f, 1.0f, 1, false },
        { "speed -12, pitch -12, reverb", -12.0f, -12.0f, 1.0f, 1, true },
        { "stretch 0.5, pitch +7", 0.0f, 7.0f, 0.5f, 5, false },
        { "chop 1/16, speed -12", -12.0f, 0.0f, 1.0f, 4, false, 0 },
        { "chop 1/4, speed -5, reverb", -5.0f, 0.0f, 1.0f, 4, true, 3 },
    };

    for (const auto& mode : modes)
    {
        SCOPED_TRACE (mode.name);

        PluginProcessor processor;
        TestPlayHead head;
        processor.setPlayHead (&head);
        setPlain (processor.speedHandle, mode.speed);
        setPlain (processor.pitchHandle, mode.pitch);
        setPlain (processor.stretchHandle, mode.stretch);
        processor.playbackModeModel.playbackMode.store (mode.playbackMode);
        processor.reverbModel.useReverb.store (mode.reverb);
        processor.chopModel.chopLengthId.store (mode.chopLength);
        processor.setRateAndBufferSizeDetails (44100.0, 512);
        processor.prepareToPlay (44100.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::int64 position = 0;
        double phase = 0.0;

        auto runBlocks = [&] (int count, bool playing, std::function<void (int)> beforeBlock = {})
        {
            std::size_t allocations = 0;

            for (int b = 0; b < count; ++b)
            {
                for (int i = 0; i < 512; ++i, phase += 0.0627)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, 0.5f * (float) std::sin (phase));

                head.info = TestPlayHead::playingAt (position);
                head.info.setIsPlaying (playing);

                if (beforeBlock)
                    beforeBlock (b);

                AllocationCounter counter;
                processor.processBlock (buffer, midi);
                allocations += counter.count();
                position += 512;
            }

            return allocations;
        };

        EXPECT_EQ (runBlocks (150, true), 0u);

        // Catch-up requests, a speed change mid-play and a reverb switch.
        EXPECT_EQ (runBlocks (40, true, [&] (int b)
                              {
                                  if (b % 10 == 0)
                                      processor.catchUpRequested.store (true);

                                  if (b == 15)
                                      setPlain (processor.speedHandle, -5.0f);

                                  if (b == 25)
                                      processor.reverbModel.useReverb.store (! mode.reverb);
                              }),
                   0u);

        // Transport stop, then start again.
        EXPECT_EQ (runBlocks (20, false), 0u);
        EXPECT_EQ (runBlocks (40, true), 0u);

        // Spin-down with each engine: on, a catch-up mid-spin, off (Varispeed releases), and
        // the engine switched while idle.
        for (const int spinEngine : { 1, 0 })
        {
            SCOPED_TRACE (spinEngine == 1 ? "STFT spin-down" : "Varispeed spin-down");
            processor.spindownEngineModel.spindownEngine.store (spinEngine);
            EXPECT_EQ (runBlocks (5, true), 0u);
            setPlain (processor.spindownHandle, 1.0f);
            EXPECT_EQ (runBlocks (80, true, [&] (int b)
                                  {
                                      if (b == 40)
                                          processor.catchUpRequested.store (true);
                                  }),
                       0u);
            setPlain (processor.spindownHandle, 0.0f);
            EXPECT_EQ (runBlocks (20, true), 0u);
        }

        processor.setPlayHead (nullptr);
    }
}

TEST (RealtimeSafety, AllocationCounterSeesHeapUse)
{
    void* (*volatile allocate) (std::size_t) = std::malloc;
    AllocationCounter counter;
    std::free (allocate (64));
    auto text = std::make_unique<std::string> (100, 'x');
    EXPECT_GE (counter.count(), 1u);
}
