/*
 * Works out when this binary was compiled from the compiler's date and time texts, then words that
 * moment relative to now. parseBuildTime turns the texts into a local juce::Time, and
 * calendarDaysBetween picks the wording bucket. formatRelativeTime then builds the phrase with
 * describeSpan and formatClockTime. A zero time from a failed parse comes out as "Unknown".
 */
#include "BuildDate.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Month k takes characters 3k to 3k+2; both parseBuildTime and the long date form rely on this
// layout.
const char* const monthAbbreviations = "JanFebMarAprMayJunJulAugSepOctNovDec";

juce::Time localMidnight (juce::Time t)
{
    return juce::Time (t.getYear(), t.getMonth(), t.getDayOfMonth(), 0, 0, 0, 0, true);
}

juce::String describeSpan (juce::int64 seconds)
{
    // Rounds down into buckets: 150 s is 2 minutes, giving "2 minutes"; 3700 s is under 7200,
    // giving "an hour"; 9000 s gives "2 hours".
    if (seconds < 45)
        return "a few seconds";

    const auto minutes = seconds / 60;

    if (minutes < 2)
        return "a minute";

    if (minutes < 60)
        return juce::String (minutes) + " minutes";

    if (seconds < 7200)
        return "an hour";

    return juce::String (seconds / 3600) + " hours";
}
} // namespace

juce::String getCompileDateText()  { return __DATE__; }
juce::String getCompileTimeText()  { return __TIME__; }

juce::String getBuildDateText()
{
    const auto now = juce::Time::getCurrentTime();
    const auto then = parseBuildTime (getCompileDateText(), getCompileTimeText());
    return formatRelativeTime (then, now);
}

juce::Time parseBuildTime (const juce::String& date, const juce::String& time)
{
    juce::StringArray dateTokens;
    // The compiler pads a one-digit day with a space, so the split leaves an empty token, which is
    // removed to keep three tokens.
    dateTokens.addTokens (date, " \t", "");
    dateTokens.removeEmptyStrings();

    juce::StringArray timeTokens;
    timeTokens.addTokens (time, ":", "");

    if (dateTokens.size() != 3 || timeTokens.size() != 3)
        return {};

    const auto& monthToken = dateTokens[0];
    const int m = juce::String (monthAbbreviations).indexOf (monthToken);

    // A match must start on a month boundary: "nFe" is found at index 2 and rejected. The index
    // divided by 3 is the zero-based month that juce::Time expects.
    if (monthToken.length() != 3 || m < 0 || m % 3 != 0)
        return {};

    return juce::Time (dateTokens[2].getIntValue(), m / 3, dateTokens[1].getIntValue(),
                       timeTokens[0].getIntValue(), timeTokens[1].getIntValue(), timeTokens[2].getIntValue(),
                       0, true);
}

int calendarDaysBetween (juce::Time a, juce::Time b)
{
    // Midnight to midnight, so days of 23 or 25 hours still count as one.
    const double seconds = (localMidnight (b) - localMidnight (a)).inSeconds();
    return (int) std::nearbyint (seconds / 86400.0);   // the default rounding mode: halves to even
}

juce::String formatClockTime (juce::Time t)
{
    const int hours = t.getHours();
    // Hour 0 shows as 12am and hour 12 as 12pm; hour 14 becomes 2pm.
    const int hours12 = hours % 12 == 0 ? 12 : hours % 12;

    return juce::String (hours12) + ":" + juce::String (t.getMinutes()).paddedLeft ('0', 2)
           + (hours < 12 ? "am" : "pm");
}

juce::String formatRelativeTime (juce::Time then, juce::Time now)
{
    if (then.toMilliseconds() == 0)
        return "Unknown";

    const int days = calendarDaysBetween (then, now);
    const auto clock = formatClockTime (then);

    if (days == 0)
    {
        // Negative seconds mean the moment lies ahead, worded as "in ...". 5400 s gives "Today -
        // an hour ago at" followed by the clock time.
        const juce::int64 s = (now.toMilliseconds() - then.toMilliseconds()) / 1000;
        const juce::int64 a = std::llabs (s);
        const auto phrase = describeSpan (a);
        const auto span = s < 0 ? "in " + phrase : phrase + " ago";

        if (a < 3600)
            return "Today - " + span;

        return "Today - " + span + " at " + clock;
    }

    if (days == 1)
        return "Yesterday - at " + clock;

    if (days == -1)
        return "Tomorrow - at " + clock;

    if (days >= 2 && days <= 5)
    {
        static const char* const counts[] { "Two", "Three", "Four", "Five" };
        return juce::String (counts[days - 2]) + " Days Ago - at " + clock;
    }

    // Anything more than five days back, or more than one day ahead, falls back to the month
    // abbreviation, the day and the year.
    return juce::String (monthAbbreviations).substring (then.getMonth() * 3, then.getMonth() * 3 + 3)
           + " " + juce::String (then.getDayOfMonth()) + ", " + juce::String (then.getYear());
}
