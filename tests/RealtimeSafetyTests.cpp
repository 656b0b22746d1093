/*
 * Checks that the plug-in's audio callback does not touch the heap after prepareToPlay, and that a
 * host block larger than the prepared size gives the same output as the same audio in 512-sample
 * blocks. Each check wraps one processBlock or EngineInstance::run call in an AllocationCounter
 * and adds up the counts. Parameter and model changes happen outside that scope, so only the audio
 * work is measured. A last test makes sure the counter notices malloc, a heap string and, on
 * Windows, the aligned allocator calls.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "EngineInstance.h"
#include "PluginProcessor.h"
#include "TestPlayHead.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#if defined (_WIN32)
 #include <malloc.h>
#endif

namespace
{
void setPlain (const ParameterHandle& handle, float plain)
{
    handle.parameter->setValueNotifyingHost (handle.parameter->convertTo0to1 (plain));
}

// One playback setting for the allocation test. chopLength defaults to 5, so only the chop rows
// need to give one.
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
    // Each row gets a fresh processor, and each row must be allocation-free from its first block,
    // not only after warming up.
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

        // A new processor for each mode, so buffers grown by an earlier mode cannot hide an
        // allocation in this one.
        PluginProcessor processor;
        TestPlayHead head;
        processor.setPlayHead (&head);
        setPlain (processor.speedHandle, mode.speed);
        setPlain (processor.pitchHandle, mode.pitch);
        setPlain (processor.stretchHandle, mode.stretch);
        // The models are atomics that the audio thread reads. Storing them before prepareToPlay
        // means the very first block already runs in this mode.
        processor.playbackModeModel.playbackMode.store (mode.playbackMode);
        processor.reverbModel.useReverb.store (mode.reverb);
        processor.chopModel.chopLengthId.store (mode.chopLength);
        // Rate and block size are set before prepareToPlay, in the same order a host uses, so
        // preparation sizes everything for 512-sample blocks.
        processor.setRateAndBufferSizeDetails (44100.0, 512);
        processor.prepareToPlay (44100.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // position and phase live outside runBlocks, so each later call continues the timeline and
        // the sine without a jump.
        juce::int64 position = 0;
        double phase = 0.0;

        // Runs count blocks of 512 samples and returns the allocations counted inside processBlock
        // only. beforeBlock gets the block index within this call and runs before the counter
        // exists, so the changes it makes are not counted.
        auto runBlocks = [&] (int count, bool playing, std::function<void (int)> beforeBlock = {})
        {
            std::size_t allocations = 0;

            for (int b = 0; b < count; ++b)
            {
                // The buffer is refilled every block because processBlock overwrites it in place.
                // phase keeps advancing, so the input sine stays continuous across blocks.
                for (int i = 0; i < 512; ++i, phase += 0.0627)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, 0.5f * (float) std::sin (phase));

                // playingAt reports the running sample position, and setIsPlaying then overrides
                // the flag, so the same helper can model a stopped transport.
                head.info = TestPlayHead::playingAt (position);
                head.info.setIsPlaying (playing);

                if (beforeBlock)
                    beforeBlock (b);

                // The counter's scope covers processBlock alone. The refill and play head update
                // above it would otherwise be counted.
                AllocationCounter counter;
                processor.processBlock (buffer, midi);
                allocations += counter.count();
                position += 512;
            }

            return allocations;
        };

        // 150 blocks of steady play, counted from the first block after prepareToPlay.
        EXPECT_EQ (runBlocks (150, true), 0u);

        // Catch-up requests, a speed change mid-play and a reverb switch.
        EXPECT_EQ (runBlocks (40, true, [&] (int b)
                              {
                                  // Catch-up is raised on blocks 0, 10, 20 and 30 of this run.
                                  // That places requests before and after the speed change at
                                  // block 15 and the reverb toggle at block 25.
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
        // Play resumes for 40 blocks, so any state rebuilt when the transport restarts is counted
        // too.
        EXPECT_EQ (runBlocks (40, true), 0u);

        // Spin-down with each engine: on, a catch-up mid-spin, off (Varispeed releases), and
        // the engine switched while idle.
        for (const int spinEngine : { 1, 0 })
        {
            SCOPED_TRACE (spinEngine == 1 ? "STFT spin-down" : "Varispeed spin-down");
            // The engine is chosen while spin-down is off, and five ordinary blocks run before
            // spin-down is switched on.
            processor.spindownEngineModel.spindownEngine.store (spinEngine);
            EXPECT_EQ (runBlocks (5, true), 0u);
            // Full spin-down runs for 80 blocks with a catch-up request at block 40, then is
            // switched off for 20 blocks. The second pass of the loop repeats this with engine
            // value 0.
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

        // Detaches the play head, which lives on the stack, before this iteration ends.
        processor.setPlayHead (nullptr);
    }
}

// A host block larger than the prepared size is played in chunks of the prepared size: nothing is
// allocated for it, and the output is the one the same audio gives in prepared-size blocks.
TEST (RealtimeSafety, OversizedBlocksPlayInPreparedChunksWithoutAllocating)
{
    struct Case
    {
        const char* name;
        float speed;
        float stretch;
        int playbackMode;
        bool reverb;
        bool spinDown;
    };

    // Each case sets speed, stretch, mode, reverb and whether spin-down is on. The chop length is
    // 3 in every case.
    const Case cases[] = {
        { "speed -12, reverb", -12.0f, 1.0f, Model::simplePlayback, true, false },
        { "stretch 0.5", 0.0f, 0.5f, Model::stretchPlayback, false, false },
        { "chop 1/4, speed -7", -7.0f, 1.0f, Model::chopPlayback, false, false },
        { "STFT spin-down", 0.0f, 1.0f, Model::simplePlayback, false, true },
    };

    // Every size is above 512, and most are not multiples of it (1500, 513, 777), so the last
    // chunk of a block is shorter than the prepared size.
    const int oversized[] = { 2048, 1500, 4096, 513, 777 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Two engines with the same settings. large gets the oversized blocks, and prepared gets
        // the same audio in chunks of at most 512 as the reference.
        EngineInstance large, prepared;

        for (auto* in : { &large, &prepared })
        {
            EngineInstance::setPlain (in->processor.speedHandle, c.speed);
            EngineInstance::setPlain (in->processor.stretchHandle, c.stretch);
            in->processor.playbackModeModel.playbackMode.store (c.playbackMode);
            in->processor.chopModel.chopLengthId.store (3);
            in->processor.reverbModel.useReverb.store (c.reverb);
            in->prepare();

            // Twenty identical warm-up blocks in both engines, so their states match when the
            // comparison starts.
            for (int block = 0; block < 20; ++block)
                in->run (512);

            EngineInstance::setPlain (in->processor.spindownHandle, c.spinDown ? 1.0f : 0.0f);
        }

        // Sized for the largest entry of oversized before any counting starts.
        large.buffer.setSize (2, 4096); // the test's own buffer is not the plug-in's business
        std::size_t allocations = 0;

        for (int round = 0; round < 4; ++round)
        {
            for (const int size : oversized)
            {
                AllocationCounter counter;
                // Only this run is counted. The reference runs below sit outside the counter's
                // scope.
                const auto& out = large.run (size);
                allocations += counter.count();

                // Splits the block into prepared-size chunks. For example, 1500 gives chunks of
                // 512, 512 and 476 at offsets 0, 512 and 1024, and each is compared with one
                // prepared run.
                for (int done = 0; done < size; done += 512)
                {
                    const int n = std::min (512, size - done);
                    const auto& expected = prepared.run (n);

                    // memcmp requires identical bits, not near equality, so the oversized path
                    // must compute exactly what prepared-size blocks compute.
                    for (int ch = 0; ch < 2; ++ch)
                        ASSERT_EQ (0, std::memcmp (out.getReadPointer (ch, done), expected.getReadPointer (ch), sizeof (float) * (size_t) n))
                            << "block of " << size << ", channel " << ch << ", at " << done;
                }
            }
        }

        EXPECT_EQ (allocations, 0u);
        // Rules out a pass where both engines output silence, which would match without proving
        // anything.
        EXPECT_GT (large.buffer.getRMSLevel (0, 0, large.buffer.getNumSamples()), 0.01f);
    }
}

// Checks the counter against known heap use, so a zero count in the tests above means no
// allocation rather than a counter that misses it.
TEST (RealtimeSafety, AllocationCounterSeesHeapUse)
{
    // Calling malloc through a volatile function pointer stops the compiler from pairing it with
    // the free and removing both.
    void* (*volatile allocate) (std::size_t) = std::malloc;
    AllocationCounter counter;
    std::free (allocate (64));
    auto text = std::make_unique<std::string> (100, 'x');
    // At least one, because the direct malloc alone must register.
    EXPECT_GE (counter.count(), 1u);

#if defined (_WIN32)
    // Rubber Band takes its buffers from the CRT's aligned allocator.
    void* (*volatile alignedAllocate) (std::size_t, std::size_t) = _aligned_malloc;
    void* (*volatile alignedReallocate) (void*, std::size_t, std::size_t) = _aligned_realloc;
    AllocationCounter aligned;
    void* block = alignedAllocate (64, 32);
    block = alignedReallocate (block, 4096, 32);
    _aligned_free (block);
    // Exactly two: the aligned allocation and the reallocation.
    EXPECT_EQ (aligned.count(), 2u);
#endif
}
