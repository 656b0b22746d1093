#pragma once

#include <juce_core/juce_core.h>

class PluginProcessor;

// The support text that describes the build, host, machine, settings and engine state.
// Message thread; reads only atomics and message-thread fields, so the audio thread may keep running.
juce::String makeDebugInfoText (PluginProcessor& processor);

// A number as plain text: whole values print in full (28800000, not 2.88e+07), others in the
// framework's default form.
juce::String plainNumber (double value);

// The 12-character vendor identification of the CPU.
juce::String getCpuVendorText();

// Total physical memory in bytes / 1048576, plus 1.
juce::int64 getTotalMemoryMegabytes();
