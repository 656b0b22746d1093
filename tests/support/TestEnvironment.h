#pragma once

#include <juce_core/juce_core.h>

namespace testenv
{
// The temporary folder that stands in for the user's home folder during the tests.
juce::File homeFolder();

// Runs the message loop for the given time (the test's main thread is the message thread).
void pumpMessages (int milliseconds);
} // namespace testenv
