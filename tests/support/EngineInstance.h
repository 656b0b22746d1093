#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "PluginProcessor.h"
#include "RealtimeManager.h"
#include "TestPlayHead.h"

#include <cmath>

// What the test host reports with each block. The musical position follows the sample position:
// ppq = ppqAtZero + samples / rate * bpm / 60.
struct HostReport
{
    bool playing = true;
    bool samples = true;
    bool bpm = true;
    bool ppq = false;
    bool barStart = false;
    bool barCount = false;
    double tempo = 120.0;
    int numerator = 4;
    int denominator = 4;
    double ppqAtZero = 0.0;
    double barCountOffset = 0.0; // added to the bar number derived from ppq
};

// One plug-in instance driven like a playing host: the play head advances by each block.
struct EngineInstance
{
    explicit EngineInstance (double rate = 44100.0, int maxBlock = 512) : sampleRate (rate), preparedBlock (maxBlock)
    {
        processor.setPlayHead (&head);
        processor.originalTempoModel.originalTempo.store (120.0f);
    }

    ~EngineInstance() { processor.setPlayHead (nullptr); }

    static void setPlain (const ParameterHandle& handle, float plain)
    {
        handle.parameter->setValueNotifyingHost (handle.parameter->convertTo0to1 (plain));
    }

    void prepare()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, preparedBlock);
        processor.prepareToPlay (sampleRate, preparedBlock);
    }

    // Test signal: two sines, a different phase per channel, a function of the absolute position.
    static float signalAt (juce::int64 position, int channel, double rate)
    {
        const double t = (double) position / rate;
        return (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t + channel)
                        + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 1234.5 * t));
    }

    void fill (juce::AudioBuffer<float>& b) const
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, signalAt (inputPosition + i, ch, sampleRate));
    }

    juce::AudioPlayHead::PositionInfo positionAt (juce::int64 samples) const
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setIsPlaying (report.playing);

        if (report.samples)
            p.setTimeInSamples (samples);

        if (report.bpm)
            p.setBpm (report.tempo);

        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { report.numerator, report.denominator });

        const double ppq = report.ppqAtZero + (double) samples / sampleRate * report.tempo / 60.0;
        const double beatsPerBar = report.numerator * 4.0 / report.denominator;
        const double bar = std::floor (ppq / beatsPerBar + 1.0e-9);

        if (report.ppq)
            p.setPpqPosition (ppq);

        if (report.barStart)
            p.setPpqPositionOfLastBarStart (bar * beatsPerBar);

        if (report.barCount)
            p.setBarCount ((juce::int64) (bar + report.barCountOffset));

        return p;
    }

    // Processes one block of the test signal (or the given contents) and returns the output.
    juce::AudioBuffer<float>& run (int numSamples, const juce::AudioBuffer<float>* input = nullptr)
    {
        buffer.setSize (2, numSamples, false, false, true);

        if (input != nullptr)
            buffer.makeCopyOf (*input, true);
        else
            fill (buffer);

        head.info = positionAt (hostPosition);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        hostPosition += numSamples;
        inputPosition += numSamples;
        return buffer;
    }

    RealtimeManager& engine() { return *processor.engine; }
    float lagSamples() const { return processor.secondsBehindLive.load() * (float) sampleRate; }

    double sampleRate;
    int preparedBlock;
    PluginProcessor processor;
    TestPlayHead head;
    HostReport report;
    juce::int64 hostPosition = 0;
    juce::int64 inputPosition = 0;
    juce::AudioBuffer<float> buffer;
};
