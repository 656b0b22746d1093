/*
 * Tests the processor's diagnostic text and the helpers that word the build's age. Rows parses the
 * processor section of getDebugInfoText into labels in their order and a label-to-value map, and
 * expectRows checks a table of expected rows against it. DiagnosticsFixture owns a processor and a
 * scripted TestPlayHead: it attaches the head before preparing and detaches it in TearDown, and
 * its processBlock feeds silent stereo blocks. Other tests drive formatRelativeTime,
 * calendarDaysBetween, parseBuildTime and formatClockTime with fixed local times, using
 * ScopedTimeZone for the daylight-saving cases. The last test rebuilds the text while another
 * thread processes audio.
 */
#include <gtest/gtest.h>

#include "AdvertisementTexts.h"
#include "BuildDate.h"
#include "PluginProcessor.h"
#include "RealtimeManager.h"
#include "TestEnvironment.h"
#include "TestPlayHead.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>
#include <time.h>

namespace
{
// The processor block's lines, split at the first ": " into label and value, in order.
struct Rows
{
    explicit Rows (const juce::String& text)
    {
        // Keeps only the text between the processor header and the manager header, so manager rows
        // that reuse labels such as Sample Rate or Reverb never reach the map.
        const auto block = text.fromFirstOccurrenceOf ("-- Processor --\n", false, false)
                               .upToFirstOccurrenceOf ("\n-- Manager --", false, false);

        for (const auto& line : juce::StringArray::fromLines (block))
        {
            // Only the first ": " splits a line. "Reverb: Reverb: Off (Serial)" therefore gives
            // label "Reverb" and value "Reverb: Off (Serial)", and "Preset: Bass: Deep (Dirty:
            // Yes)" keeps its inner colons in the value.
            const auto label = line.upToFirstOccurrenceOf (": ", false, false);
            // labels keeps every line, duplicates included, in order for the order check, while
            // the map keeps only the last value seen for a repeated label.
            labels.add (label);
            values[label] = line.fromFirstOccurrenceOf (": ", false, false);
        }
    }

    juce::String operator[] (const juce::String& label) const
    {
        // Looks the label up without inserting and returns "<missing>" for an absent row, so
        // EXPECT_EQ fails with a readable value.
        const auto it = values.find (label);
        return it == values.end() ? juce::String ("<missing>") : it->second;
    }

    juce::StringArray labels;
    std::map<juce::String, juce::String> values;
};

// One expected row: the label to look up and the exact text its value must equal.
struct Expected
{
    const char* label;
    juce::String value;
};

void expectRows (const Rows& rows, const std::vector<Expected>& table)
{
    // Checks each table row on its own and streams the label into the failure message so a
    // mismatch names its row; rows not in the table are not checked.
    for (const auto& row : table)
        EXPECT_EQ (rows[row.label], row.value) << row.label;
}

// JUCE rounds the memory size up on Windows only.
int totalMemoryMegabytesPlusOne()
{
   #if JUCE_WINDOWS
    return juce::SystemStats::getMemorySizeInMegabytes();
   #else
    // Off Windows, the expected RAM row is one megabyte above what getMemorySizeInMegabytes
    // reports.
    return juce::SystemStats::getMemorySizeInMegabytes() + 1;
   #endif
}

juce::String juceVersionText()
{
    // Builds "v" followed by major.minor.build from JUCE's version macros, the form the JUCE row
    // must match.
    return "v" + juce::String (JUCE_MAJOR_VERSION) + "." + juce::String (JUCE_MINOR_VERSION) + "." + juce::String (JUCE_BUILDNUMBER);
}

juce::Time local (int year, int month, int day, int hours, int minutes, int seconds = 0)
{
    // Months are zero-based, so local (2026, 10, 22, ...) is 22 November. The final true makes the
    // fields local time, which is why ScopedTimeZone changes the results.
    return juce::Time (year, month, day, hours, minutes, seconds, 0, true);
}

// Runs a test body under another local time zone, restoring the previous one afterwards.
struct ScopedTimeZone
{
    explicit ScopedTimeZone (const char* zone)
    {
        // getenv's pointer may be invalidated by the next change to the environment, so the old
        // value is copied into previous before TZ is overwritten.
        if (const char* old = std::getenv ("TZ"))
        {
            hadOld = true;
            previous = old;
        }

        testenv::setEnvironmentVariable ("TZ", zone);
        // tzset makes the C library reread TZ, so local-time conversions after this use the new
        // zone.
        tzset();
    }

    ~ScopedTimeZone()
    {
        // Puts back the saved value, or passes nullptr when TZ was unset before, then calls tzset
        // again so later tests run in the original zone.
        if (hadOld)
            testenv::setEnvironmentVariable ("TZ", previous.c_str());
        else
            testenv::setEnvironmentVariable ("TZ", nullptr);

        tzset();
    }

    // Separates an unset TZ from one that was set, since only a set one has a value to restore.
    bool hadOld = false;
    std::string previous;
};

struct DiagnosticsFixture : public ::testing::Test
{
    void TearDown() override
    {
        // Members are destroyed in reverse order, so head goes before processor; clearing the
        // processor's pointer first keeps it from holding a destroyed play head.
        if (processor != nullptr)
            processor->setPlayHead (nullptr);
    }

    void prepareWithPlayHead (double rate, int blockSize)
    {
        // Attaches the head before preparing. The rate and block size are also recorded through
        // setRateAndBufferSizeDetails, so the processor's stored values match what prepareToPlay
        // receives.
        processor->setPlayHead (&head);
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    void processBlock (int numSamples)
    {
        // One silent stereo block with no MIDI. numSamples may be below the prepared size: the
        // host-jump test sends 128 after preparing for 256.
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    // A fresh processor for each test; each test sets head.info before calling
    // prepareWithPlayHead.
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();
    TestPlayHead head;
};
} // namespace

TEST_F (DiagnosticsFixture, FreshProcessorTextHasEveryLineInOrder)
{
    // The processor is neither prepared nor given a play head, so this text shows defaults such as
    // 44100 Hz, 512-sample blocks and host values "not reported".
    const auto text = processor->getDebugInfoText();

    EXPECT_TRUE (text.startsWith ("Debug Info: \n\n-- Processor --\nBuilt: ")) << text;
    // Host Last Jump must be the last processor row, directly before the manager header, which is
    // the boundary Rows cuts at.
    EXPECT_TRUE (text.contains ("\nHost Last Jump: 0 samples\n-- Manager --\nSample Rate: 0\n")) << text;
    EXPECT_TRUE (text.endsWith ("\nReverb: Off\nIs Spinning Down: Off\n\n-- Debug Log --\nNo log data available.")) << text;

    const Rows rows (text);
    const juce::StringArray order {
        "Built", "Application", "Version", "Format", "OS", "DAW", "Channel Layout", "Sample Rate",
        "Prepare To Play Samples Per Block", "Current Samples In Block", "Max Samples Per Block",
        "Input Channels", "Output Channels", "Processor", "Architecture", "RAM", "JUCE", "C++ Standard",
        "Build Type", "Fast Math", "NaN Detected", "Build Date", "Build Time", "Instance", "Product",
        "SpeedSemitone", "PitchSemitone", "StretchFactor", "Spindown", "Spindown Engine",
        "Spindown Engine Active", "Spindown Phase", "Spindown Rate", "Spindown Lag",
        "Spindown History Capacity", "Spindown Oversized Blocks", "Reverb", "Gain Reduction",
        "Hard Limiter", "Original Key", "Original Tempo", "Preset", "Playback Mode", "Reverse",
        "Reverse Feature", "Chop Length", "Chop Smooth", "Chop Grid Source", "Chop Live Window",
        "Chop Crossfade", "Chop Reanchor Delay", "Chop Reanchor Keep", "Chop Content Lag",
        "Chop Pending Reanchors", "Reverse Fallback Last Block", "Capture Buffer Capacity",
        "Reported Latency", "Forward Fade Remaining", "Seconds Behind Live", "Backlog Segments",
        "Host Sample Position", "Host Quarter Note Position", "Host Bar Start Quarter Note",
        "Host Bar Count", "Host Tempo", "Host Time Signature", "Host Last Jump"
    };
    // The list holds 67 labels, the same count the threaded test expects after every rebuild.
    EXPECT_EQ (rows.labels, order);

    // Values that depend on the machine or the build are computed here rather than written in, so
    // the table holds on any host.
    expectRows (rows, {
        { "Application", "Marblequay Dunmoore" },
        { "Version", "3.0.2" },
        { "Format", "Unknown Format" },
        { "OS", juce::SystemStats::getOperatingSystemName() },
        { "Channel Layout", "Stereo" },
        { "Sample Rate", "44100" },
        { "Prepare To Play Samples Per Block", "512" },
        { "Current Samples In Block", "512" },
        { "Max Samples Per Block", "512" },
        { "Input Channels", "2" },
        { "Output Channels", "2" },
        { "Processor", juce::SystemStats::getCpuVendor() },
        { "Architecture", "64" },
        { "RAM", juce::String (totalMemoryMegabytesPlusOne()) + " MB" },
        { "JUCE", juceVersionText() },
        { "C++ Standard", "17" },
        { "Build Type", "Release" },
        { "Fast Math", "No" },
        { "NaN Detected", "std::isnan Yes, std::isfinite Yes, x != x Yes" },
        { "Instance", "" },
        { "Product", AdvertisementTexts::getClientText() },
        { "SpeedSemitone", "0" },
        { "PitchSemitone", "0" },
        { "StretchFactor", "1" },
        { "Spindown", "Off" },
        { "Spindown Engine", "STFT" },
        { "Spindown Engine Active", "STFT" },
        { "Spindown Phase", "Not Built" },
        { "Spindown Rate", "1.0000" },
        { "Spindown Lag", "0 samples" },
        { "Spindown History Capacity", "0 samples" },
        { "Spindown Oversized Blocks", "0" },
        { "Reverb", "Reverb: Off (Serial)" },
        { "Gain Reduction", "Enabled" },
        { "Hard Limiter", "Enabled" },
        { "Original Key", "0" },
        { "Original Tempo", "120" },
        { "Preset", "Default Preset (Dirty: No)" },
        { "Playback Mode", "Simple" },
        { "Reverse", "Off" },
        { "Reverse Feature", "Disabled" },
        { "Chop Length", "1 Bar" },
        { "Chop Smooth", "6.00 ms (Default)" },
        { "Chop Live Window", "0.0 samples" },
        { "Chop Crossfade", "0 samples" },
        { "Chop Pending Reanchors", "0" },
        { "Reverse Fallback Last Block", "0 samples" },
        { "Capture Buffer Capacity", "0.0 seconds" },
        { "Reported Latency", "0 samples" },
        { "Forward Fade Remaining", "0 samples" },
        { "Seconds Behind Live", "0.00 seconds" },
        { "Backlog Segments", "0" },
        { "Host Sample Position", "0 (free running, host reports none)" },
        { "Host Quarter Note Position", "not reported" },
        { "Host Bar Start Quarter Note", "not reported" },
        { "Host Bar Count", "not reported" },
        { "Host Tempo", "not reported" },
        { "Host Time Signature", "4/4" },
        { "Host Last Jump", "0 samples" },
    });

    // Beyond matching getCpuVendor, the Processor row must be exactly 12 characters long.
    EXPECT_EQ (rows["Processor"].length(), 12);

    // The build lines carry this build's compile moment, readable by the build-age parser.
    EXPECT_EQ (rows["Build Date"], getCompileDateText());
    EXPECT_EQ (rows["Build Time"], getCompileTimeText());
    // Zero milliseconds is what parseBuildTime returns for text it cannot read, as the malformed
    // cases show, so a nonzero result proves both build rows parse.
    EXPECT_NE (parseBuildTime (rows["Build Date"], rows["Build Time"]).toMilliseconds(), 0);
    EXPECT_NE (rows["Built"], "Unknown");
}

TEST_F (DiagnosticsFixture, PreparedProcessorReportsHostAndEngine)
{
    // Sample positions past a million print in full, not in exponent form.
    const juce::int64 start = 28812345;
    // Playing at 96.5 BPM in 3/4, at quarter note 8.5 within a bar starting at 6.0, bar count 3.
    // Each value reappears in a Host row with its own precision.
    head.info = TestPlayHead::playingAt (start, 96.5);
    head.info.setPpqPosition (8.5);
    head.info.setPpqPositionOfLastBarStart (6.0);
    head.info.setBarCount (3);
    head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });

    prepareWithPlayHead (48000.0, 256);
    // The first block moves the expected next position to start + 128.
    processBlock (128);

    // The host reports start + 1128 where start + 128 was expected, so the jump row reads 1000
    // samples and the position row reads 28812345 + 128 + 1000 = 28813473.
    head.info.setTimeInSamples (start + 128 + 1000);   // the host jumps 1000 samples ahead
    processBlock (128);

    const auto text = processor->getDebugInfoText();
    const Rows rows (text);

    // A positive latency keeps the Reported Latency row from passing on the zero default.
    ASSERT_GT (processor->getLatencySamples(), 0);

    expectRows (rows, {
        { "Sample Rate", "48000" },
        { "Prepare To Play Samples Per Block", "256" },
        { "Current Samples In Block", "128" },
        { "Max Samples Per Block", "256" },
        { "Spindown Engine Active", "STFT" },
        { "Spindown Phase", "STFT engine" },
        { "Spindown Rate", "1.0000" },
        { "Spindown Lag", "0 samples" },
        { "Reported Latency", juce::String (processor->getLatencySamples()) + " samples" },
        { "Host Sample Position", "28813473" },
        { "Host Quarter Note Position", "8.500000" },
        { "Host Bar Start Quarter Note", "6.000000" },
        { "Host Bar Count", "3" },
        { "Host Tempo", "96.500" },
        { "Host Time Signature", "3/4" },
        { "Host Last Jump", "1000 samples" },
    });

    // The manager rows are checked as one exact substring, which also fixes their order and
    // adjacency.
    EXPECT_TRUE (text.contains ("\n-- Manager --\nSample Rate: 48000\nMessage Thread Queue Pending: 0\nNum Channels (Input): 2\n"
                                "minMinutes: 2\nmaxMinutes: 16\nmaxSlowSemitone: -12\n")) << text;
}

TEST_F (DiagnosticsFixture, ModelAndParameterValuesUseTheirTextsAndFallbacks)
{
    auto setFloat = [this] (const ParameterHandle& handle, float value)
    {
        // Converts a value in the parameter's own units to the normalized 0..1 range before
        // setting it, so -6.5 semitones comes back as "-6.5" in the row.
        handle.parameter->setValueNotifyingHost (handle.parameter->convertTo0to1 (value));
    };

    struct Case
    {
        // what names the case in failure output, change edits a fresh processor, and label and
        // value give the row to check.
        const char* what;
        std::function<void (PluginProcessor&)> change;
        const char* label;
        const char* value;
    };

    // Several cases test fallbacks: reverb type 3 prints empty parentheses, 3.5 ms smoothing reads
    // "Off", and chop length id 99 falls back to "1 Bar", the default row.
    const std::vector<Case> cases {
        { "mode 2", [] (auto& p) { p.playbackModeModel.playbackMode = 2; }, "Playback Mode", "Simple" },
        { "mode 4", [] (auto& p) { p.playbackModeModel.playbackMode = 4; }, "Playback Mode", "Chop" },
        { "mode 5", [] (auto& p) { p.playbackModeModel.playbackMode = 5; }, "Playback Mode", "Stretch" },
        { "unknown reverb type", [] (auto& p) { p.reverbModel.reverbType = 3; }, "Reverb", "Reverb: Off ()" },
        { "parallel reverb on", [] (auto& p) { p.reverbModel.useReverb = true; p.reverbModel.reverbType = 2; }, "Reverb", "Reverb: On (Parallel)" },
        { "smoothing tie", [] (auto& p) { p.chopModel.chopSmoothMs = 3.5f; }, "Chop Smooth", "3.50 ms (Off)" },
        { "smoothing high", [] (auto& p) { p.chopModel.chopSmoothMs = 40.0f; }, "Chop Smooth", "40.00 ms (High)" },
        { "chop length id", [] (auto& p) { p.chopModel.chopLengthId = 1; }, "Chop Length", "1/8T" },
        { "unknown chop length id", [] (auto& p) { p.chopModel.chopLengthId = 99; }, "Chop Length", "1 Bar" },
        { "reversed", [] (auto& p) { p.reverseModel.isReversed = true; }, "Reverse", "On" },
        { "gain stage off", [] (auto& p) { p.processingEffectsModel.disableGainReduction = true; }, "Gain Reduction", "Disabled" },
        { "limiter off", [] (auto& p) { p.processingEffectsModel.disableLimiter = true; }, "Hard Limiter", "Disabled" },
        { "key", [] (auto& p) { p.keyModel.originalKey = 7; }, "Original Key", "7" },
        { "tempo", [] (auto& p) { p.originalTempoModel.originalTempo = 96.5f; }, "Original Tempo", "96.5" },
        { "dirty preset", [] (auto& p) { p.presetModel.presetName = "Bass: Deep"; p.presetModel.isPresetDirty = true; }, "Preset", "Bass: Deep (Dirty: Yes)" },
        { "spin-down engine", [] (auto& p) { p.spindownEngineModel.spindownEngine = 0; }, "Spindown Engine", "Varispeed" },
        { "spin-down on", [] (auto& p) { p.spindownHandle.parameter->setValueNotifyingHost (1.0f); }, "Spindown", "On" },
        { "speed", [&] (auto& p) { setFloat (p.speedHandle, -6.5f); }, "SpeedSemitone", "-6.5" },
        { "pitch", [&] (auto& p) { setFloat (p.pitchHandle, 12.0f); }, "PitchSemitone", "12" },
        { "stretch", [&] (auto& p) { setFloat (p.stretchHandle, 0.5f); }, "StretchFactor", "0.5" },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case keeps every change on its own, so no case sees an earlier
        // one's edits.
        PluginProcessor p;
        c.change (p);
        // The rows are parsed from the fresh text and indexed at once; the case name is streamed
        // for failure messages.
        EXPECT_EQ (Rows (p.getDebugInfoText())[c.label], c.value) << c.what;
    }
}

TEST_F (DiagnosticsFixture, ChopBlocksReportTheirGridAndWindow)
{
    // Mode 4 is Chop, as the mode cases above show.
    processor->playbackModeModel.playbackMode = 4;
    processor->chopModel.chopLengthId = 3;   // a quarter note: 24000 samples at 120 BPM and 48 kHz

    // At 120 BPM a quarter note lasts 0.5 s, and 0.5 × 48000 = 24000 samples, the expected live
    // window. Ppq and bar start at 0 give the host bar grid.
    head.info = TestPlayHead::playingAt (0, 120.0);
    head.info.setPpqPosition (0.0);
    head.info.setPpqPositionOfLastBarStart (0.0);
    prepareWithPlayHead (48000.0, 256);

    // Eight 256-sample blocks, 2048 samples in all. The head advances after each block, so the
    // host position stays continuous with no jump.
    for (int i = 0; i < 8; ++i)
    {
        processBlock (256);
        head.advance (256, 48000.0);
    }

    // The reanchor, lag and pending rows depend on engine state, so they are compared with the
    // engine's own getters, not fixed numbers.
    const auto& engine = *processor->engine;
    const Rows rows (processor->getDebugInfoText());

    expectRows (rows, {
        { "Playback Mode", "Chop" },
        { "Chop Length", "1/4" },
        { "Chop Grid Source", "Host bar grid" },
        { "Chop Live Window", "24000.0 samples" },
        { "Chop Crossfade", "288 samples" },   // the 6 ms smoothing at 48 kHz
        { "Chop Reanchor Delay", juce::String (engine.getReanchorDelay()) + " samples" },
        { "Chop Reanchor Keep", juce::String (engine.getReanchorKeep()) + " samples" },
        { "Chop Content Lag", juce::String (engine.getContentLag()) + " samples" },
        { "Chop Pending Reanchors", juce::String (engine.getPendingReanchorCount()) },
    });
}

TEST_F (DiagnosticsFixture, VarispeedEngineInUseReportsItsPhaseAndHistory)
{
    // Selects engine 0, shown as Varispeed, before preparing so prepare builds that path and its
    // history. No block is processed, so the phase row stays "Idle".
    processor->spindownEngineModel.spindownEngine = 0;
    prepareWithPlayHead (48000.0, 256);

    const Rows rows (processor->getDebugInfoText());
    const int capacity = processor->engine->getVarispeedHistoryCapacity();

    // Requiring a positive capacity keeps the history row from matching a zero value.
    ASSERT_GT (capacity, 0);
    expectRows (rows, {
        { "Spindown Engine Active", "Varispeed" },
        { "Spindown Phase", "Idle" },
        { "Spindown Rate", "1.0000" },
        { "Spindown History Capacity", juce::String (capacity) + " samples" },
    });
}

TEST_F (DiagnosticsFixture, InstanceLineShowsTheStoredUserValue)
{
    const auto key = AdvertisementTexts::getUserValueKey();
    // The write must succeed before the Instance row is read back.
    ASSERT_TRUE (processor->settingsManager.setValue (key, "c0ffee-42"));
    EXPECT_EQ (Rows (processor->getDebugInfoText())["Instance"], "c0ffee-42");
    // Stores an empty value afterwards so the test's value is not left in the settings for later
    // tests.
    processor->settingsManager.setValue (key, {});
}

TEST (DiagnosticsFormat, NamesEachWrapperType)
{
    using P = juce::AudioProcessor;
    // AudioUnitv3 and Unity fall through to "Unknown Format", the same text as undefined.
    const std::vector<std::pair<P::WrapperType, const char*>> table {
        { P::wrapperType_Undefined, "Unknown Format" },
        { P::wrapperType_VST, "VST" },
        { P::wrapperType_VST3, "VST3" },
        { P::wrapperType_AudioUnit, "AU" },
        { P::wrapperType_AudioUnitv3, "Unknown Format" },
        { P::wrapperType_AAX, "AAX" },
        { P::wrapperType_Standalone, "Standalone" },
        { P::wrapperType_Unity, "Unknown Format" },
    };

    for (const auto& [type, name] : table)
    {
        // The wrapper type is static state read at construction. It is reset to undefined right
        // after each construction, so no later processor inherits it.
        P::setTypeOfNextNewPlugin (type);
        PluginProcessor p;
        P::setTypeOfNextNewPlugin (P::wrapperType_Undefined);
        // The enum is cast to int so a failure prints which type failed.
        EXPECT_EQ (p.getFormatName(), name) << (int) type;
    }
}

TEST (BuildAge, WordsTheBuildMomentRelativeToNow)
{
    const auto now = local (2026, 10, 22, 14, 40, 35);   // Nov 22 2026, 2:40:35pm
    // Subtracts seconds from now; a negative argument gives a moment in the future.
    const auto ago = [&] (int seconds) { return now - juce::RelativeTime::seconds (seconds); };

    // Traced from the table: under 45 s reads "a few seconds", 45–119 s "a minute", then whole
    // minutes rounded down (3599 s gives 59), then whole hours with the clock time (90 minutes is
    // still "an hour").
    const std::vector<std::pair<juce::Time, const char*>> table {
        { ago (0), "Today - a few seconds ago" },
        { ago (30), "Today - a few seconds ago" },
        { ago (44), "Today - a few seconds ago" },
        { ago (45), "Today - a minute ago" },
        { ago (59), "Today - a minute ago" },
        { ago (119), "Today - a minute ago" },
        { ago (120), "Today - 2 minutes ago" },
        { ago (5 * 60), "Today - 5 minutes ago" },
        { ago (3599), "Today - 59 minutes ago" },
        { ago (3600), "Today - an hour ago at 1:40pm" },
        { ago (90 * 60), "Today - an hour ago at 1:10pm" },
        { ago (7200), "Today - 2 hours ago at 12:40pm" },
        { ago (3 * 3600), "Today - 3 hours ago at 11:40am" },
        { ago (-30), "Today - in a few seconds" },
        { ago (-5 * 60), "Today - in 5 minutes" },
        { ago (-3 * 3600), "Today - in 3 hours at 5:40pm" },
        { local (2026, 10, 21, 14, 40, 35), "Yesterday - at 2:40pm" },
        { local (2026, 10, 23, 9, 5), "Tomorrow - at 9:05am" },
        { local (2026, 10, 24, 9, 5), "Nov 24, 2026" },
        { local (2026, 10, 20, 0, 5), "Two Days Ago - at 12:05am" },
        { local (2026, 10, 19, 14, 40, 35), "Three Days Ago - at 2:40pm" },
        { local (2026, 10, 18, 12, 0), "Four Days Ago - at 12:00pm" },
        { local (2026, 10, 17, 23, 59), "Five Days Ago - at 11:59pm" },
        { local (2026, 10, 16, 14, 40, 35), "Nov 16, 2026" },
        { local (2025, 0, 3, 8, 0), "Jan 3, 2025" },
        { juce::Time(), "Unknown" },
    };

    // A failure prints the tested moment with date, time, seconds and milliseconds.
    for (const auto& [then, expected] : table)
        EXPECT_EQ (formatRelativeTime (then, now), expected) << then.toString (true, true, true, true);

    // Calendar days, not elapsed time: two minutes across midnight are a day apart.
    EXPECT_EQ (formatRelativeTime (local (2026, 10, 21, 23, 59), local (2026, 10, 22, 0, 1)), "Yesterday - at 11:59pm");
    EXPECT_EQ (formatRelativeTime (local (2026, 10, 22, 0, 1), local (2026, 10, 21, 23, 59)), "Tomorrow - at 12:01am");
}

TEST (BuildAge, DaylightSavingDaysCountAsOneDay)
{
    // A fixed zone with daylight-saving rules, so the result does not depend on the machine's own
    // zone; the old zone returns when the test ends.
    const ScopedTimeZone zone ("CET-1CEST,M3.5.0,M10.5.0/3");

    // 29 March 2026 has 23 hours and 25 October 2026 has 25.
    EXPECT_EQ (calendarDaysBetween (local (2026, 2, 29, 1, 0), local (2026, 2, 30, 10, 0)), 1);
    // 25 elapsed hours still make one calendar day.
    EXPECT_EQ (calendarDaysBetween (local (2026, 9, 25, 12, 0), local (2026, 9, 26, 12, 0)), 1);
    // Only 71 hours pass from 28 to 31 March at noon, because 29 March loses an hour. Dividing 71
    // by 24 would give 2; calendar counting gives 3.
    EXPECT_EQ (calendarDaysBetween (local (2026, 2, 28, 12, 0), local (2026, 2, 31, 12, 0)), 3);
    EXPECT_EQ (formatRelativeTime (local (2026, 2, 29, 1, 0), local (2026, 2, 30, 10, 0)), "Yesterday - at 1:00am");
}

TEST (BuildAge, ParsesCompilerDateAndTimeTexts)
{
    const auto expected = local (2026, 10, 22, 14, 40, 35);
    EXPECT_EQ (parseBuildTime ("Nov 22 2026", "14:40:35"), expected);
    // The double space matches a compiler date whose single-digit day is padded with a space.
    EXPECT_EQ (parseBuildTime ("Nov  2 2026", "09:05:00"), local (2026, 10, 2, 9, 5, 0));
    EXPECT_EQ (parseBuildTime ("Jan 1 2027", "00:00:00"), local (2027, 0, 1, 0, 0, 0));

    // Each pair must fail: a field missing or extra, a time without exactly three parts, a month
    // in the wrong case or length, or text that is no month.
    const std::vector<std::pair<const char*, const char*>> malformed {
        { "", "14:40:35" },
        { "Nov 22 2026", "" },
        { "Nov 22", "14:40:35" },
        { "Nov 22 2026 x", "14:40:35" },
        { "Nov 22 2026", "14:40" },
        { "Nov 22 2026", "14:40:35:00" },
        { "nov 22 2026", "14:40:35" },
        { "November 22 2026", "14:40:35" },
        { "No 22 2026", "14:40:35" },
        { "anF 22 2026", "14:40:35" },   // found inside the month list, but not on a month boundary
        { "Foo 22 2026", "14:40:35" },
    };

    for (const auto& [date, time] : malformed)
    {
        EXPECT_EQ (parseBuildTime (date, time).toMilliseconds(), 0) << date << " / " << time;
        // A failed parse gives a zero time, and that is worded as "Unknown".
        EXPECT_EQ (formatRelativeTime (parseBuildTime (date, time), juce::Time::getCurrentTime()), "Unknown");
    }

    // Twelve-hour clock: the midnight hour shows as 12am, noon as 12pm, minutes always have two
    // digits and hours never have a leading zero.
    const std::vector<std::pair<juce::Time, const char*>> clocks {
        { local (2026, 0, 1, 0, 5), "12:05am" },
        { local (2026, 0, 1, 9, 5), "9:05am" },
        { local (2026, 0, 1, 11, 59), "11:59am" },
        { local (2026, 0, 1, 12, 0), "12:00pm" },
        { local (2026, 0, 1, 14, 40), "2:40pm" },
        { local (2026, 0, 1, 23, 0), "11:00pm" },
    };

    for (const auto& [t, text] : clocks)
        EXPECT_EQ (formatClockTime (t), text);

    // The built line is this build's compile moment worded against the clock.
    const auto built = parseBuildTime (getCompileDateText(), getCompileTimeText());
    // getBuildDateText reads the clock itself, so the expected wording is taken both before and
    // after the call; one of them matches even if a wording threshold passes in between.
    const auto before = formatRelativeTime (built, juce::Time::getCurrentTime());
    const auto text = getBuildDateText();
    const auto after = formatRelativeTime (built, juce::Time::getCurrentTime());
    EXPECT_TRUE (text == before || text == after) << text;
}

TEST_F (DiagnosticsFixture, BuildsWhileAnotherThreadProcessesAudio)
{
    head.info = TestPlayHead::playingAt (0);
    prepareWithPlayHead (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    // The audio thread fills each block with noise from fixed seed 7, processes it, advances the
    // head and counts blocks until stop is set.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

            processor->processBlock (buffer, midi);
            head.advance (256, 48000.0);
            blocks.fetch_add (1);
        }
    });

    // Waits for at least one processed block so every rebuild below runs while audio is already
    // being processed.
    while (blocks.load() < 1)
        std::this_thread::yield();

    // Playback mode switches between 4 and 1 every 20 rounds and reverb every 10, so the text is
    // rebuilt across path changes while keeping its header, tail and 67 rows.
    for (int i = 0; i < 200; ++i)
    {
        // Message-thread edits that move the engine between playback paths while it runs.
        processor->playbackModeModel.playbackMode = (i / 20) % 2 == 0 ? 4 : 1;
        processor->reverbModel.useReverb = (i / 10) % 2 == 0;

        const auto text = processor->getDebugInfoText();
        EXPECT_TRUE (text.startsWith ("Debug Info: \n\n-- Processor --\nBuilt: "));
        EXPECT_TRUE (text.endsWith ("\n\n-- Debug Log --\nNo log data available."));
        EXPECT_EQ (Rows (text).labels.size(), 67);
    }

    // Requires 50 blocks before stopping so audio ran alongside the loop, then joins the thread
    // before the fixture destroys the processor and head.
    while (blocks.load() < 50)
        std::this_thread::yield();

    stop = true;
    audio.join();
}
