#include "NumberText.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace
{
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Whether text begins with word (lower case), in any case.
bool beginsWithWord (const char* text, const char* word) noexcept
{
    for (; *word != 0; ++text, ++word)
        if (*text != *word && *text != *word - 'a' + 'A')
            return false;

    return true;
}
} // namespace

std::optional<double> NumberText::parse (const char* first, const char* last)
{
    auto* p = first;
    const bool negative = p != last && *p == '-';

    if (p != last && (*p == '+' || *p == '-'))
        ++p;

    const auto* const magnitudeStart = p;

    // The power of ten of the first nonzero digit: only its sign matters, to tell a number too
    // large for a double from one too small. The exponent saturates far beyond any count of
    // digits, so that the sign stays exact.
    std::int64_t integerDigits = 0;
    bool anyDigit = false;
    bool nonzero = false;

    for (; p != last && isDigit (*p); ++p)
    {
        anyDigit = true;
        nonzero = nonzero || *p != '0';

        if (nonzero)
            ++integerDigits;
    }

    std::int64_t scale = integerDigits > 0 ? integerDigits - 1 : 0;

    if (p != last && *p == '.')
    {
        for (++p; p != last && isDigit (*p); ++p)
        {
            anyDigit = true;

            if (! nonzero)
            {
                --scale;
                nonzero = *p != '0';
            }
        }
    }

    if (! anyDigit)
        return std::nullopt;

    if (p != last && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool negativeExponent = p != last && *p == '-';

        if (p != last && (*p == '+' || *p == '-'))
            ++p;

        if (p == last || ! isDigit (*p))
            return std::nullopt;

        std::int64_t exponent = 0;

        for (; p != last && isDigit (*p); ++p)
            if (exponent < ((std::int64_t) 1 << 40))
                exponent = exponent * 10 + (*p - '0');

        scale += negativeExponent ? -exponent : exponent;
    }

    if (p != last)
        return std::nullopt;

    // from_chars returns subnormals itself, but reports a value that rounds to zero as out of
    // range (leaving the result alone), as it does one that rounds to infinity: the former
    // reads as zero, the latter is refused.
    double magnitude = 0;
    const auto converted = std::from_chars (magnitudeStart, last, magnitude);

    if (converted.ptr != last)
        return std::nullopt;

    if (converted.ec == std::errc::result_out_of_range && scale < 0)
        magnitude = 0;
    else if (converted.ec != std::errc())
        return std::nullopt;

    return negative ? -magnitude : magnitude;
}

std::optional<double> NumberText::parse (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto* first = trimmed.toRawUTF8();
    return parse (first, first + trimmed.getNumBytesAsUTF8());
}

double NumberText::readLeading (const juce::String& text)
{
    const auto* const first = text.getCharPointer().findEndOfWhitespace().getAddress();
    const bool negative = *first == '-';
    auto* p = first;

    if (*p == '+' || *p == '-')
        ++p;

    if (beginsWithWord (p, "nan"))
        return std::numeric_limits<double>::quiet_NaN();

    const auto infinity = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    if (beginsWithWord (p, "inf"))
        return infinity;

    const auto* const digits = p;

    while (isDigit (*p))
        ++p;

    bool anyDigit = p != digits;

    if (*p == '.')
        for (++p; isDigit (*p); ++p)
            anyDigit = true;

    if (! anyDigit)
        return 0.0;

    // An exponent without digits is not part of the number.
    if (*p == 'e' || *p == 'E')
    {
        auto* exponent = p + 1;

        if (*exponent == '+' || *exponent == '-')
            ++exponent;

        if (isDigit (*exponent))
        {
            while (isDigit (*exponent))
                ++exponent;

            p = exponent;
        }
    }

    return parse (first, p).value_or (infinity);
}
