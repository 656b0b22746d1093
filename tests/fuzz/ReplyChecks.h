#pragma once

// What the reply fuzz target and the corpus replay check for each reply text: the reader
// never nests deeper than the limit, what it admits JUCE's parser reads as the same value at
// the same depth (but for the numbers and characters JUCE misreads, see forJuce), and a
// parsed reply keeps its fields within their limits.
#include "AdManager.h"
#include "JsonReplyReader.h"

namespace replychecks
{
inline int treeDepth (const juce::var& value)
{
    int deepest = 0;

    if (const auto* elements = value.getArray())
    {
        for (const auto& element : *elements)
            deepest = juce::jmax (deepest, treeDepth (element));

        return deepest + 1;
    }

    if (auto* object = value.getDynamicObject())
    {
        for (const auto& property : object->getProperties())
            deepest = juce::jmax (deepest, treeDepth (property.value));

        return deepest + 1;
    }

    return 0;
}

// An admitted text as JUCE's parser reads it the same way: a pair of surrogate escapes as the
// character it stands for (JUCE reads each half alone), and every number with a fraction or an
// exponent as 0.5 (JUCE drops digits past the 18th and misreads exponents near or beyond a
// double's range; the reader's own values are checked by the unit tests).
inline juce::String forJuce (const juce::String& text)
{
    juce::MemoryOutputStream out;
    auto p = text.getCharPointer();
    juce::juce_wchar quote = 0;

    const auto hexAt = [&p] (int offset)
    {
        juce::juce_wchar value = 0;

        for (int i = 0; i < 4; ++i)
            value = (value << 4) | (juce::juce_wchar) juce::jmax (0, juce::CharacterFunctions::getHexDigitValue (p[offset + i]));

        return value;
    };

    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();

        if (quote != 0 && c == '\\')
        {
            // Admitted, so every escape is complete and every high half has its low one.
            if (*p == 'u' && hexAt (1) >= 0xd800 && hexAt (1) <= 0xdbff)
            {
                out.appendUTF8Char (0x10000 + ((hexAt (1) - 0xd800) << 10) + (hexAt (7) - 0xdc00));
                p += 11;
            }
            else
            {
                out.appendUTF8Char (c);
                out.appendUTF8Char (p.getAndAdvance());
            }
        }
        else if (quote != 0 || c == '"' || c == '\'')
        {
            quote = quote == 0 ? c : (c == quote ? 0 : quote);
            out.appendUTF8Char (c);
        }
        else if (c == '-' || (c >= '0' && c <= '9'))
        {
            juce::String number;
            number << juce::String::charToString (c);

            while (*p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-' || (*p >= '0' && *p <= '9'))
                number << juce::String::charToString (p.getAndAdvance());

            out << (number.containsAnyOf (".eE") ? juce::String ("0.5") : number);
        }
        else
        {
            out.appendUTF8Char (c);
        }
    }

    return out.toUTF8();
}

// The value with every double as 0.5, to match forJuce.
inline juce::var withDoublesAsHalf (const juce::var& value)
{
    if (value.isDouble())
        return 0.5;

    if (const auto* elements = value.getArray())
    {
        juce::Array<juce::var> copy;

        for (const auto& element : *elements)
            copy.add (withDoublesAsHalf (element));

        return copy;
    }

    if (auto* object = value.getDynamicObject())
    {
        auto* copy = new juce::DynamicObject();

        for (const auto& property : object->getProperties())
            copy->setProperty (property.name, withDoublesAsHalf (property.value));

        return juce::var (copy);
    }

    return value;
}

// The broken invariant, or null when the text passes.
inline const char* check (const juce::String& text)
{
    constexpr int limit = AdManager::maxNestingDepth;
    int deepest = 0;
    const auto parsed = JsonReplyReader::parse (text, limit, &deepest);

    if (deepest > limit + 1)
        return "the reader nested deeper than its limit";

    if (parsed.has_value())
    {
        if (deepest > limit || treeDepth (*parsed) > deepest)
            return "an admitted value is deeper than the depth the reader measured";

        // JUCE's parser only ever recurses as deep as the value it builds, which the reader
        // has just bounded.
        juce::var reference;

        if (juce::JSON::parse (forJuce (text), reference).failed())
            return "JUCE's parser refuses a text the reader admits";

        if (treeDepth (reference) > deepest)
            return "JUCE's parser nests deeper than the reader measured";

        if (juce::JSON::toString (reference, true) != juce::JSON::toString (withDoublesAsHalf (*parsed), true))
            return "JUCE's parser reads another value";
    }

    if (const auto reply = AdManager::parseReply (text))
    {
        if (! parsed.has_value() || text.getNumBytesAsUTF8() > AdManager::maxReplyBytes)
            return "a reply was read from a refused text";

        if (reply->adCopy.length() > AdManager::maxCopyLength || reply->adCopyHighlighted.length() > AdManager::maxCopyLength
            || reply->linkButtonText.length() > AdManager::maxButtonTextLength || reply->adPublicId.length() > AdManager::maxIdLength
            || reply->imageUrl.length() > AdManager::maxAddressLength || reply->linkUrl.length() > AdManager::maxAddressLength)
            return "a reply field is over its limit";
    }

    return nullptr;
}
} // namespace replychecks
