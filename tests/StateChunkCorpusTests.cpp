// Replays the crafted host state chunks of the fuzz corpus through setStateInformation on
// both threads: none may crash or leave the processor inconsistent.
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "StateTree.h"
#include "TestEnvironment.h"

#include <cmath>
#include <limits>
#include <thread>

namespace
{
void expectConsistent (PluginProcessor& p, const juce::String& name)
{
    const auto value = [] (const ParameterHandle& h) { return static_cast<juce::AudioParameterFloat*> (h.parameter)->get(); };

    EXPECT_TRUE (value (p.speedHandle) >= -12.0f && value (p.speedHandle) <= 0.0f) << name;
    EXPECT_TRUE (value (p.pitchHandle) >= -12.0f && value (p.pitchHandle) <= 12.0f) << name;
    EXPECT_TRUE (value (p.stretchHandle) >= 0.5f && value (p.stretchHandle) <= 1.0f) << name;

    const float smooth = p.chopModel.chopSmoothMs;
    EXPECT_TRUE (smooth >= 1.0f && smooth <= 40.0f) << name;
    EXPECT_TRUE (std::isfinite (p.originalTempoModel.originalTempo.load())) << name;

    // The processor still writes a chunk that reads back as the tree it holds.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto xml = readStateChunkXml (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr) << name;
    EXPECT_TRUE (juce::ValueTree::fromXml (*xml).isEquivalentTo (p.createStateTree())) << name;

    // ... and that a fresh processor restores as the same state.
    PluginProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto internalOf = [] (PluginProcessor& q) { return q.createStateTree().getChildWithName (StateIds::internalState); };
    EXPECT_TRUE (internalOf (fresh).isEquivalentTo (internalOf (p))) << name;

    for (auto handle : { &PluginProcessor::speedHandle, &PluginProcessor::pitchHandle, &PluginProcessor::stretchHandle })
        EXPECT_NEAR (value (fresh.*handle), value (p.*handle), 1.0e-4f) << name;
}
} // namespace

TEST (StateChunkCorpus, EveryChunkLeavesAConsistentProcessor)
{
    const auto folder = testenv::sourceFile ("fuzz/corpus");
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.chunk");
    ASSERT_FALSE (files.isEmpty()) << folder.getFullPathName();

    PluginProcessor p;

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto name = file.getFileName();

        p.setStateInformation (bytes.getData(), (int) bytes.getSize());
        expectConsistent (p, name);

        std::thread worker ([&] { p.setStateInformation (bytes.getData(), (int) bytes.getSize()); });
        worker.join();
        ASSERT_TRUE (testenv::waitForTimers()); // the restore the worker queued has run
        expectConsistent (p, name);

        const juce::ScopedLock sl (p.stateLock);
        EXPECT_TRUE (p.pendingState.isEmpty()) << name;
    }
}

TEST (StateChunkCorpus, CraftedChunksApplyAsExpected)
{
    const auto folder = testenv::sourceFile ("fuzz/corpus");

    const auto apply = [&folder] (PluginProcessor& p, const char* name)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (folder.getChildFile (name).loadFileAsData (bytes)) << name;
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());
    };

    {
        PluginProcessor p;
        apply (p, "edited.chunk");
        EXPECT_EQ (p.presetModel.presetName, "Mine & <yours>");
        EXPECT_EQ (p.chopModel.chopLengthId, 8);
        EXPECT_TRUE (p.spindownHandle.parameter->getValue() >= 0.5f);

        // Non-finite values: parameters fall back, model floats keep their group defaults.
        apply (p, "non_finite.chunk");
        EXPECT_EQ (static_cast<juce::AudioParameterFloat*> (p.speedHandle.parameter)->get(), 0.0f);
        EXPECT_EQ (static_cast<juce::AudioParameterFloat*> (p.stretchHandle.parameter)->get(), 1.0f);
        EXPECT_EQ (p.originalTempoModel.originalTempo, 120.0f);
        EXPECT_EQ (p.chopModel.chopSmoothMs, 6.0f);
    }

    {
        // A value is admitted only when it fits again once the writer has escaped it.
        PluginProcessor p;
        apply (p, "name_of_escaped_characters.chunk");
        EXPECT_EQ (p.presetModel.presetName, "Default Preset");

        apply (p, "name_at_written_limit.chunk");
        EXPECT_EQ (p.presetModel.presetName, juce::String::repeatedString (">", 7168));

        apply (p, "key_at_int_limits.chunk");
        EXPECT_EQ (p.keyModel.originalKey, std::numeric_limits<int>::max());
    }

    {
        // Exponents of any length read exactly: beyond a double's range as a value that is not
        // finite (parameters fall back, integers read zero), below it as zero.
        PluginProcessor p;
        p.spindownHandle.parameter->setValueNotifyingHost (1.0f);
        apply (p, "huge_exponents.chunk");
        EXPECT_EQ (static_cast<juce::AudioParameterFloat*> (p.speedHandle.parameter)->get(), 0.0f);
        EXPECT_EQ (static_cast<juce::AudioParameterFloat*> (p.pitchHandle.parameter)->get(), 0.0f);
        EXPECT_NEAR (static_cast<juce::AudioParameterFloat*> (p.stretchHandle.parameter)->get(), 0.75f, 1.0e-4f);
        EXPECT_FALSE (p.spindownHandle.parameter->getValue() >= 0.5f);
        EXPECT_FALSE (p.reverbModel.useReverb);
        EXPECT_EQ (p.originalTempoModel.originalTempo, 0.0f);
        EXPECT_EQ (p.keyModel.originalKey, 0);
        EXPECT_EQ (p.chopModel.chopLengthId, 7);
        EXPECT_EQ (p.chopModel.chopSmoothMs, 6.0f);
        EXPECT_EQ (p.playbackModeModel.playbackMode, 4);
    }

    {
        // A repeated spin-down child: the host restore applies the first one.
        PluginProcessor p;
        apply (p, "duplicated_children.chunk");
        EXPECT_FALSE (p.spindownHandle.parameter->getValue() >= 0.5f);
        EXPECT_EQ (p.chopModel.chopLengthId, 5);
    }

    {
        // Sub-trees without "version" still reset their groups.
        PluginProcessor p;
        p.keyModel.originalKey = 3;
        apply (p, "no_versions.chunk");
        EXPECT_EQ (p.keyModel.originalKey, 0);

        // Halves under each other's names find none of their sub-trees: nothing but the counter moves.
        p.keyModel.originalKey = 5;
        const int counter = p.stateChangeCounter;
        apply (p, "swapped_halves.chunk");
        EXPECT_EQ (p.stateChangeCounter, counter + 1);
        EXPECT_EQ (p.keyModel.originalKey, 5);
    }
}
