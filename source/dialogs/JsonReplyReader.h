#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Reads the JSON text of a web reply without recursing deeper than a given nesting depth.
//
// Admits a subset of JSON shaped as JUCE's own parser reads it: one object or array with
// white space around it; strings in double quotes (single quotes for values too) with the
// escapes \" \' \\ \/ \b \f \n \r \t and \uXXXX, where a character beyond 16 bits is a pair
// of such escapes (high then low surrogate) and a lone half of a pair is refused; numbers
// whose integer part fits 64 bits, stored as JUCE stores them (int, int64 or double), a
// double read exactly, refused when it is beyond a double's range and read as zero (with its
// sign) when it is too small for a subnormal; true, false and null.
// Anything else (trailing commas, text after the value, property names that are empty) is
// refused, as is any array or object nested deeper than the limit.
class JsonReplyReader
{
public:
    // The value, or nothing when the text is refused. deepest, when given, receives the
    // deepest nesting the reader entered (never more than maxDepth + 1).
    static std::optional<juce::var> parse (const juce::String& text, int maxDepth, int* deepest = nullptr);
};
