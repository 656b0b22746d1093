// Advertisement image decoding: the pixels of valid files, the size limit on the frame itself,
// the bounds on inflated data and JPEG scans, the stop check, and the image corpus of the fuzzer.
#include <gtest/gtest.h>

#include "AsyncImageFetcher.h"
#include "SafeImageDecoder.h"
#include "TestEnvironment.h"
#include "TestImages.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
juce::Image decode (const juce::MemoryBlock& data, const SafeImageDecoder::Limits& limits = {},
                    const SafeImageDecoder::StopCheck& shouldStop = {})
{
    return SafeImageDecoder::decode (data.getData(), data.getSize(), limits, shouldStop);
}

// 64 x 32 in four flat quadrants of 32 x 16; the last one half transparent when asked.
juce::Image quadrants (bool withAlpha)
{
    juce::Image image (withAlpha ? juce::Image::ARGB : juce::Image::RGB, 64, 32, true);
    juce::Graphics g (image);
    g.setColour (juce::Colour (255, 0, 0));
    g.fillRect (0, 0, 32, 16);
    g.setColour (juce::Colour (0, 255, 0));
    g.fillRect (32, 0, 32, 16);
    g.setColour (juce::Colour (0, 0, 255));
    g.fillRect (0, 16, 32, 16);
    g.setColour (juce::Colour ((juce::uint8) 255, (juce::uint8) 255, (juce::uint8) 0, (juce::uint8) (withAlpha ? 128 : 255)));
    g.fillRect (32, 16, 32, 16);
    return image;
}

// A picture without flat areas, so that both encoders write full-size data.
juce::Image noise (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Random random (7);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));

    return image;
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    for (auto v : values)
    {
        const auto b = (juce::uint8) v;
        block.append (&b, 1);
    }

    return block;
}

// Uncompressed rows of a greyscale 8-bit PNG, all zero (filter byte included).
juce::MemoryBlock zeroRows (int width, int height)
{
    juce::MemoryBlock raw ((size_t) (width + 1) * (size_t) height, true);
    return raw;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

const juce::MemoryBlock& slowProgressiveJpeg()
{
    // 1024 x 1024 in 47,506 scans: seconds of work for a decoder without a scan cap.
    static const auto data = testimages::manyScanJpeg (1024, 1024, 47506);
    return data;
}

SafeImageDecoder::Limits withoutScanCap()
{
    SafeImageDecoder::Limits limits;
    limits.maxJpegScans = 1 << 30;
    return limits;
}
} // namespace

TEST (SafeImageDecoder, ValidFilesKeepTheirPixels)
{
    juce::PNGImageFormat pngFormat;
    juce::JPEGImageFormat jpegFormat;
    jpegFormat.setQuality (0.95f);

    // A 2-bit palette of red, green, blue and white; red opaque, green half, blue clear.
    const auto palette = testimages::pngChunk ("PLTE", bytes ({ 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 }));
    const auto transparency = testimages::pngChunk ("tRNS", bytes ({ 255, 128, 0 }));
    juce::MemoryBlock paletteChunks (palette);
    paletteChunks.append (transparency.getData(), transparency.getSize());
    const auto paletteRows = bytes ({ 0, 0b00011011, 0, 0b11100100 }); // 4 x 2: indices 0 1 2 3, 3 2 1 0

    // 5 x 5 16-bit grey 0x4080 in Adam7's seven passes, each a smaller picture of its own.
    juce::MemoryBlock interlacedRows;
    const int adam7[7][4] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 }, { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };

    for (const auto& pass : adam7)
    {
        const int columns = (5 - pass[0] + pass[2] - 1) / pass[2], rows = (5 - pass[1] + pass[3] - 1) / pass[3];

        for (int row = 0; row < rows && columns > 0; ++row)
        {
            interlacedRows.append (bytes ({ 0 }).getData(), 1);

            for (int x = 0; x < columns; ++x)
                interlacedRows.append (bytes ({ 0x40, 0x80 }).getData(), 2);
        }
    }

    const juce::Colour red (255, 0, 0), green (0, 255, 0), blue (0, 0, 255), yellow (255, 255, 0);
    const auto halfYellow = juce::Colour ((juce::uint8) 255, (juce::uint8) 255, (juce::uint8) 0, (juce::uint8) 128);
    const auto halfGreen = juce::Colour ((juce::uint8) 0, (juce::uint8) 255, (juce::uint8) 0, (juce::uint8) 128);

    // JUCE keeps pixels premultiplied, so half-transparent colours come back within a few steps.
    struct Point { int x, y; juce::Colour colour; };
    struct Case { const char* name; juce::MemoryBlock data; int width; int height; int tolerance; std::vector<Point> points; };
    const Case cases[] = {
        { "PNG, RGB", testimages::encode (pngFormat, quadrants (false)), 64, 32, 0,
          { { 16, 8, red }, { 48, 8, green }, { 16, 24, blue }, { 48, 24, yellow } } },
        { "PNG, alpha", testimages::encode (pngFormat, quadrants (true)), 64, 32, 4,
          { { 16, 8, red }, { 48, 8, green }, { 16, 24, blue }, { 48, 24, halfYellow } } },
        { "PNG, 2-bit palette with transparency", testimages::png (4, 2, 2, 3, false, testimages::zlibCompress (paletteRows), paletteChunks), 4, 2, 4,
          { { 0, 0, red }, { 1, 0, halfGreen }, { 2, 0, juce::Colours::transparentBlack }, { 3, 0, juce::Colours::white }, { 0, 1, juce::Colours::white }, { 3, 1, red } } },
        { "PNG, 16-bit grey, interlaced", testimages::png (5, 5, 16, 0, true, testimages::zlibCompress (interlacedRows)), 5, 5, 0,
          { { 0, 0, juce::Colour (0x40, 0x40, 0x40) }, { 4, 4, juce::Colour (0x40, 0x40, 0x40) }, { 2, 3, juce::Colour (0x40, 0x40, 0x40) } } },
        { "JPEG, baseline", testimages::encode (jpegFormat, quadrants (false)), 64, 32, 12,
          { { 16, 8, red }, { 48, 8, green }, { 16, 24, blue }, { 48, 24, yellow } } },
        { "JPEG, progressive", testimages::manyScanJpeg (64, 48, 10), 64, 48, 0,
          { { 0, 0, juce::Colour (128, 128, 128) }, { 63, 47, juce::Colour (128, 128, 128) } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = decode (c.data);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);

        for (const auto& p : c.points)
            EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), p.colour, c.tolerance))
                << p.x << "," << p.y << ": " << image.getPixelAt (p.x, p.y).toString() << " for " << p.colour.toString();
    }
}

TEST (SafeImageDecoder, TheSizeLimitAppliesToTheFrameItself)
{
    const auto greyPng = [] (int w, int h) { return testimages::png (w, h, 8, 0, false, testimages::zlibCompress (zeroRows (w, h))); };
    const auto gif = bytes ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, ';' });

    SafeImageDecoder::Limits small;
    small.maxWidth = 16;
    small.maxHeight = 8;

    struct Case { const char* name; juce::MemoryBlock data; SafeImageDecoder::Limits limits; bool decodes; };
    const Case cases[] = {
        { "PNG at the limit", greyPng (1024, 1024), {}, true },
        { "PNG one column over", greyPng (1025, 1), {}, false },
        { "PNG one row over", greyPng (1, 1025), {}, false },
        { "PNG at smaller limits", greyPng (16, 8), small, true },
        { "PNG over smaller limits", greyPng (17, 8), small, false },
        { "PNG of zero width", greyPng (0, 8), {}, false },
        { "JPEG at the limit", testimages::manyScanJpeg (1024, 1024, 2), {}, true },
        { "JPEG eight columns over", testimages::manyScanJpeg (1032, 8, 2), {}, false },
        { "JPEG over smaller limits", testimages::manyScanJpeg (16, 16, 2), small, false },
        { "GIF, even a valid 1 x 1 one", gif, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (decode (c.data, c.limits).isValid(), c.decodes);
    }

    // Files whose frames differ from what their headers say (the frame, not the header, counts).
    for (const auto* name : { "gif_frame_65535x65535.gif", "gif_frame_4000x4000.gif", "jpeg_2sof_65535x65535.jpg" })
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock data;
        ASSERT_TRUE (testenv::sourceFile ("fuzz/image_corpus").getChildFile (name).loadFileAsData (data));
        EXPECT_FALSE (AsyncImageFetcher::decodeWithinLimits (data, {}).isValid());
    }
}

TEST (SafeImageDecoder, DataInflatingPastTheRowsIsRefusedUnread)
{
    // 1 GiB of zeros in about 1 MB of IDAT chunks of 1 KiB each, behind headers of at most 1024 x 1024.
    const auto gigabyte = testimages::zlibOfZeros (juce::uint64 (1) << 30);
    ASSERT_GT (gigabyte.getSize() / 1024, 900u);

    for (const auto size : { 16, 1024 })
    {
        SCOPED_TRACE (size);
        const auto bomb = testimages::png (size, size, 8, 0, false, gigabyte, {}, 1024);
        int checks = 0;
        EXPECT_FALSE (decode (bomb, {}, [&] { ++checks; return false; }).isValid());

        // One check per row and per read: reading the whole file would take three reads per chunk.
        EXPECT_LT (checks, size + 100);

        // The same rows with a stream that ends with them decode.
        EXPECT_TRUE (decode (testimages::png (size, size, 8, 0, false, testimages::zlibCompress (zeroRows (size, size))), {}).isValid());
    }
}

TEST (SafeImageDecoder, JpegScansAreCapped)
{
    SafeImageDecoder::Limits limits;
    limits.maxJpegScans = 100;
    EXPECT_TRUE (decode (testimages::manyScanJpeg (64, 64, 100), limits).isValid());
    EXPECT_FALSE (decode (testimages::manyScanJpeg (64, 64, 101), limits).isValid());

    // A 1024 x 1024 file of 47,506 scans stops after the first hundred: the checks come once per
    // row of blocks of each scan read (128 here) and once per scan header.
    int checks = 0;
    EXPECT_FALSE (decode (slowProgressiveJpeg(), {}, [&] { ++checks; return false; }).isValid());
    EXPECT_LT (checks, 110 * 129);
}

TEST (SafeImageDecoder, AStopRequestEndsTheDecodeAtTheNextCheck)
{
    juce::PNGImageFormat pngFormat;
    juce::JPEGImageFormat jpegFormat;
    const auto picture = noise (1024, 1024);

    struct Case { const char* name; juce::MemoryBlock data; SafeImageDecoder::Limits limits; bool decodesWhole; };
    const Case cases[] = {
        { "PNG", testimages::encode (pngFormat, picture), {}, true },
        { "baseline JPEG", testimages::encode (jpegFormat, picture), {}, true },
        { "progressive JPEG of 47,506 scans, no scan cap", slowProgressiveJpeg(), withoutScanCap(), false },
    };

    // The request comes while the 50th check runs, well inside the decode.
    constexpr int stopAtCheck = 50;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.decodesWhole)
        {
            ASSERT_TRUE (decode (c.data, c.limits).isValid());
        }

        juce::WaitableEvent reached, stopAsked, finished;
        std::atomic<bool> stop { false };
        std::atomic<int> checks { 0 }, checksAfterStop { 0 };
        juce::Image result;

        std::thread decoder ([&]
        {
            result = decode (c.data, c.limits, [&]
            {
                if (stop.load())
                {
                    ++checksAfterStop;
                    return true;
                }

                if (++checks == stopAtCheck)
                {
                    reached.signal();
                    stopAsked.wait (10000);
                }

                return stop.load();
            });
            finished.signal();
        });

        const bool wasReached = reached.wait (10000);
        stop = true;
        stopAsked.signal();
        const bool ended = finished.wait (10000);
        decoder.join();

        ASSERT_TRUE (wasReached);
        EXPECT_TRUE (ended);
        EXPECT_FALSE (result.isValid());
        EXPECT_EQ (checks.load(), stopAtCheck);
        EXPECT_EQ (checksAfterStop.load(), 0); // the check that saw the request was the last
    }
}

TEST (ImageCorpus, EveryFileEndsAsANullImageUnlessValid)
{
    const auto folder = testenv::sourceFile ("fuzz/image_corpus");
    const auto files = folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_GT (files.size(), 20) << folder.getFullPathName();

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));

        const auto image = AsyncImageFetcher::decodeWithinLimits (data, {});
        EXPECT_EQ (image.isValid(), file.getFileName().startsWith ("valid_"));
    }
}
