#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include "HttpRequest.h"

#include <functional>
#include <memory>
#include <optional>

#include "SafeImageDecoder.h"

// Downloads one image on its own thread and posts it (or a null image on any failure) to the
// message thread. The body is read up to a size limit and decoded by SafeImageDecoder within the
// pixel limits; an abandoned download or decode ends at once and posts nothing.
class AsyncImageFetcher : public juce::Thread
{
public:
    struct Limits
    {
        int timeoutMilliseconds = 10000;
        size_t maxBodyBytes = 2 * 1024 * 1024;
        int maxWidth = 1024;
        int maxHeight = 1024;
        int maxJpegScans = SafeImageDecoder::Limits().maxJpegScans;
    };

    AsyncImageFetcher (const juce::URL& url, std::function<void (juce::Image)> onImage);
    AsyncImageFetcher (const juce::URL& url, std::function<void (juce::Image)> onImage, Limits limits);
    ~AsyncImageFetcher() override;

    void run() override;

    void abortRequest();
    void abortAndWait();

    // Width and height from a PNG, GIF or JPEG header; nothing for other data.
    static std::optional<juce::Point<int>> readImageSize (const void* data, size_t size);

    // Decodes PNG or JPEG file data within the limits; a null image otherwise, or when
    // shouldStop returns true during the decode.
    static juce::Image decodeWithinLimits (const juce::MemoryBlock& data, const Limits& limits,
                                           const SafeImageDecoder::StopCheck& shouldStop = {});

    // True once the whole body has arrived and its decoding has begun.
    bool hasReceivedBody() const noexcept { return bodyReceived.load(); }

private:
    juce::Image download();

    HttpRequest request;
    juce::URL url;
    std::function<void (juce::Image)> onImage;
    Limits limits;
    std::atomic<bool> bodyReceived { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncImageFetcher)
};
