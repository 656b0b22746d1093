#pragma once

#include <juce_core/juce_core.h>

// The compile moment of this build, as the compiler wrote it ("Nov 22 2026", "14:40:35").
juce::String getCompileDateText();
juce::String getCompileTimeText();

// The build moment worded relative to now, e.g. "Today - 5 minutes ago" or "Yesterday - at 2:40pm";
// "Unknown" when the compile date cannot be read.
juce::String getBuildDateText();

// Local time of a compile date and time text; the zero time when either is malformed.
juce::Time parseBuildTime (const juce::String& date, const juce::String& time);

// How long before (or after) now the given moment lies; "Unknown" for the zero time.
juce::String formatRelativeTime (juce::Time then, juce::Time now);

// Whole local calendar days from a's date to b's date (negative when b's date is earlier).
int calendarDaysBetween (juce::Time a, juce::Time b);

// Local time on the 12-hour clock: 2:40pm, 12:05am.
juce::String formatClockTime (juce::Time t);
