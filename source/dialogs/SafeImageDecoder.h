#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <functional>

// Decodes PNG and JPEG data with libpng and libjpeg directly, under error handlers that jump out
// of the library, so malformed data ends as a null image. The size limit applies to the frame
// libpng or libjpeg reads, before any pixel memory is allocated; the work per image is bounded
// (rows within the limit, no data past them, a cap on JPEG scans) and a stop check is asked
// between rows, input reads and JPEG steps. Other formats, GIF included, are refused.
class SafeImageDecoder
{
public:
    struct Limits
    {
        int maxWidth = 1024;
        int maxHeight = 1024;
        int maxJpegScans = 100;
    };

    // Asked often while decoding; true ends the decode with a null image. May be empty.
    using StopCheck = std::function<bool()>;

    static juce::Image decode (const void* data, size_t size, const Limits& limits, const StopCheck& shouldStop = {});

    static bool isPng (const void* data, size_t size) noexcept;
    static bool isJpeg (const void* data, size_t size) noexcept;
};
