// Loads the built VST3 bundle through JUCE's VST3 hosting, as a real host would.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "TestEnvironment.h"

#include <cmath>
#include <cstdlib>

namespace
{
juce::File bundleFile()
{
    const char* path = std::getenv ("MQD_VST3_BUNDLE");
    return path != nullptr ? juce::File (juce::String (path)) : juce::File();
}

struct HostPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setIsPlaying (playing);
        p.setTimeInSamples (position);
        p.setBpm (120.0);
        p.setTimeSignature (TimeSignature { 4, 4 });
        p.setPpqPosition ((double) position / 44100.0 * 2.0);
        return p;
    }

    bool playing = true;
    juce::int64 position = 0;
};

struct LoadedPlugin
{
    LoadedPlugin()
    {
        formats.addFormat (new juce::VST3PluginFormat());
        auto& format = *formats.getFormat (0);

        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundleFile().getFullPathName());

        if (found.size() == 1)
        {
            description = *found[0];
            juce::String error;
            instance = formats.createPluginInstance (description, 44100.0, 512, error);
            loadError = error;
        }
    }

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String loadError;
};

class HostLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bundleFile().isDirectory()) << "bundle not found: " << bundleFile().getFullPathName();
        plugin = std::make_unique<LoadedPlugin>();
        ASSERT_NE (plugin->instance, nullptr) << plugin->loadError;
    }

    void TearDown() override
    {
        if (plugin != nullptr && plugin->instance != nullptr)
        {
            plugin->instance->releaseResources();
            plugin->instance->setPlayHead (nullptr);
        }

        plugin.reset();
    }

    std::unique_ptr<LoadedPlugin> plugin;
};
} // namespace

TEST_F (HostLoad, DescribesTheEffect)
{
    const auto& d = plugin->description;
    EXPECT_EQ (d.name, "Marblequay Dunmoore");
    EXPECT_EQ (d.manufacturerName, "Quenlarch DSP");
    EXPECT_EQ (d.category, "Fx|Pitch Shift");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    auto& p = *plugin->instance;
    EXPECT_EQ (p.getName(), "Marblequay Dunmoore");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);

    // JUCE's VST3 wrapper publishes no program list for a single program.
    EXPECT_LE (p.getNumPrograms(), 1);

    if (p.getNumPrograms() == 1)
        EXPECT_EQ (p.getProgramName (0), "Default");
}

TEST_F (HostLoad, ExposesTheFourParameters)
{
    const auto& params = plugin->instance->getParameters();

    // The VST3 wrapper may add its own bypass parameter after the plug-in's own.
    ASSERT_GE (params.size(), 4);

    const char* names[] = { "Speed Semitone", "Pitch Semitone", "Spin Down", "Stretch Factor" };
    const float defaults[] = { 1.0f, 0.5f, 0.0f, 1.0f };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (params[i]->getName (100), names[i]);
        EXPECT_NEAR (params[i]->getValue(), defaults[i], 1.0e-5f) << names[i];
    }
}

TEST_F (HostLoad, ProcessesBlocksAndRoundTripsItsState)
{
    auto& p = *plugin->instance;
    HostPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    bool allFinite = true;

    auto processBlocks = [&] (int count)
    {
    for (int block = 0; block < count; ++block)
    {
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.3f * (float) std::sin (0.05 * (head.position + i)));

        p.processBlock (buffer, midi);
        head.position += 512;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                allFinite = allFinite && std::isfinite (buffer.getSample (ch, i));
    }
    };

    processBlocks (50);
    EXPECT_TRUE (allFinite);

    // Change the parameters, save, change again, restore: the saved values come back.
    auto& params = p.getParameters();
    params[0]->setValueNotifyingHost (0.25f);
    params[1]->setValueNotifyingHost (0.75f);
    params[3]->setValueNotifyingHost (0.5f);
    processBlocks (1);   // parameter changes reach the plug-in with the next block

    juce::MemoryBlock state;
    p.getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);

    params[0]->setValueNotifyingHost (1.0f);
    params[1]->setValueNotifyingHost (0.5f);
    params[3]->setValueNotifyingHost (1.0f);
    processBlocks (1);

    p.setStateInformation (state.getData(), (int) state.getSize());
    testenv::pumpMessages (300);

    EXPECT_NEAR (params[0]->getValue(), 0.25f, 1.0e-4f);
    EXPECT_NEAR (params[1]->getValue(), 0.75f, 1.0e-4f);
    EXPECT_NEAR (params[3]->getValue(), 0.5f, 1.0e-4f);
}

TEST_F (HostLoad, OpensItsEditorUnderADisplay)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 742);
    EXPECT_EQ (editor->getHeight(), 446);
}
