// Worst cases of reading state XML within the reader's limits: a host chunk set on the message
// thread and a preset file loaded, each as large and as dense as the limits admit.
// Variants: 0 plain values, 1 values made of character references, 2 the same text with its
// last byte broken (scanned to the end, then refused), 3 the old worst case (1 MiB of distinct
// attribute names), refused by size. A real chunk is about 1 KB.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "PluginProcessor.h"
#include "PresetManager.h"
#include "StateXmlReader.h"

namespace
{
// A PLUGINSTATE with both halves, then as many elements with as many distinct attribute names
// as admitted, their values filled up to the size limit.
juce::String worstText (int variant)
{
    using R = StateXmlReader;

    if (variant == 3)
    {
        juce::MemoryOutputStream text;
        text << "<PLUGINSTATE version=\"1\"><ParameterState version=\"1\"/><InternalState version=\"1\"/><KeyTree";

        for (int n = 0; text.getDataSize() < (1 << 20) - 32; ++n)
            text << " a" << n << "=\"1\"";

        text << "/></PLUGINSTATE>";
        return text.toString();
    }

    const int fillers = R::maxElements - 3;
    const int attributes = R::maxAttributesPerElement;
    const juce::String unit (variant == 0 ? "x" : "&#1114111;");

    const auto build = [&] (int unitsPerValue)
    {
        juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PLUGINSTATE version=\"1\">"
                           "<ParameterState version=\"1\"/><InternalState version=\"1\"/>");
        const auto value = juce::String::repeatedString (unit, unitsPerValue);

        for (int e = 0; e < fillers; ++e)
        {
            text << "<Filler" << e;

            for (int a = 0; a < attributes; ++a)
                text << " attribute" << e * attributes + a << "=\"" << value << "\"";

            text << "/>";
        }

        return text + "</PLUGINSTATE>";
    };

    int units = 0;

    while (build (units + 1).getNumBytesAsUTF8() <= R::maxTextBytes)
        ++units;

    auto text = build (units);
    return variant == 2 ? text.dropLastCharacters (1) : text;
}

juce::MemoryBlock chunkOf (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

void BM_WorstStateChunk (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PluginProcessor processor;
    const auto chunk = chunkOf (worstText ((int) state.range (0)));

    for (auto _ : state)
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

    state.counters["chunk_bytes"] = (double) chunk.getSize();
}

void BM_WorstPresetFile (benchmark::State& state)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("mqd-bench-presets", "");
    PresetManager manager (root, PresetManager::getDefaultExtension());
    const auto text = worstText ((int) state.range (0));
    manager.getPresetFile ("Worst", userPresetLocation).replaceWithText (text, false, false, nullptr);

    for (auto _ : state)
    {
        juce::ValueTree out;
        benchmark::DoNotOptimize (manager.loadPreset ("Worst", out).wasOk());
    }

    state.counters["file_bytes"] = (double) text.getNumBytesAsUTF8();
    root.deleteRecursively();
}
} // namespace

BENCHMARK (BM_WorstStateChunk)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WorstPresetFile)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
