#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace testenv
{
// The temporary folder that stands in for the user's home folder during the tests.
juce::File homeFolder();

// Runs the message loop for the given time (the test's main thread is the message thread).
void pumpMessages (int milliseconds);

// Runs the message loop in steps until the condition holds; false when the time ran out first.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds, int stepMilliseconds = 5);

// Sets (or, with nullptr, removes) an environment variable of this process.
void setEnvironmentVariable (const char* name, const char* value);

// A file below the tests' source folder, which CTest passes in MQD_TEST_SOURCE_DIR.
juce::File sourceFile (const juce::String& relativePath);
} // namespace testenv
