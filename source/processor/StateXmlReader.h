#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Reads the XML text of a state tree, as host chunks and preset files hold it.
//
// Only what JUCE's writer produces for such a tree is admitted: an optional XML declaration,
// one root element, elements with double-quoted attributes, the writer's escapes (&amp;
// &quot; &lt; &gt; and decimal character references) and white space between elements.
// Anything else (text content, comments, CDATA, processing instructions, DTDs, other
// references, malformed UTF-8, NUL bytes) or anything beyond the limits below is refused
// before JUCE's XML parser sees the text, so the parser only ever reads well-formed,
// small input and its cost stays bounded.
class StateXmlReader
{
public:
    // A real state is 1-2 KB; a preset name of 500 escaped characters adds at most 5 KB.
    static constexpr std::size_t maxTextBytes = 32 * 1024;
    static constexpr int maxElements = 64;
    static constexpr int maxAttributesPerElement = 16;
    static constexpr int maxDepth = 8;
    static constexpr int maxNameLength = 64;

    // An attribute value is admitted only when JUCE's writer gives it at most this many bytes
    // (a raw '>' becomes "&gt;", a raw non-ASCII character "&#N;"), so that the state's own
    // chunk or preset, whose fixed part stays far below the difference, is admitted again.
    static constexpr std::size_t maxWrittenValueBytes = 28 * 1024;

    // Whether the text is exactly one admitted document.
    static bool isAdmissible (const char* utf8, std::size_t numBytes);

    // The root element, or null when the text is refused or does not parse.
    static std::unique_ptr<juce::XmlElement> parse (const char* utf8, std::size_t numBytes);
};
