/*
 * Downloads and decodes one image on a worker thread. Before decoding, readImageSize reads the
 * width and height from the file header, so an image that is too large is refused without being
 * decoded. download() fetches the body, and decodeWithinLimits checks the size and then hands the
 * data to SafeImageDecoder. run() posts the result, or a null image, unless the fetch was aborted.
 */
#include "AsyncImageFetcher.h"

namespace
{
int bigEndian16 (const juce::uint8* p) { return (p[0] << 8) | p[1]; }
int littleEndian16 (const juce::uint8* p) { return p[0] | (p[1] << 8); }

juce::int64 bigEndian32 (const juce::uint8* p)
{
    // Widened to int64 so a top byte of 0x80 or more cannot overflow int; the bytes 00 00 01 00
    // give 256.
    return ((juce::int64) p[0] << 24) | ((juce::int64) p[1] << 16) | ((juce::int64) p[2] << 8) | p[3];
}

std::optional<juce::Point<int>> clampToInt (juce::int64 w, juce::int64 h)
{
    // Zero, negative or over-int sizes give no result, so a PNG header width of 0 or 0x80000000 is
    // refused.
    if (w <= 0 || h <= 0 || w > 0x7fffffff || h > 0x7fffffff)
        return std::nullopt;

    return juce::Point<int> ((int) w, (int) h);
}

std::optional<juce::Point<int>> jpegSize (const juce::uint8* d, size_t size)
{
    // Starts past the first two-byte marker, which readImageSize has already checked.
    size_t pos = 2;

    while (pos + 4 <= size)
    {
        if (d[pos] != 0xff)
            return std::nullopt;

        const auto marker = d[pos + 1];

        if (marker == 0xff)
        {
            ++pos; // fill byte
            continue;
        }

        // These markers carry no length field, so only the two marker bytes are skipped.
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
        {
            pos += 2;
            continue;
        }

        if (marker == 0xd9 || marker == 0xda)
            return std::nullopt; // image data before any frame header

        // The length counts its own two bytes but not the marker. A length of 16 at pos moves pos
        // on by 18.
        const auto length = (size_t) bigEndian16 (d + pos + 2);

        if (length < 2)
            return std::nullopt;

        const bool isFrameHeader = marker >= 0xc0 && marker <= 0xcf
                                   && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;

        if (isFrameHeader)
        {
            // The height is at pos+5 and the width at pos+7, so both must lie inside the declared
            // segment and the data.
            if (pos + 9 > size || length < 7)
                return std::nullopt;

            return clampToInt (bigEndian16 (d + pos + 7), bigEndian16 (d + pos + 5));
        }

        pos += 2 + length;
    }

    return std::nullopt;
}
} // namespace

AsyncImageFetcher::AsyncImageFetcher (const juce::URL& u, std::function<void (juce::Image)> callback)
    : AsyncImageFetcher (u, std::move (callback), Limits())
{
}

AsyncImageFetcher::AsyncImageFetcher (const juce::URL& u, std::function<void (juce::Image)> callback, Limits l)
    : juce::Thread ("Async Image Fetcher Thread"), url (u), onImage (std::move (callback)), limits (l)
{
}

AsyncImageFetcher::~AsyncImageFetcher()
{
    abortAndWait();
}

void AsyncImageFetcher::abortRequest()
{
    signalThreadShouldExit();
    // The flag is set before the request is aborted, so the checks in download() and run() see it
    // when perform returns.
    request.abort();
}

void AsyncImageFetcher::abortAndWait()
{
    abortRequest();
    // A timeout of -1 waits with no time limit; the destructor relies on this so the thread has
    // stopped before members are destroyed.
    waitForThreadToExit (-1);
}

std::optional<juce::Point<int>> AsyncImageFetcher::readImageSize (const void* data, size_t size)
{
    const auto* d = static_cast<const juce::uint8*> (data);

    static const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

    // The width is read at offset 16 and the height at offset 20, so 24 bytes are needed. The
    // first chunk must be IHDR.
    if (size >= 24 && std::memcmp (d, pngSignature, 8) == 0)
    {
        if (std::memcmp (d + 12, "IHDR", 4) != 0)
            return std::nullopt;

        return clampToInt (bigEndian32 (d + 16), bigEndian32 (d + 20));
    }

    if (size >= 10 && (std::memcmp (d, "GIF87a", 6) == 0 || std::memcmp (d, "GIF89a", 6) == 0))
        return clampToInt (littleEndian16 (d + 6), littleEndian16 (d + 8));

    if (size >= 4 && d[0] == 0xff && d[1] == 0xd8)
        return jpegSize (d, size);

    return std::nullopt;
}

juce::Image AsyncImageFetcher::decodeWithinLimits (const juce::MemoryBlock& data, const Limits& l,
                                                   const SafeImageDecoder::StopCheck& shouldStop)
{
    if (data.getSize() < 5 || data.getSize() > l.maxBodyBytes)
        return {};

    const auto dimensions = readImageSize (data.getData(), data.getSize());

    // With the default 1024 by 1024 limit, a 2000 by 500 header is refused before any pixels are
    // allocated.
    if (! dimensions.has_value() || dimensions->x > l.maxWidth || dimensions->y > l.maxHeight)
        return {};

    SafeImageDecoder::Limits decoderLimits;
    decoderLimits.maxWidth = l.maxWidth;
    decoderLimits.maxHeight = l.maxHeight;
    decoderLimits.maxJpegScans = l.maxJpegScans;
    return SafeImageDecoder::decode (data.getData(), data.getSize(), decoderLimits, shouldStop);
}

juce::Image AsyncImageFetcher::download()
{
    // An empty address returns a null image without a request. run() still posts it unless the
    // thread was told to exit.
    if (url.toString (false).isEmpty() || threadShouldExit())
        return {};

    const auto response = request.perform (url, false, limits.timeoutMilliseconds, limits.maxBodyBytes);

    if (threadShouldExit() || ! response.complete || response.statusCode != 200)
        return {};

    // Set only after a complete 200 reply, just before the decode starts.
    bodyReceived = true;
    // The decoder polls this check, so abortRequest also stops a long decode.
    return decodeWithinLimits (response.body, limits, [this] { return threadShouldExit(); });
}

void AsyncImageFetcher::run()
{
    juce::Image image;

    try
    {
        image = download();
    }
    catch (const std::exception&)
    {
        image = {};
    }

    if (threadShouldExit() || onImage == nullptr)
        return;

    // The callback is copied into the posted call, so it stays valid even if the fetcher is
    // destroyed first.
    juce::MessageManager::callAsync ([callback = onImage, image]
    {
        callback (image);
    });
}
