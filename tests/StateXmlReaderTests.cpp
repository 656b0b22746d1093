// The reader of state XML admits what JUCE's writer produces for a state tree and nothing else.
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "StateXmlReader.h"

namespace
{
// Passes the string's UTF-8 byte count rather than its character count, so text with multibyte
// characters is measured the way the reader sees it.
bool admits (const juce::String& text)
{
    return StateXmlReader::isAdmissible (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Feeds raw bytes that a juce::String could not carry, such as broken UTF-8 or embedded zeros;
// size() counts bytes past any zero.
bool admitsBytes (const std::string& bytes)
{
    return StateXmlReader::isAdmissible (bytes.data(), bytes.size());
}

// The only declaration the cases below admit: one without the encoding is refused, and so is this
// one after a leading space.
const juce::String declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// The value goes in unescaped, so callers decide its escaping; this is what lets the refusal cases
// plant bad references, raw tabs or line ends inside an otherwise admitted tree.
juce::String withValue (const juce::String& value)
{
    return "<PLUGINSTATE version=\"1\"><PresetTree presetName=\"" + value + "\"/></PLUGINSTATE>";
}

// Two values that share the given number of bytes, each within the written-size limit.
juce::String withTwoValues (int bytes)
{
    // The odd byte goes to b: withTwoValues (7) gives a three x's and b four. withTwoValues (0) is
    // the bare overhead, which the limit test subtracts so the whole text lands exactly on a byte
    // count.
    return "<PLUGINSTATE version=\"1\"><PresetTree a=\"" + juce::String::repeatedString ("x", bytes / 2)
         + "\" b=\"" + juce::String::repeatedString ("x", bytes - bytes / 2) + "\"/></PLUGINSTATE>";
}

// Attribute names are distinct (a0, a1, ...), so many attributes never trip the repeated-attribute
// rule; element ("r", 2) gives <r a0="0" a1="1"/>, and children switch it to an open and close
// pair.
juce::String element (const juce::String& name, int attributes, const juce::String& children = {})
{
    juce::String text ("<" + name);

    for (int i = 0; i < attributes; ++i)
        text << " a" << i << "=\"" << i << "\"";

    return children.isEmpty() ? text + "/>" : text + ">" + children + "</" + name + ">";
}

// nested (3) gives <a><a><a/></a></a>, three elements deep; the recursion stops only at 1, so
// depth must be at least 1.
juce::String nested (int depth)
{
    return depth == 1 ? element ("a", 0) : element ("a", 0, nested (depth - 1));
}
} // namespace

// Serialises the processor's real state tree, then round-trips 200 random preset names through the
// writer and both reader entry points.
TEST (StateXmlReader, AdmitsWhatTheWriterProducesForAnyText)
{
    PluginProcessor processor;
    const auto xml = processor.createStateTree().createXml();
    ASSERT_NE (xml, nullptr);

    using Format = juce::XmlElement::TextFormat;

    // Covers all four combinations of header present or absent and multi-line or single-line
    // output.
    for (const auto& format : { Format(), Format().singleLine(), Format().withoutHeader(), Format().singleLine().withoutHeader() })
        EXPECT_TRUE (admits (xml->toString (format)));

    // Preset names of arbitrary characters, including controls, quotes, markup and
    // characters outside the basic plane, come back exactly.
    juce::Random random (42);

    for (int round = 0; round < 200; ++round)
    {
        juce::String name;

        for (int i = 0; i < 40; ++i)
        {
            // nextInt (n) yields 0 to n - 1, so the three bands are 1 to 127 (zero left out), 0x80
            // to 0xD7FF, and 0xE000 to 0x10FFFF; surrogate code points are skipped entirely.
            const int range = random.nextInt (3);
            const auto c = (juce::juce_wchar) (range == 0 ? 1 + random.nextInt (127)
                                             : range == 1 ? 0x80 + random.nextInt (0xd800 - 0x80)
                                                          : 0xe000 + random.nextInt (0x110000 - 0xe000));
            name += juce::String::charToString (c);
        }

        // The name reaches the XML only through createStateTree, so it is rebuilt on every round.
        processor.presetModel.presetName = name;
        const auto text = processor.createStateTree().createXml()->toString();
        ASSERT_TRUE (admits (text)) << text;

        // Admission alone is not enough: parse must also succeed, and the decoded attribute must
        // equal the name exactly, so every escape the writer emits has to be undone.
        const auto parsed = StateXmlReader::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
        ASSERT_NE (parsed, nullptr);
        EXPECT_EQ (parsed->getChildByName ("InternalState")->getChildByName ("PresetTree")->getStringAttribute ("presetName"), name);
    }
}

// Each entry is labelled so a failure names the rule that let it through.
TEST (StateXmlReader, RefusesEverythingElse)
{
    // The smallest admitted document; most cases are this text with one deviation.
    const auto base = withValue ("x");

    const std::pair<juce::String, const char*> refused[] = {
        { "", "empty" },
        { "   ", "white space only" },
        { "plain text", "no element" },
        { base + base, "two roots" },
        { base + "x", "text after the root" },
        { "x" + base, "text before the root" },
        { "<PLUGINSTATE>x</PLUGINSTATE>", "text content" },
        { "<PLUGINSTATE version=\"1\"><?x?>y</PLUGINSTATE>", "instruction then text" },
        { "<PLUGINSTATE version=\"1\"><?x?>y", "instruction then text at the end" },
        { "<?pi x?>" + base, "instruction before the root" },
        { base + "<?pi x?>", "instruction after the root" },
        { "<?xml version=\"1.0\"?>" + base, "other declaration" },
        { " " + declaration + base, "declaration not first" },
        { "<!-- c -->" + base, "comment" },
        { "<PLUGINSTATE><![CDATA[x]]></PLUGINSTATE>", "CDATA" },
        { "<!DOCTYPE PLUGINSTATE [<!ENTITY a \"b\">]>" + base, "DTD" },
        { "<PLUGINSTATE version='1'/>", "single quotes" },
        { "<PLUGINSTATE version=1/>", "unquoted value" },
        { "<PLUGINSTATE version=\"1\"version=\"2\"/>", "no space between attributes" },
        { "<PLUGINSTATE version=\"1\" version=\"2\"/>", "repeated attribute" },
        { "<PLUGINSTATE base64:x=\"AAEC\"/>", "prefixed attribute" },
        { "<PLUGIN-STATE/>", "dash in a name" },
        { "<1a/>", "name starting with a digit" },
        { "< PLUGINSTATE/>", "space before the name" },
        { "<PLUGINSTATE></OTHERSTATE>", "mismatched close" },
        { "<PLUGINSTATE></PLUGINSTATE >", "space in a close tag" },
        { "<PLUGINSTATE>", "unclosed" },
        { "<PLUGINSTATE a=\"x", "unterminated value" },
        { "<PLUGINSTATE a=\"x<y\"/>", "markup in a value" },
        { withValue ("&#x41;"), "hexadecimal reference" },
        { withValue ("&#x"), "hexadecimal reference cut off" },
        { "<PLUGINSTATE a=\"&#x4", "hexadecimal digit cut off" },
        { "<PLUGINSTATE a=\"&#12", "decimal reference cut off" },
        { withValue ("&#12"), "decimal reference without semicolon" },
        { withValue ("&#;"), "reference without digits" },
        { withValue ("&#0;"), "reference to zero" },
        { withValue ("&#55296;"), "reference to a surrogate" },
        { withValue ("&#1114112;"), "reference beyond Unicode" },
        { withValue ("&#00000065;"), "reference of eight digits" },
        { withValue ("&apos;"), "named reference the writer does not use" },
        { withValue ("&nbsp;"), "unknown named reference" },
        { withValue ("&amp"), "named reference without semicolon" },
        { withValue ("a&b"), "bare ampersand" },
        { withValue ("a\tb"), "raw tab in a value" },
        { withValue ("a\nb"), "raw line end in a value" },
    };

    for (const auto& [text, label] : refused)
        EXPECT_FALSE (admits (text)) << label;

    // Kept as std::string because of the invalid bytes; the explicit-length constructors keep
    // embedded zeros that the plain literal constructor would stop at.
    const std::pair<std::string, const char*> refusedBytes[] = {
        { "<a b=\"\xd3", "UTF-8 lead byte at the end" },
        { "<a b=\"\xc3\x28\"/>", "broken continuation" },
        { "<a b=\"\xc0\xaf\"/>", "overlong form" },
        { "<a b=\"\xed\xa0\x80\"/>", "encoded surrogate" },
        { "<a b=\"\xf4\x90\x80\x80\"/>", "beyond U+10FFFF" },
        { "<a b=\"\xff\"/>", "invalid byte" },
        { std::string ("<a b=\"&#xe\0\"/>", 12), "zero after a reference" },
        { std::string ("<a/>\0", 5), "trailing zero" },
        { "\xef\xbb\xbf<a/>", "byte order mark" },
    };

    for (const auto& [bytes, label] : refusedBytes)
        EXPECT_FALSE (admitsBytes (bytes)) << label;

    // Each text above differs from an admitted one by the fault alone.
    for (const auto& text : { base, declaration + "\r\n\r\n" + base + "\r\n", withValue ("&#1;&#1114111;&amp;&quot;&lt;&gt;'>") })
        EXPECT_TRUE (admits (text)) << text;

    // Well-formed sequences of two, three and four bytes must pass, so the byte-level refusals
    // above are not refusing non-ASCII as such.
    EXPECT_TRUE (admitsBytes ("<a b=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"/>"));
}

// Each limit is hit exactly (admitted and parsed) and then overshot by the smallest step
// (refused).
TEST (StateXmlReader, LimitsHoldAtTheirBoundaries)
{
    using R = StateXmlReader;

    // children (n) is n empty <c/> elements, so a root with maxElements - 1 of them holds exactly
    // maxElements elements.
    const auto children = [] (int count) { return juce::String::repeatedString (element ("c", 0), count); };

    // For the written sizes, each value is built from one character repeated to just under the
    // limit, then extended by the smallest addition. A '>' counts 4 bytes, U+00E9 counts 6 (hence
    // five x's), and the 5-byte &#10; is followed by &amp;, which also counts 5. The counted size
    // therefore follows the written form of each decoded character, not the input bytes.
    const struct
    {
        const char* name;
        juce::String atLimit, beyond;
    } cases[] = {
        { "elements", element ("r", 0, children (R::maxElements - 1)), element ("r", 0, children (R::maxElements)) },
        { "attributes", element ("r", R::maxAttributesPerElement), element ("r", R::maxAttributesPerElement + 1) },
        { "depth", nested (R::maxDepth), nested (R::maxDepth + 1) },
        { "name length", element (juce::String::repeatedString ("n", R::maxNameLength), 0),
                         element (juce::String::repeatedString ("n", R::maxNameLength + 1), 0) },
        { "text size", withTwoValues ((int) R::maxTextBytes - withTwoValues (0).length()),
                       withTwoValues ((int) R::maxTextBytes - withTwoValues (0).length() + 1) },
        // A value counts as many bytes as the writer gives it: 4 for '>', 6 for U+00E9, 5 for a line feed.
        { "written value size", withValue (juce::String::repeatedString (">", (int) R::maxWrittenValueBytes / 4)),
                                withValue (juce::String::repeatedString (">", (int) R::maxWrittenValueBytes / 4) + "x") },
        { "written size of non-ASCII", withValue (juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), (int) R::maxWrittenValueBytes / 6)),
                                       withValue (juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), (int) R::maxWrittenValueBytes / 6) + "xxxxx") },
        { "written size of references", withValue (juce::String::repeatedString ("&#10;", (int) R::maxWrittenValueBytes / 5)),
                                        withValue (juce::String::repeatedString ("&#10;", (int) R::maxWrittenValueBytes / 5) + "&amp;") },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (admits (c.atLimit)) << c.name;
        // The at-limit text must also survive parse, so both entry points enforce the same limits.
        EXPECT_NE (StateXmlReader::parse (c.atLimit.toRawUTF8(), c.atLimit.getNumBytesAsUTF8()), nullptr) << c.name;
        EXPECT_FALSE (admits (c.beyond)) << c.name;
    }
}
