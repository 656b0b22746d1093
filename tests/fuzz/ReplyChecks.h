#pragma once

// What the reply fuzz target and the corpus replay check for each reply text: the reader
// never nests deeper than the limit, what it admits JUCE's parser reads as the same value at
// the same depth, and a parsed reply keeps its fields within their limits.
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

        if (juce::JSON::parse (text, reference).failed())
            return "JUCE's parser refuses a text the reader admits";

        if (treeDepth (reference) > deepest)
            return "JUCE's parser nests deeper than the reader measured";

        if (juce::JSON::toString (reference, true) != juce::JSON::toString (*parsed, true))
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
