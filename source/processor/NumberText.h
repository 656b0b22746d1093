#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Decimal numbers in text, read exactly whatever the locale and however many digits the number
// or its exponent has: the nearest double, and a subnormal or zero (with the number's sign)
// when the number is too small for a double. JUCE's own conversion wraps exponents of ten or
// more digits and drops digits past the 18th.
class NumberText
{
public:
    // The number that first to last holds and nothing else: an optional sign, digits with an
    // optional decimal point (at least one digit in all), then optionally 'e' or 'E', an
    // optional sign and at least one digit. Nothing when the text is anything else, or when
    // the number is beyond a double's range.
    static std::optional<double> parse (const char* first, const char* last);

    // The whole text as parse reads it, with white space allowed around the number.
    static std::optional<double> parse (const juce::String& text);

    // The number the text begins with, found as String::getDoubleValue finds it: white space
    // before it skipped, "nan" and "inf" (any case, after an optional sign) read as such, what
    // follows the number ignored, and zero when the text begins with no number. A number beyond
    // a double's range reads as infinity with its sign.
    static double readLeading (const juce::String& text);
};
