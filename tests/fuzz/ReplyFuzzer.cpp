// libFuzzer entry: reads each input as an advertisement reply and checks the reader's depth
// bound and its agreement with JUCE's parser (ReplyChecks.h).
#include "ReplyChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // As the web fetcher hands it on: valid UTF-8 only, within the body limit.
    if (size > AdManager::maxReplyBytes || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return 0;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    if (const auto* broken = replychecks::check (text))
    {
        std::fprintf (stderr, "reply invariant broken: %s\n", broken);
        std::abort();
    }

    return 0;
}
