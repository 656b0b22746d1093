/*
 * Parses the text of a reply as JSON by recursive descent. parse builds a Reader over the string's
 * characters, and document demands an object or array at the top with nothing but white space
 * after it. value looks at the first character and hands off to object, array, string, number or
 * the literals. Containers recurse through value, so depth counts the open brackets around the
 * current point and deepest keeps the highest count reached, even when the parse fails. Each
 * helper moves the shared pointer p past what it accepts and returns false on anything else, which
 * aborts the whole parse.
 */
#include "JsonReplyReader.h"
#include "NumberText.h"

#include <cstdint>

namespace
{
class Reader
{
public:
    Reader (juce::String::CharPointerType text, int maxDepth) : p (text), limit (maxDepth) {}

    bool document (juce::var& result)
    {
        skipWhiteSpace();

        if (*p != '{' && *p != '[')
            return false;

        if (! value (result))
            return false;

        skipWhiteSpace();
        // p.isEmpty() holds only at the string's terminating NUL, so anything after the value
        // fails the document, a second value included.
        return p.isEmpty();
    }

    int deepest = 0;

private:
    juce::String::CharPointerType p;
    const int limit;
    int depth = 0;

    void skipWhiteSpace()
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
    }

    bool match (char c)
    {
        if (*p != (juce::juce_wchar) c)
            return false;

        ++p;
        return true;
    }

    // One or more digits.
    bool digits()
    {
        if (! (*p >= '0' && *p <= '9'))
            return false;

        while (*p >= '0' && *p <= '9')
            ++p;

        return true;
    }

    bool word (const char* w)
    {
        for (; *w != 0; ++w)
            if (! match (*w))
                return false;

        return true;
    }

    bool value (juce::var& result)
    {
        skipWhiteSpace();
        const auto c = *p;

        if (c == '{' || c == '[')
        {
            ++p;
            // deepest is raised before the limit test, so with maxDepth 2 the text [[[1]]] stops
            // on its third bracket with deepest at 3, and no deeper recursion happens.
            deepest = juce::jmax (deepest, ++depth);

            if (depth > limit)
                return false;

            const bool ok = c == '{' ? object (result) : array (result);
            // Decremented on the way out so siblings count from the same level: [[1],[2]] reaches
            // depth 2, not 3.
            --depth;
            return ok;
        }

        if (c == '"' || c == '\'')
        {
            ++p;
            juce::String text;

            // Only value accepts a single quote; object names go through match ('"') and must use
            // double quotes.
            if (! string ((char) c, text))
                return false;

            result = text;
            return true;
        }

        if (c == '-' || (c >= '0' && c <= '9'))
            return number (result);

        if (c == 't')
        {
            // Set before the spelling is checked; a text such as tru fails in word, and the whole
            // parse is then refused.
            result = true;
            return word ("true");
        }

        if (c == 'f')
        {
            result = false;
            return word ("false");
        }

        result = juce::var();
        // Any other first character fails here, the NUL at the end of the text included.
        return c == 'n' && word ("null");
    }

    bool object (juce::var& result)
    {
        auto* object = new juce::DynamicObject();
        // Assigned at once so the var's reference keeps the object alive while properties are
        // added through the raw pointer.
        result = juce::var (object);
        skipWhiteSpace();

        if (match ('}'))
            return true;

        for (;;)
        {
            skipWhiteSpace();
            juce::String name;

            if (! match ('"') || ! string ('"', name) || name.isEmpty())
                return false;

            skipWhiteSpace();
            juce::var property;

            if (! match (':') || ! value (property))
                return false;

            // A repeated name replaces the earlier value, so the last one wins.
            object->setProperty (name, property);
            skipWhiteSpace();

            if (match (','))
                continue;

            // After a comma the loop wants another quoted name, so {"a":1,} fails at match ('"').
            return match ('}');
        }
    }

    bool array (juce::var& result)
    {
        result = juce::var (juce::Array<juce::var>());
        // The pointer stays valid because result is not reassigned while elements are added.
        auto* elements = result.getArray();
        skipWhiteSpace();

        if (match (']'))
            return true;

        for (;;)
        {
            juce::var element;

            // A trailing comma fails here, since value does not accept ']'.
            if (! value (element))
                return false;

            elements->add (element);
            skipWhiteSpace();

            if (match (','))
                continue;

            return match (']');
        }
    }

    // Up to and including the closing quote.
    bool string (char quote, juce::String& result)
    {
        juce::MemoryOutputStream buffer (64);

        for (;;)
        {
            auto c = p.getAndAdvance();

            // A NUL means the text ended before the closing quote.
            if (c == 0)
                return false;

            // The other quote character is an ordinary character here, so 'say "hi"' reads as one
            // string.
            if (c == (juce::juce_wchar) quote)
                break;

            if (c == '\\')
            {
                switch (p.getAndAdvance())
                {
                    case '"':  c = '"'; break;
                    case '\'': c = '\''; break;
                    case '\\': c = '\\'; break;
                    case '/':  c = '/'; break;
                    case 'b':  c = '\b'; break;
                    case 'f':  c = '\f'; break;
                    case 'n':  c = '\n'; break;
                    case 'r':  c = '\r'; break;
                    case 't':  c = '\t'; break;

                    case 'u':
                    {
                        if (! hexEscape (c))
                            return false;

                        // A pair of escapes is one character beyond the 16-bit range.
                        if (c >= 0xd800 && c <= 0xdbff)
                        {
                            juce::juce_wchar low = 0;

                            if (! match ('\\') || ! match ('u') || ! hexEscape (low) || low < 0xdc00 || low > 0xdfff)
                                return false;

                            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                        }

                        // A NUL ends JUCE's strings; a lone half of a pair is no character.
                        if (c == 0 || (c >= 0xd800 && c <= 0xdfff))
                            return false;

                        break;
                    }

                    default:
                        return false;
                }
            }

            // Collected as UTF-8 bytes, which toUTF8 turns back into a String at the end.
            buffer.appendUTF8Char (c);
        }

        result = buffer.toUTF8();
        return true;
    }

    // The four hex digits after a backslash and 'u'.
    bool hexEscape (juce::juce_wchar& result)
    {
        result = 0;

        for (int i = 0; i < 4; ++i)
        {
            // A non-hex character gives -1, the NUL at the end of the text included, so a short
            // escape fails.
            const auto digit = juce::CharacterFunctions::getHexDigitValue (p.getAndAdvance());

            if (digit < 0)
                return false;

            // For example, 00e9 builds 0, 0, 0xe, then 0xe9.
            result = (result << 4) | (juce::juce_wchar) digit;
        }

        return true;
    }

    // Stored as JUCE's parser stores it: an integer as int when its magnitude fits 31 bits,
    // else as int64; anything with a fraction or an exponent as double, read exactly. An
    // integer part beyond 64 bits is refused, as is a double beyond a double's range; one too
    // small for a double reads as a subnormal or zero with its sign.
    bool number (juce::var& result)
    {
        const bool negative = match ('-');
        // start lies after the minus sign; the sign is applied only to the finished value.
        const auto start = p;

        if (! (*p >= '0' && *p <= '9'))
            return false;

        std::uint64_t magnitude = 0;

        for (; *p >= '0' && *p <= '9'; ++p)
        {
            const auto digit = (std::uint64_t) (*p - '0');

            // Keeps magnitude at or below INT64_MAX: 9223372036854775807 passes, but for ...808
            // the bound (INT64_MAX - 8) / 10 is one less than the magnitude so far, and the number
            // is refused.
            if (magnitude > ((std::uint64_t) INT64_MAX - digit) / 10)
                return false;

            magnitude = magnitude * 10 + digit;
        }

        if (*p != '.' && *p != 'e' && *p != 'E')
        {
            const auto signedMagnitude = (juce::int64) magnitude;
            const auto corrected = negative ? -signedMagnitude : signedMagnitude;
            // A magnitude of 2147483647 shifts to 0 and is stored as int; 2147483648 shifts to 1
            // and is stored as int64, even when negative.
            result = (signedMagnitude >> 31) != 0 ? juce::var (corrected) : juce::var ((int) corrected);
            return true;
        }

        // A point must be followed by a digit, so 1. fails.
        if (match ('.') && ! digits())
            return false;

        if (match ('e') || match ('E'))
        {
            if (! match ('+'))
                match ('-');

            if (! digits())
                return false;
        }

        // The unsigned span from start to p goes to NumberText::parse; an empty result refuses the
        // number.
        const auto number = NumberText::parse (start.getAddress(), p.getAddress());

        if (! number.has_value())
            return false;

        result = negative ? -*number : *number;
        return true;
    }
};
} // namespace

std::optional<juce::var> JsonReplyReader::parse (const juce::String& text, int maxDepth, int* deepest)
{
    Reader reader (text.getCharPointer(), maxDepth);
    juce::var result;
    const bool ok = reader.document (result);

    // Written even on failure, so a caller can see how deep a refused text went.
    if (deepest != nullptr)
        *deepest = reader.deepest;

    if (! ok)
        return std::nullopt;

    return result;
}
