/*
 * Checks that a state tree's XML text has exactly the shape JUCE's writer gives it, before JUCE's
 * own parser is allowed to read it. Scanner makes one forward pass over the bytes, descending
 * recursively from the document through elements, attribute values, references and UTF-8
 * sequences. Every method stops at the first byte out of place. Counters and fixed-size arrays
 * hold the element count, depth and attribute names against the limits in StateXmlReader. parse
 * runs this check first and hands the text to juce::XmlDocument only when it passes.
 */
#include "StateXmlReader.h"

#include <cstring>
#include <utility>

namespace
{
constexpr char declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

struct Span
{
    const char* start = nullptr;
    std::size_t length = 0;

    // Lengths are compared first, so memcmp only ever runs over two ranges of equal size.
    bool operator== (const Span& other) const
    {
        return length == other.length && std::memcmp (start, other.start, length) == 0;
    }
};

// A single forward pass over the text; every method returns false on the first byte that
// the writer would not have produced.
class Scanner
{
public:
    Scanner (const char* text, std::size_t numBytes) : p (text), end (text + numBytes) {}

    // The text must end right after the root element and any white space, so trailing bytes of any
    // kind (a second root, a NUL terminator counted in numBytes) make the document refused.
    bool document()
    {
        if (startsWith (declaration))
            p += sizeof (declaration) - 1;

        skipWhiteSpace();

        if (! element())
            return false;

        skipWhiteSpace();
        return p == end;
    }

private:
    const char* p;
    const char* const end;
    // Tags of the elements opened so far; depth is the index of the next free slot.
    Span openNames[StateXmlReader::maxDepth];
    int depth = 0;
    // Counts every element in the document, not just one level, so the limit caps the whole tree.
    int elements = 0;

    bool atEnd() const { return p >= end; }
    bool startsWith (const char* s) const
    {
        const auto n = std::strlen (s);
        // The remaining length is checked before memcmp, so a prefix near the end never reads past
        // it.
        return (std::size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
    }

    bool expect (char c)
    {
        if (atEnd() || *p != c)
            return false;

        ++p;
        return true;
    }

    // Bytes JUCE's writer gives a character of an attribute value (XmlElement escapes every
    // character outside a fixed set).
    static std::size_t writtenLength (juce::uint32 c)
    {
        // The c != 0 test matters because strchr also finds the string's terminating NUL, which
        // would otherwise make character 0 count as plain.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || (c < 0x80 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr && c != 0);

        if (plain)
            return 1;

        switch (c)
        {
            case '&': return 5;
            case '"': return 6;
            case '>':
            case '<': return 4;
            default: break;
        }

        // A character reference is written as "&#", its decimal digits and ";". For example, 233
        // has 3 digits and gives 6 bytes.
        std::size_t digits = 1;

        for (auto n = c; n >= 10; n /= 10)
            ++digits;

        return 3 + digits;
    }

    static bool isWhiteSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isNameStart (char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool isNameChar (char c) { return isNameStart (c) || (c >= '0' && c <= '9'); }

    int skipWhiteSpace()
    {
        int n = 0;

        for (; ! atEnd() && isWhiteSpace (*p); ++p)
            ++n;

        return n;
    }

    bool name (Span& result)
    {
        if (atEnd() || ! isNameStart (*p))
            return false;

        result.start = p;

        while (! atEnd() && isNameChar (*p))
            ++p;

        result.length = (std::size_t) (p - result.start);
        // The whole name is consumed before its length is checked, so an over-long name fails as a
        // unit.
        return result.length <= (std::size_t) StateXmlReader::maxNameLength;
    }

    // The open tag, its attributes, then either "/>" or ">" with children and the close tag.
    bool element()
    {
        // The element count and depth are checked before anything else is read, so a deep or wide
        // tree is refused at its first surplus element.
        if (! expect ('<') || ++elements > StateXmlReader::maxElements || depth >= StateXmlReader::maxDepth)
            return false;

        Span tag;

        if (! name (tag))
            return false;

        Span attributeNames[StateXmlReader::maxAttributesPerElement];
        int numAttributes = 0;

        for (;;)
        {
            const int spaces = skipWhiteSpace();

            if (startsWith ("/>"))
            {
                p += 2;
                return true;
            }

            if (expect ('>'))
                break;

            Span attribute;

            // An attribute must follow at least one white-space byte and must not be the
            // seventeenth; a duplicate name is refused in the loop below.
            if (spaces == 0 || numAttributes == StateXmlReader::maxAttributesPerElement || ! name (attribute))
                return false;

            for (int i = 0; i < numAttributes; ++i)
                if (attributeNames[i] == attribute)
                    return false;

            attributeNames[numAttributes++] = attribute;

            if (! expect ('=') || ! expect ('"') || ! attributeValue())
                return false;
        }

        openNames[depth++] = tag;

        for (;;)
        {
            skipWhiteSpace();

            if (startsWith ("</"))
                break;

            if (! element())
                return false;
        }

        // The "</" found above is skipped, and the closing name must match this element's own tag
        // byte for byte.
        p += 2;
        Span closing;

        if (! name (closing) || ! (closing == tag) || ! expect ('>'))
            return false;

        --depth;
        return true;
    }

    // Up to and including the closing quote. The value must also fit when written again.
    bool attributeValue()
    {
        std::size_t written = 0;

        // The loop also ends once the written size passes the limit. A value written to exactly
        // maxWrittenValueBytes is still admitted; one more byte makes the loop exit and the value
        // refused.
        while (! atEnd() && written <= StateXmlReader::maxWrittenValueBytes)
        {
            const auto c = (unsigned char) *p;
            juce::uint32 character = c;

            if (c == '"')
            {
                ++p;
                return true;
            }

            if (c == '&')
            {
                if (! reference (character))
                    return false;
            }
            else if (c >= 0x80)
            {
                if (! utf8Sequence (character))
                    return false;
            }
            else if (c < 0x20 || c == 0x7f || c == '<')
            {
                // Control bytes, DEL and a raw '<' never appear inside a value the writer
                // produced.
                return false;
            }
            else
            {
                ++p;
            }

            written += writtenLength (character);
        }

        return false;
    }

    bool reference (juce::uint32& character)
    {
        static constexpr std::pair<const char*, char> named[] = { { "&amp;", '&' }, { "&quot;", '"' }, { "&lt;", '<' }, { "&gt;", '>' } };

        for (const auto& [text, c] : named)
        {
            if (startsWith (text))
            {
                p += std::strlen (text);
                character = (juce::uint32) c;
                return true;
            }
        }

        if (! startsWith ("&#"))
            return false;

        p += 2;
        juce::uint32 code = 0;
        int digits = 0;

        for (; ! atEnd() && *p >= '0' && *p <= '9'; ++p)
        {
            // More than 7 digits is refused before code can overflow; the range check below then
            // bounds it to U+10FFFF.
            if (++digits > 7)
                return false;

            code = code * 10 + (juce::uint32) (*p - '0');
        }

        character = code;
        // Zero and UTF-16 surrogate values are refused, as is a reference with no digits or no
        // ';'.
        return digits > 0 && expect (';') && code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }

    // One well-formed multi-byte character: no overlong forms, no surrogates, nothing above U+10FFFF.
    bool utf8Sequence (juce::uint32& character)
    {
        const auto lead = (unsigned char) *p;
        int continuation = 0;
        unsigned char low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)      continuation = 1;
        else if (lead == 0xe0)                 { continuation = 2; low = 0xa0; }
        else if (lead == 0xed)                 { continuation = 2; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef) continuation = 2;
        else if (lead == 0xf0)                 { continuation = 3; low = 0x90; }
        else if (lead == 0xf4)                 { continuation = 3; high = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3) continuation = 3;
        else                                   return false;

        // The lead byte and all of its continuation bytes must lie before end.
        if (end - p <= continuation)
            return false;

        ++p;
        // The mask keeps the lead byte's payload bits. For example, C3 A9 gives 0xc3 & 0x1f = 3,
        // then (3 << 6) | 0x29 = 0xe9, which is 233.
        character = lead & (0x3fu >> continuation);

        for (int i = 0; i < continuation; ++i, ++p)
        {
            const auto c = (unsigned char) *p;

            // Only the first continuation byte has a narrowed range; this is what shuts out
            // overlong forms, surrogates and values above U+10FFFF.
            if (c < (i == 0 ? low : 0x80) || c > (i == 0 ? high : 0xbf))
                return false;

            character = (character << 6) | (c & 0x3fu);
        }

        return true;
    }
};
} // namespace

bool StateXmlReader::isAdmissible (const char* utf8, std::size_t numBytes)
{
    // Null, empty and oversized text is refused without scanning.
    if (utf8 == nullptr || numBytes == 0 || numBytes > maxTextBytes)
        return false;

    return Scanner (utf8, numBytes).document();
}

std::unique_ptr<juce::XmlElement> StateXmlReader::parse (const char* utf8, std::size_t numBytes)
{
    // numBytes is at most maxTextBytes once admitted, so the cast to int below cannot overflow.
    if (! isAdmissible (utf8, numBytes))
        return {};

    // Parsed from text, so no external entity or file is ever read.
    return juce::XmlDocument (juce::String::fromUTF8 (utf8, (int) numBytes)).getDocumentElement();
}
