// Loads the built VST3 bundle through JUCE's VST3 hosting, as a real host would.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "TestEnvironment.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// The plug-in runs its own copy of JUCE, whose timers are not ordered with this process's: this
// many rounds of a 16 ms timer here, however late a loaded machine runs them, give the
// plug-in's 16 ms timers ample time to fire.
constexpr int plugInTimerRounds = 5;

juce::File bundleFile()
{
    const char* path = std::getenv ("MQD_VST3_BUNDLE");
    return path != nullptr ? juce::File (juce::String (path)) : juce::File();
}

// JUCE's VST3 hosting on Windows takes the module inside the bundle; elsewhere the bundle itself.
juce::File moduleFile()
{
   #if JUCE_WINDOWS
    return bundleFile().getChildFile ("Contents/x86_64-win").getChildFile (bundleFile().getFileName());
   #else
    return bundleFile();
   #endif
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
        format.findAllTypesForFile (found, moduleFile().getFullPathName());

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

    // JUCE's VST3 wrapper publishes no program list and no program parameter for the plug-in's
    // single program ("Default", checked in process): the host sees none.
    EXPECT_EQ (p.getNumPrograms(), 0);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");

    for (auto* parameter : p.getParameters())
        EXPECT_NE (parameter->getName (100), "Program");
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
    double lateSquares = 0.0;
    int lateSamples = 0;

    // A sine of amplitude 0.3; after the reported latency the output plays it back at speed 0,
    // 1.5 dB down (the gain stage).
    auto processBlocks = [&] (int count)
    {
        for (int block = 0; block < count; ++block)
        {
            for (int i = 0; i < 512; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.3f * (float) std::sin (0.05 * (double) (head.position + i)));

            p.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    allFinite = allFinite && std::isfinite (buffer.getSample (ch, i));

            if (head.position >= 2 * 5512)
            {
                for (int i = 0; i < 512; ++i)
                    lateSquares += (double) buffer.getSample (0, i) * (double) buffer.getSample (0, i);

                lateSamples += 512;
            }

            head.position += 512;
        }
    };

    processBlocks (50);
    EXPECT_TRUE (allFinite);
    ASSERT_GT (lateSamples, 0);
    const double outputDb = 10.0 * std::log10 (lateSquares / lateSamples / (0.3 * 0.3 / 2.0));
    EXPECT_NEAR (outputDb, -1.5, 0.5);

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
    EXPECT_TRUE (testenv::pumpUntil ([&params]
    {
        return std::abs (params[0]->getValue() - 0.25f) < 1.0e-4f && std::abs (params[1]->getValue() - 0.75f) < 1.0e-4f
            && std::abs (params[3]->getValue() - 0.5f) < 1.0e-4f;
    }));

    EXPECT_NEAR (params[0]->getValue(), 0.25f, 1.0e-4f);
    EXPECT_NEAR (params[1]->getValue(), 0.75f, 1.0e-4f);
    EXPECT_NEAR (params[3]->getValue(), 0.5f, 1.0e-4f);
}

// The plug-in reports the stretcher's and the limiter's delay; VST3 passes it on asynchronously.
// A speed change during play is reported when the transport stops.
TEST_F (HostLoad, ReportsItsLatencyAfterPrepareAndAfterAStop)
{
    auto& p = *plugin->instance;
    HostPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (44100.0, 512);

    testenv::pumpUntil ([&p] { return p.getLatencySamples() == 5512; });

    EXPECT_EQ (p.getLatencySamples(), 5512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    auto processBlock = [&]
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        head.position += 512;
    };

    processBlock();
    p.getParameters()[0]->setValueNotifyingHost (0.0f); // speed -12
    processBlock();
    processBlock();
    ASSERT_TRUE (testenv::waitForTimers (plugInTimerRounds)); // time for the plug-in to report, were it to
    EXPECT_EQ (p.getLatencySamples(), 5512);

    head.playing = false;
    processBlock();

    testenv::pumpUntil ([&p] { return p.getLatencySamples() == 8158; });

    EXPECT_EQ (p.getLatencySamples(), 8158);
}

namespace
{
// The plug-in's settings file inside the test's temporary home folder.
juce::File pluginSettingsFile()
{
   #if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quenlarch DSP/Marblequay Dunmoore.settings");
   #else
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".config/Quenlarch DSP/Marblequay Dunmoore.settings");
   #endif
}

void storeUiScale (const juce::String& scale)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile file (pluginSettingsFile(), options);
    file.setValue ("uiScale", scale);
    ASSERT_TRUE (file.save());
}

// Opens the hosted editor in a window of its own on the display, as a host does, and returns the
// window's size once it is the expected one (or the deadline has passed). The editor's own
// delayed display check runs on the plug-in's timers, which nothing here is ordered with; the
// in-process editor tests cover it.
juce::Rectangle<int> openInWindow (juce::AudioPluginInstance& instance, juce::Rectangle<int> expected)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor == nullptr)
        return {};

    editor->setTopLeftPosition (20, 20);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);

    testenv::pumpUntil ([&] { return editor->getLocalBounds() == expected; });
    const auto bounds = editor->getLocalBounds();
    editor->removeFromDesktop();
    editor.reset();
    testenv::pumpMessages (50);
    return bounds;
}
} // namespace

TEST_F (HostLoad, OpensItsEditorUnderADisplay)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";

    storeUiScale ("1");
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 742);
    EXPECT_EQ (editor->getHeight(), 446);
    editor.reset();

    EXPECT_EQ (openInWindow (*plugin->instance, { 742, 446 }), juce::Rectangle<int> (742, 446));
}

// A stored scale of 1.5 opens the editor at 1113 x 669 on a display with room for it
// (the test display is 1280 x 1024).
TEST_F (HostLoad, OpensItsEditorScaledUpOnALargeDisplay)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);

    if (display->userArea.getWidth() < 1193 || display->userArea.getHeight() < 749)
        GTEST_SKIP() << "display too small for scale 1.5";

    storeUiScale ("1.5");
    EXPECT_EQ (openInWindow (*plugin->instance, { 1113, 669 }), juce::Rectangle<int> (1113, 669));
    storeUiScale ("1");
}

namespace
{
// The plug-in's own chunk inside the hosted instance's state (base64 in the "IComponent" element).
juce::MemoryBlock pluginChunk (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock hostState;
    p.getStateInformation (hostState);
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    juce::MemoryBlock component;

    if (head == nullptr || head->getChildByName ("IComponent") == nullptr
        || ! component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText()))
        return {};

    return component;
}

std::unique_ptr<juce::XmlElement> pluginChunkXml (juce::AudioPluginInstance& p)
{
    const auto chunk = pluginChunk (p);
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

void setPluginChunk (juce::AudioPluginInstance& p, const juce::MemoryBlock& chunk)
{
    juce::MemoryBlock hostState;
    p.getStateInformation (hostState);
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (head, nullptr);

    auto* component = head->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    component->deleteAllChildElements();
    component->addTextElement (chunk.toBase64Encoding());

    juce::MemoryBlock newHostState;
    juce::AudioProcessor::copyXmlToBinary (*head, newHostState);
    p.setStateInformation (newHostState.getData(), (int) newHostState.getSize());
}

void setPluginChunkXml (juce::AudioPluginInstance& p, const juce::XmlElement& chunkXml)
{
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (chunkXml, chunk);
    setPluginChunk (p, chunk);
}

juce::XmlElement* findElement (juce::XmlElement& root, const juce::String& tag)
{
    for (auto* half : root.getChildIterator())
        if (auto* e = half->getChildByName (tag))
            return e;

    return nullptr;
}
} // namespace

namespace
{
// Plays `seconds` from position 0 with a single click of 0.5 at `click` and returns the energy
// centre of channel 0's output within 50 ms of `around`.
double renderClickCentre (juce::AudioPluginInstance& p, HostPlayHead& head, juce::int64 click, double around)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> output;
    head.playing = true;
    head.position = 0;

    while (head.position < click + 2 * 44100)
    {
        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            if (click >= head.position && click < head.position + 512)
                buffer.setSample (ch, (int) (click - head.position), 0.5f);

        p.processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        head.position += 512;
    }

    // The host stops: one stopped block, as after an export.
    head.playing = false;
    buffer.clear();
    p.processBlock (buffer, midi);

    double weight = 0.0, moment = 0.0;

    for (auto i = (size_t) juce::jmax (0.0, around - 2205.0); i < (size_t) (around + 2205.0) && i < output.size(); ++i)
    {
        const double e = (double) output[i] * output[i];
        weight += e;
        moment += e * (double) i;
    }

    return weight > 0.0 ? moment / weight : -1.0;
}
} // namespace

// With the transport stopped, every edit that changes the latency reaches the host within a
// timer tick: speed and stretch as host parameter changes, playback mode and limiter through a
// restored state, and a whole restored state. A click rendered afterwards arrives exactly the
// latency the host sees later.
TEST_F (HostLoad, EditsWhileStoppedReachTheHostAndTheAudioFollows)
{
    auto& p = *plugin->instance;
    auto& params = p.getParameters();
    HostPlayHead head;
    p.setPlayHead (&head);
    const auto defaults = pluginChunk (p);
    p.prepareToPlay (44100.0, 512);

    const auto latencyBecomes = [&p] (int expected)
    {
        return testenv::pumpUntil ([&p, expected] { return p.getLatencySamples() == expected; }, testenv::deadlineMilliseconds, 10);
    };

    const auto editChunk = [&p] (const char* tree, const char* attribute, int value)
    {
        auto chunk = pluginChunkXml (p);
        ASSERT_NE (chunk, nullptr);
        ASSERT_NE (findElement (*chunk, tree), nullptr) << tree;
        findElement (*chunk, tree)->setAttribute (attribute, value);
        setPluginChunkXml (p, *chunk);
    };

    const auto clickLandsOnTheGrid = [&p, &head]
    {
        const int latency = p.getLatencySamples();
        const juce::int64 click = (juce::int64) (0.7 * 44100.0) + 37;
        const double expected = (double) (click + latency);
        EXPECT_NEAR (renderClickCentre (p, head, click, expected), expected, 44.1) << "latency " << latency;
    };

    ASSERT_TRUE (latencyBecomes (5512)) << p.getLatencySamples();

    // Speed -12 during play, reported at the stop.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    params[0]->setValueNotifyingHost (0.0f);

    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        head.playing = block < 3;
        p.processBlock (buffer, midi);
        head.position += 512;
    }

    ASSERT_TRUE (latencyBecomes (8158)) << p.getLatencySamples();

    // At 44.1 kHz the stretcher adds 2646 + truncate(2646 x U), the limiter 220.
    struct Edit { const char* name; std::function<void()> apply; int latency; };
    const Edit edits[] = {
        { "speed 0", [&] { params[0]->setValueNotifyingHost (1.0f); }, 5512 },
        { "speed -12", [&] { params[0]->setValueNotifyingHost (0.0f); }, 8158 },
        { "stretch mode, factor 1", [&] { editChunk ("PlaybackModeTree", "playbackMode", 5); }, 5512 },
        { "stretch factor 0.5", [&] { params[3]->setValueNotifyingHost (0.0f); }, 8158 },
        { "limiter off", [&] { editChunk ("ProcessingEffectsTree", "disableLimiter", 1); }, 7938 },
        { "stretch factor 0.75", [&] { params[3]->setValueNotifyingHost (0.5f); }, 6174 },
        { "simple mode at speed -12", [&] { editChunk ("PlaybackModeTree", "playbackMode", 1); }, 7938 },
        { "limiter on", [&] { editChunk ("ProcessingEffectsTree", "disableLimiter", 0); }, 8158 },
        { "defaults restored", [&] { setPluginChunk (p, defaults); }, 5512 },
    };

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.name);
        edit.apply();
        EXPECT_TRUE (latencyBecomes (edit.latency)) << p.getLatencySamples();
    }

    clickLandsOnTheGrid();

    // Again after an edit made after that render's stop.
    editChunk ("ProcessingEffectsTree", "disableLimiter", 1);
    EXPECT_TRUE (latencyBecomes (5292)) << p.getLatencySamples();
    clickLandsOnTheGrid();
}

TEST_F (HostLoad, RoundTripsTheFullStateChunk)
{
    auto& p = *plugin->instance;
    auto chunk = pluginChunkXml (p);
    ASSERT_NE (chunk, nullptr);

    ASSERT_TRUE (chunk->hasTagName ("PLUGINSTATE"));
    EXPECT_EQ (chunk->getAttributeName (0), "version");
    ASSERT_NE (chunk->getChildByName ("ParameterState"), nullptr);
    ASSERT_NE (chunk->getChildByName ("InternalState"), nullptr);
    EXPECT_EQ (chunk->getChildByName ("ParameterState")->getNumChildElements(), 4);
    EXPECT_EQ (chunk->getChildByName ("InternalState")->getNumChildElements(), 9);

    for (const auto* tag : { "SpeedTree", "KeyTree", "ChopTree", "PresetTree" })
        ASSERT_NE (findElement (*chunk, tag), nullptr) << tag;

    EXPECT_EQ (findElement (*chunk, "PresetTree")->getStringAttribute ("presetName"), "Default Preset");

    // Hand back an edited chunk; a smoothing of 100 ms comes back clamped once the model is restored.
    findElement (*chunk, "SpeedTree")->setAttribute ("speedSemitone", -3.0);
    findElement (*chunk, "KeyTree")->setAttribute ("originalKey", 7);
    findElement (*chunk, "ChopTree")->setAttribute ("chopSmoothMs", 100.0);
    findElement (*chunk, "PresetTree")->setAttribute ("presetName", "Host Trip");
    setPluginChunkXml (p, *chunk);

    EXPECT_NEAR (p.getParameters()[0]->getValue(), 0.75f, 1.0e-4f);

    // The instance hands back the chunk as given until its own message thread has restored it.
    const auto restoredState = [&p]
    {
        auto xml = pluginChunkXml (p);
        const bool whole = xml != nullptr && xml->hasTagName ("PLUGINSTATE")
                        && findElement (*xml, "ChopTree") != nullptr && findElement (*xml, "KeyTree") != nullptr
                        && findElement (*xml, "PresetTree") != nullptr && findElement (*xml, "SpeedTree") != nullptr;
        return whole ? std::move (xml) : nullptr;
    };

    std::unique_ptr<juce::XmlElement> restored;

    ASSERT_TRUE (testenv::pumpUntil ([&]
    {
        restored = restoredState();
        return restored != nullptr && findElement (*restored, "ChopTree")->getDoubleAttribute ("chopSmoothMs") == 40.0;
    })) << (restored != nullptr ? restored->toString() : juce::String ("no whole state"));

    EXPECT_EQ (findElement (*restored, "KeyTree")->getIntAttribute ("originalKey"), 7);
    EXPECT_EQ (findElement (*restored, "PresetTree")->getStringAttribute ("presetName"), "Host Trip");
    EXPECT_NEAR (findElement (*restored, "SpeedTree")->getDoubleAttribute ("speedSemitone"), -3.0, 1.0e-4);

    // Garbage in the plug-in's part of the state changes nothing. Its bytes come back verbatim
    // until the plug-in's message thread has tried them, then the state it kept.
    juce::XmlElement garbage ("NOTASTATE");
    garbage.createNewChildElement ("InternalState");
    setPluginChunkXml (p, garbage);

    ASSERT_TRUE (testenv::pumpUntil ([&] { return (restored = restoredState()) != nullptr; }))
        << "the garbage chunk was never dropped";

    EXPECT_EQ (findElement (*restored, "KeyTree")->getIntAttribute ("originalKey"), 7);
    EXPECT_EQ (findElement (*restored, "PresetTree")->getStringAttribute ("presetName"), "Host Trip");
    EXPECT_EQ (findElement (*restored, "ChopTree")->getDoubleAttribute ("chopSmoothMs"), 40.0);
    EXPECT_NEAR (p.getParameters()[0]->getValue(), 0.75f, 1.0e-4f);
}

namespace
{
// Upward zero crossings of one channel, with linear interpolation: the mean frequency between
// the first and the last crossing.
double measuredFrequency (const std::vector<float>& samples, double rate)
{
    std::vector<double> crossings;

    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            crossings.push_back ((double) (i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));

    if (crossings.size() < 2)
        return 0.0;

    return (double) (crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}
} // namespace

// Tape-style speed: a full octave down halves the frequency of what comes out.
TEST_F (HostLoad, SpeedDropLowersA440HzSineByItsInterval)
{
    struct Case { const char* name; float speedValue; double expectedHz; };

    for (const auto& c : { Case { "speed 0", 1.0f, 440.0 }, Case { "speed -12", 0.0f, 220.0 } })
    {
        SCOPED_TRACE (c.name);
        plugin = std::make_unique<LoadedPlugin>();
        ASSERT_NE (plugin->instance, nullptr);

        auto& p = *plugin->instance;
        HostPlayHead head;
        p.setPlayHead (&head);
        p.getParameters()[0]->setValueNotifyingHost (c.speedValue);
        p.prepareToPlay (44100.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        std::vector<float> lastSecond;
        const int blocks = 3 * 44100 / 512;

        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < 512; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0
                                                                        * (double) (head.position + i) / 44100.0));

            p.processBlock (buffer, midi);
            head.position += 512;

            if (block >= blocks - 44100 / 512)
                lastSecond.insert (lastSecond.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }

        EXPECT_NEAR (measuredFrequency (lastSecond, 44100.0), c.expectedHz, 1.0);
        p.releaseResources();
        p.setPlayHead (nullptr);
    }
}

namespace
{
#if JUCE_WINDOWS
const char* const thisPlatform = "windows-x64";
#else
const char* const thisPlatform = "linux-x64";
#endif

// A state that differs from the defaults in every group a user can change: saved by one build,
// it must restore to the same values in the other.
struct SavedValue { const char* tree; const char* attribute; const char* value; };

const SavedValue savedState[] = {
    { "SpeedTree", "speedSemitone", "-7.5" },
    { "PitchTree", "pitchSemitone", "3.25" },
    { "StretchTree", "stretchFactor", "0.75" },
    { "ReverbTree", "UseReverb", "1" },
    { "ReverbTree", "ReverbType", "2" },
    { "KeyTree", "originalKey", "7" },
    { "OriginalTempoTree", "originalTempo", "96.0" },
    { "PresetTree", "presetName", "Saved on another machine" },
    { "PresetTree", "isPresetDirty", "1" },
    { "PlaybackModeTree", "playbackMode", "4" },
    { "ChopTree", "chopLengthId", "8" },
};

// Waits until the instance's chunk carries the preset name (internal state is applied
// asynchronously) and returns it.
juce::MemoryBlock settledChunk (juce::AudioPluginInstance& p, const juce::String& presetName)
{
    testenv::pumpUntil ([&]
    {
        auto chunk = pluginChunk (p);
        auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
        return xml != nullptr && findElement (*xml, "PresetTree") != nullptr
            && findElement (*xml, "PresetTree")->getStringAttribute ("presetName") == presetName;
    });

    return pluginChunk (p);
}

void expectSavedState (juce::AudioPluginInstance& p, const juce::MemoryBlock& restored)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (restored.getData(), (int) restored.getSize());
    ASSERT_NE (xml, nullptr);

    for (const auto& v : savedState)
    {
        auto* tree = findElement (*xml, v.tree);
        ASSERT_NE (tree, nullptr) << v.tree;
        EXPECT_EQ (tree->getStringAttribute (v.attribute), v.value) << v.tree << " " << v.attribute;
    }

    const auto& params = p.getParameters();
    EXPECT_NEAR (params[0]->getValue(), (12.0f - 7.5f) / 12.0f, 1.0e-4f);
    EXPECT_NEAR (params[1]->getValue(), (12.0f + 3.25f) / 24.0f, 1.0e-4f);
    EXPECT_NEAR (params[3]->getValue(), (0.75f - 0.5f) / 0.5f, 1.0e-4f);
}
} // namespace

// Writes this build's chunk of the saved state where the other platform's test run reads it.
TEST_F (HostLoad, SavesTheStateChunkForTheOtherPlatform)
{
    const char* dir = std::getenv ("MQD_CHUNK_EXCHANGE_DIR");

    if (dir == nullptr)
        GTEST_SKIP() << "MQD_CHUNK_EXCHANGE_DIR not set (scripts/run-tests.sh sets it)";

    auto& p = *plugin->instance;
    auto chunk = pluginChunkXml (p);
    ASSERT_NE (chunk, nullptr);

    for (const auto& v : savedState)
    {
        ASSERT_NE (findElement (*chunk, v.tree), nullptr) << v.tree;
        findElement (*chunk, v.tree)->setAttribute (v.attribute, v.value);
    }

    setPluginChunkXml (p, *chunk);
    const auto saved = settledChunk (p, "Saved on another machine");
    expectSavedState (p, saved);

    const auto file = juce::File (juce::String (dir)).getChildFile (juce::String (thisPlatform) + ".chunk");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (saved.getData(), saved.getSize()));
}

// Chunks saved by either build restore the same state. A chunk the other build saved in this
// run (MQD_PEER_CHUNK) must also save again to the same bytes: one format on both platforms.
// The committed fixture was saved by the Linux build (MQD_CHUNK_EXCHANGE_DIR=<dir> on this test).
TEST_F (HostLoad, RestoresStateChunksSavedOnEitherPlatform)
{
    struct Source { juce::File file; bool sameBytes; };
    std::vector<Source> sources { { testenv::sourceFile ("host/fixtures/linux-x64.chunk"), false } };

    if (const char* peer = std::getenv ("MQD_PEER_CHUNK"))
        sources.push_back ({ juce::File (juce::String (peer)), true });

    for (const auto& source : sources)
    {
        SCOPED_TRACE (source.file.getFullPathName().toStdString());
        juce::MemoryBlock chunk;
        ASSERT_TRUE (source.file.loadFileAsData (chunk)) << "cannot read " << source.file.getFullPathName();

        plugin = std::make_unique<LoadedPlugin>();
        ASSERT_NE (plugin->instance, nullptr);
        auto& p = *plugin->instance;

        setPluginChunk (p, chunk);
        const auto restored = settledChunk (p, "Saved on another machine");
        expectSavedState (p, restored);

        if (source.sameBytes)
            EXPECT_TRUE (restored == chunk) << "saved again: " << restored.toString();
    }
}
