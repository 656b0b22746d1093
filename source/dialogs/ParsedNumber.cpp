/*
 * Checks a typed number by hand after trimming it and turning commas into points. It then leaves
 * the conversion to NumberText::parse and narrows the result to float.
 */
#include "ParsedNumber.h"
#include "NumberText.h"

#include <cmath>

namespace
{
bool isAsciiDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}
} // namespace

ParsedNumber parseNumber (const juce::String& text)
{
    const auto s = text.trim().replaceCharacter (',', '.');

    if (s.isEmpty())
        return {};

    auto p = s.getCharPointer();

    if (*p == '+' || *p == '-')
        ++p;

    int wholeDigits = 0;

    while (isAsciiDigit (*p))
    {
        ++wholeDigits;
        ++p;
    }

    int fractionDigits = 0;

    // Anything after the whole digits must be a point with at least one digit and nothing after
    // that: 1. and 1.5x fail.
    if (! p.isEmpty())
    {
        if (*p != '.')
            return {};

        ++p;

        while (isAsciiDigit (*p))
        {
            ++fractionDigits;
            ++p;
        }

        if (fractionDigits == 0 || ! p.isEmpty())
            return {};
    }

    // Catches a lone sign such as - ; .5 passes with one fraction digit.
    if (wholeDigits + fractionDigits == 0)
        return {};

    // Read exactly, whatever the count of digits; beyond a float's range is refused.
    const auto number = NumberText::parse (s);

    if (! number.has_value())
        return {};

    const auto value = (float) *number;

    // A value that fits a double but not a float narrows to infinity here and is refused.
    if (! std::isfinite (value))
        return {};

    return { value, true };
}
