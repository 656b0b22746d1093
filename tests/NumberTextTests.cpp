// Numbers in state and preset text: read exactly, and found in text as JUCE finds them.
#include <gtest/gtest.h>

#include "NumberText.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
constexpr auto infinity = std::numeric_limits<double>::infinity();

// zeros builds the long digit runs that push mantissas and exponents past ordinary lengths.
juce::String zeros (int n)
{
    return juce::String::repeatedString ("0", n);
}
} // namespace

// Where JUCE reads a number right, the leading number is the one JUCE reads: white space,
// signs, a bare point, an exponent without digits, words and trailing text alike.
TEST (NumberText, ReadsTheLeadingNumberAsJuceDoesForOrdinaryText)
{
    const char* const texts[] = { "1", "-3.5", "1e2", ".5", "5.", "+4", " 2", "\t-7.25 ms", "0.75", "120.0", "6.0",
                                  "2.5E+3", "1e-5", "  1e20", "1e", "1e+", "1e-x", "-", ".", "", "abc", "1,5", "0x10",
                                  "true", "nan", "-NaN", "inf", "-INF", "Infinity", "1.5.5", "--1" };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        // JUCE's own getDoubleValue gives the reference value for each text.
        const double expected = juce::String (text).getDoubleValue();
        const double read = NumberText::readLeading (text);

        // NaN never compares equal to itself, so a NaN result only has to be NaN.
        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (read));
        else
            EXPECT_EQ (read, expected);
    }
}

// readLeading reads whatever number starts the text. parse yields a value only when the whole
// text, surrounding spaces aside, is one finite number. "1e" reads as 1 but does not parse.
// "1e400" reads as infinity and has no parsed value. An underflow such as "2.5e-4294967295" parses
// to 0, but only when nothing follows it.
TEST (NumberText, ReadsExponentsOfAnyLengthExactly)
{
    const auto tiniest = std::numeric_limits<double>::denorm_min();

    const struct
    {
        juce::String text;
        double leading;
        std::optional<double> whole;
    } cases[] = {
        { "-1e4294967297", -infinity, std::nullopt },
        { "2.5e-4294967295", 0.0, 0.0 },
        { "1e400", infinity, std::nullopt },
        { "-1e99999999999 semitones", -infinity, std::nullopt },
        { "-1e-400", -0.0, -0.0 },
        { "1e-310", 1.0e-310, 1.0e-310 },
        { "5e-324", tiniest, tiniest },
        { "0.001e310", 1.0e307, 1.0e307 },
        { "100e-310", 1.0e-308, 1.0e-308 },
        { "-0." + zeros (400) + "5e401", -5.0, -5.0 },
        { "0." + zeros (30) + "1", 1.0e-31, 1.0e-31 },
        { " +7.5e-0000000000000000000001 ", 0.75, 0.75 },
        { "1" + zeros (400) + "e-400", 1.0, 1.0 },
        { "1e4294967297x", infinity, std::nullopt },
        { "1e-4294967297x", 0.0, std::nullopt },
        { "1 2", 1.0, std::nullopt },
        { "1e", 1.0, std::nullopt },
        { "nan", std::numeric_limits<double>::quiet_NaN(), std::nullopt },
        { "-inf", -infinity, std::nullopt },
        { ".", 0.0, std::nullopt },
        { "", 0.0, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 40));
        const double leading = NumberText::readLeading (c.text);

        if (std::isnan (c.leading))
        {
            EXPECT_TRUE (std::isnan (leading));
        }
        else
        {
            EXPECT_EQ (leading, c.leading);
            // -0.0 == 0.0 is true, so the sign bit is checked separately to show that "-1e-400"
            // keeps its negative zero.
            EXPECT_EQ (std::signbit (leading), std::signbit (c.leading));
        }

        const auto whole = NumberText::parse (c.text);
        // Comparing has_value first covers the cases where parse must refuse text that readLeading
        // still reads.
        EXPECT_EQ (whole.has_value(), c.whole.has_value());

        if (whole.has_value() && c.whole.has_value())
        {
            EXPECT_EQ (*whole, *c.whole);
            EXPECT_EQ (std::signbit (*whole), std::signbit (*c.whole));
        }
    }
}
