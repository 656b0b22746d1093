#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace testenv
{
// How long a test waits for a condition before it fails: far beyond what a loaded machine takes,
// and a pass returns as soon as the condition holds.
constexpr int deadlineMilliseconds = 120000;

// The temporary folder that stands in for the user's home folder during the tests.
juce::File homeFolder();

// Runs the message loop for the given time (the test's main thread is the message thread).
void pumpMessages (int milliseconds);

// Runs the message loop in steps until the condition holds; false when the time ran out first.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = deadlineMilliseconds,
               int stepMilliseconds = 5);

// Runs the message loop until every timer of up to intervalMilliseconds that was running has
// fired at least `rounds` times, and every message posted before the call has been delivered
// (a probe timer started now must fire rounds + 1 times; messages are delivered in order).
// Independent of how late a loaded machine runs the timers; false when the time ran out first.
bool waitForTimers (int rounds = 1, int intervalMilliseconds = 16, int timeoutMilliseconds = deadlineMilliseconds);

// Sets (or, with nullptr, removes) an environment variable of this process.
void setEnvironmentVariable (const char* name, const char* value);

// A file below the tests' source folder, which CTest passes in MQD_TEST_SOURCE_DIR.
juce::File sourceFile (const juce::String& relativePath);
} // namespace testenv
