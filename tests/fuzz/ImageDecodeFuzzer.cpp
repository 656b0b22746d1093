// libFuzzer entry: decodes each input as a downloaded advertisement image, once whole and once
// with a stop request after a number of checks taken from the input, and checks that every
// result is a null image or one within the size limits, and that a stopped decode is null.
#include "AsyncImageFetcher.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "image invariant broken: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const AsyncImageFetcher::Limits limits;

    if (size > limits.maxBodyBytes)
        return 0;

    const juce::MemoryBlock block (data, size);
    const auto image = AsyncImageFetcher::decodeWithinLimits (block, limits);
    require (! image.isValid() || (image.getWidth() <= limits.maxWidth && image.getHeight() <= limits.maxHeight),
             "decoded image over the size limits");

    if (size > 0)
    {
        const int stopAfter = data[size - 1] % 64;
        int checks = 0;
        bool stopped = false;
        const auto partial = AsyncImageFetcher::decodeWithinLimits (block, limits, [&]
        {
            stopped = ++checks > stopAfter;
            return stopped;
        });
        require (! (stopped && partial.isValid()), "a stopped decode gave an image");
    }

    return 0;
}
