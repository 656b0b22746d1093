#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "HttpRequest.h"

#include <functional>
#include <memory>
#include <optional>

// Downloads one image on its own thread and posts it (or a null image on any failure) to the
// message thread. The body is read up to a size limit and the pixel size is read from the file
// header before decoding; an abandoned download posts nothing.
class AsyncImageFetcher : public juce::Thread
{
public:
    struct Limits
    {
        int timeoutMilliseconds = 10000;
        size_t maxBodyBytes = 2 * 1024 * 1024;
        int maxWidth = 1024;
        int maxHeight = 1024;
    };

    AsyncImageFetcher (const juce::URL& url, std::function<void (juce::Image)> onImage);
    AsyncImageFetcher (const juce::URL& url, std::function<void (juce::Image)> onImage, Limits limits);
    ~AsyncImageFetcher() override;

    void run() override;

    void abortRequest();
    void abortAndWait();

    // Width and height from a PNG, GIF or JPEG header; nothing for other data.
    static std::optional<juce::Point<int>> readImageSize (const void* data, size_t size);

    // Decodes image file data within the limits; a null image otherwise.
    static juce::Image decodeWithinLimits (const juce::MemoryBlock& data, const Limits& limits);

private:
    juce::Image download();

    HttpRequest request;
    juce::URL url;
    std::function<void (juce::Image)> onImage;
    Limits limits;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncImageFetcher)
};
