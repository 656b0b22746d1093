#include "ParsedNumber.h"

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

    if (wholeDigits + fractionDigits == 0)
        return {};

    // The grammar above leaves only characters that the C locale's conversion reads the same way.
    const auto value = (float) s.getDoubleValue();

    if (! std::isfinite (value))
        return {};

    return { value, true };
}
