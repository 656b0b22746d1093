/*
 * Decodes PNG and JPEG bytes into a juce::Image under hard limits. decode checks the signature and
 * passes the data to decodePng or decodeJpeg. Each of those builds a reader struct on its stack,
 * lets readPng or readJpeg fill a tightly packed Pixels buffer through the library callbacks, and
 * then destroys the library state. Only on success is the buffer converted with toImage. A library
 * error, a warning on image data, a stop request or a broken limit ends in a longjmp or a false
 * return, and the result is a null image.
 */
#include "SafeImageDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <png.h>
#include <jpeglib.h>

// libpng and libjpeg report fatal errors through callbacks that longjmp back to the setjmp in
// readPng and readJpeg. Those two functions and every callback hold no object with a destructor
// while a library call is under way, so the jump skips nothing; everything that owns memory
// lives in the reader structs, which the calling functions own and clean up.

namespace
{
using StopCheck = SafeImageDecoder::StopCheck;

// Inputs above INT_MAX bytes are refused outright, which also keeps the cast to unsigned long in
// readJpeg lossless on every platform.
constexpr size_t maxInputBytes = (size_t) std::numeric_limits<int>::max();
// The largest chunk buffer libpng is allowed to allocate.
constexpr size_t maxPngChunkBytes = 256 * 1024;
// The feed size for each piece. Between pieces the loop checks for a stop request and notices when
// IEND has been reached.
constexpr size_t pngPieceBytes = 4096;
// The ceiling handed to libjpeg's memory manager, 64 MiB.
constexpr long maxJpegMemoryBytes = 64L * 1024 * 1024;

// An empty check means never stop. A check that throws counts as a stop, so no exception passes
// through the C library's frames.
bool stopRequested (const StopCheck* shouldStop) noexcept
{
    if (shouldStop == nullptr || ! *shouldStop)
        return false;

    try
    {
        return (*shouldStop)();
    }
    catch (...)
    {
        return true;
    }
}

bool withinLimits (juce::uint64 width, juce::uint64 height, const SafeImageDecoder::Limits& limits)
{
    // Zero sizes fail, and a negative limit counts as 0, which refuses every image. With the
    // default 1024 by 1024 limits, a 1024 by 1 image passes and a 1025 by 1 image fails.
    return width > 0 && height > 0 && width <= (juce::uint64) juce::jmax (0, limits.maxWidth)
           && height <= (juce::uint64) juce::jmax (0, limits.maxHeight);
}

// Decoded pixels: 8-bit RGBA (PNG) or RGB (JPEG) rows without padding.
struct Pixels
{
    std::vector<juce::uint8> bytes;
    // channels is 4 for PNG and 3 for JPEG; row y starts at byte y * width * channels.
    int width = 0, height = 0, channels = 0;
    bool hasAlpha = false;
};

juce::Image toImage (const Pixels& p)
{
    // The image is not cleared when made, because every pixel is written below.
    juce::Image image (p.hasAlpha ? juce::Image::ARGB : juce::Image::RGB, p.width, p.height, false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    // The writer follows the pixel format the bitmap data actually reports, since that format
    // decides the layout of the rows from getLinePointer.
    const bool argb = out.pixelFormat == juce::Image::ARGB;

    for (int y = 0; y < p.height; ++y)
    {
        const auto* src = p.bytes.data() + (size_t) y * (size_t) p.width * (size_t) p.channels;
        auto* dest = out.getLinePointer (y);

        for (int x = 0; x < p.width; ++x, src += p.channels, dest += out.pixelStride)
        {
            // JPEG pixels have no alpha, so they are written fully opaque.
            const juce::uint8 alpha = p.channels == 4 ? src[3] : 0xff;

            if (argb)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (dest);
                pixel->setARGB (alpha, src[0], src[1], src[2]);
                // ARGB images hold premultiplied colour, so a red at alpha 128 is stored with a
                // red value of about 128 rather than 255.
                pixel->premultiply();
            }
            else
            {
                reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0xff, src[0], src[1], src[2]);
            }
        }
    }

    return image;
}

//==============================================================================
// PNG goes through libpng's progressive reader, fed in small pieces: after the last row it
// inflates at most one row of further data (a warning here, made fatal), where the sequential
// reader would inflate whatever compressed data follows to its end.
struct PngReader
{
    const StopCheck* shouldStop = nullptr;
    SafeImageDecoder::Limits limits;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Set once the header has been accepted. From then on, libpng warnings are turned into errors.
    bool readingImageData = false;
    // Set by the end callback after IEND. readPng's loop stops on it, and success depends on it.
    bool finished = false;
    Pixels pixels;
};

PngReader& pngReader (png_structp png)
{
    // decodePng registers &r as the error pointer, and this cast recovers the reader from it.
    return *static_cast<PngReader*> (png_get_error_ptr (png));
}

void pngError (png_structp png, png_const_charp)
{
    // Ignores the message and jumps to the setjmp in readPng; a libpng error handler must not
    // return.
    png_longjmp (png, 1);
}

// Warnings about the image data (extra or truncated compressed data) refuse the file.
void pngWarning (png_structp png, png_const_charp message)
{
    // Warnings that come before the header is accepted are ignored.
    if (pngReader (png).readingImageData)
        png_error (png, message);
}

void pngInfo (png_structp png, png_infop info)
{
    // Runs once the header chunks are read. It refuses an oversize frame before any pixel memory
    // exists, then sets transforms so every row arrives as 8-bit RGBA. For example, a 2-bit
    // palette image with tRNS is expanded to RGB and gains alpha from tRNS, so no filler is added.
    auto& r = pngReader (png);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);

    if (! withinLimits (width, height, r.limits))
        png_error (png, "image too large");

    const bool hasTransparency = png_get_valid (png, info, PNG_INFO_tRNS) != 0;

    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb (png);

    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8 (png);

    if (hasTransparency)
        png_set_tRNS_to_alpha (png);

    if (bitDepth == 16)
        png_set_strip_16 (png);

    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);

    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling (png);
    // After this call the info reflects the transforms, so the row must be width * 4 bytes at
    // depth 8; any other layout is refused.
    png_read_update_info (png, info);

    const size_t stride = (size_t) width * 4;

    if (png_get_rowbytes (png, info) != stride || png_get_bit_depth (png, info) != 8)
        png_error (png, "unexpected row format");

    bool allocated = true;

    // bad_alloc only sets a flag inside the try. png_error is called after the catch, so the
    // longjmp never leaves a C++ handler.
    try
    {
        r.pixels.bytes.assign (stride * height, 0);
    }
    catch (...)
    {
        allocated = false;
    }

    if (! allocated)
        png_error (png, "out of memory");

    r.pixels.width = (int) width;
    r.pixels.height = (int) height;
    r.pixels.channels = 4;
    // Alpha is kept when the file has tRNS or an alpha colour type. Otherwise the 0xff filler is
    // dropped later by making an RGB image.
    r.pixels.hasAlpha = hasTransparency || (colourType & PNG_COLOR_MASK_ALPHA) != 0;
    r.readingImageData = true;
}

void pngRow (png_structp png, png_bytep newRow, png_uint_32 rowNumber, int)
{
    // Called for every row of every interlace pass. combine_row merges each pass into the stored
    // row, so Adam7 images build up in place; a null newRow means there is nothing new for that
    // row.
    auto& r = pngReader (png);

    if (stopRequested (r.shouldStop))
        png_error (png, "stopped");

    if (newRow != nullptr && rowNumber < (png_uint_32) r.pixels.height)
        png_progressive_combine_row (png, r.pixels.bytes.data() + (size_t) rowNumber * (size_t) r.pixels.width * 4, newRow);
}

void pngEnd (png_structp png, png_infop)
{
    // Reached only after IEND, and marks the decode as complete.
    pngReader (png).finished = true;
}

bool readPng (PngReader& r, const juce::uint8* data, size_t size)
{
    // Any png_error raised by the calls below lands here and returns false.
    if (setjmp (png_jmpbuf (r.png)) != 0)
        return false;

    // libpng's own limits mirror ours. jmax(1, ...) stops a negative limit from wrapping to a huge
    // unsigned bound.
    png_set_user_limits (r.png, (png_uint_32) juce::jmax (1, r.limits.maxWidth), (png_uint_32) juce::jmax (1, r.limits.maxHeight));
    // libpng caches at most 16 ancillary chunks.
    png_set_chunk_cache_max (r.png, 16);
    png_set_chunk_malloc_max (r.png, maxPngChunkBytes);
    // Benign errors are treated as real errors.
    png_set_benign_errors (r.png, 0);

    // Only IHDR, PLTE, tRNS, IDAT and IEND are read; every other chunk is skipped unparsed.
    png_set_keep_unknown_chunks (r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // Registers the callbacks with &r as their progressive pointer.
    png_set_progressive_read_fn (r.png, &r, pngInfo, pngRow, pngEnd);

    // A 10000-byte file is fed as pieces of 4096, 4096 and 1808 bytes. Once pngEnd has fired, the
    // rest of the data is never fed.
    for (size_t position = 0; position < size && ! r.finished; position += pngPieceBytes)
    {
        if (stopRequested (r.shouldStop))
            return false;

        png_process_data (r.png, r.info, const_cast<png_bytep> (data + position), juce::jmin (pngPieceBytes, size - position));
    }

    // Data that ends before IEND is refused, complete rows or not.
    return r.finished;
}

// Owns all libpng state. On every path, whether success, a false return or a jump, it destroys the
// read structs before converting the pixels.
juce::Image decodePng (const juce::uint8* data, size_t size, const SafeImageDecoder::Limits& limits, const StopCheck* shouldStop)
{
    PngReader r;
    r.shouldStop = shouldStop;
    r.limits = limits;
    r.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, &r, pngError, pngWarning);

    // If the read struct cannot be created, the result is a null image.
    if (r.png == nullptr)
        return {};

    r.info = png_create_info_struct (r.png);
    bool ok = false;

    try
    {
        // A missing info struct skips reading, and the destroy call below still runs.
        ok = r.info != nullptr && readPng (r, data, size);
    }
    catch (...)
    {
        ok = false;
    }

    // The info pointer is passed only when the info struct was created.
    png_destroy_read_struct (&r.png, r.info != nullptr ? &r.info : nullptr, nullptr);
    return ok ? toImage (r.pixels) : juce::Image();
}

//==============================================================================
struct JpegReader
{
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    jpeg_progress_mgr progress {};
    // The target of every libjpeg error exit, set by the setjmp in readJpeg.
    std::jmp_buf jump;
    const StopCheck* shouldStop = nullptr;
    SafeImageDecoder::Limits limits;
    Pixels pixels;
};

JpegReader& jpegReader (j_common_ptr common)
{
    // decodeJpeg sets client_data to &r, and this cast recovers the reader from it.
    return *static_cast<JpegReader*> (common->client_data);
}

void jpegErrorExit (j_common_ptr common)
{
    // Replaces libjpeg's default error exit, which would end the process.
    std::longjmp (jpegReader (common).jump, 1);
}

// Warnings (corrupt data, a premature end) are fatal; trace messages are ignored.
void jpegEmitMessage (j_common_ptr common, int level)
{
    // Level -1 is a warning, and it is treated as fatal. Levels 0 and above are trace messages.
    if (level < 0)
        jpegErrorExit (common);
}

// Messages are never printed.
void jpegOutputMessage (j_common_ptr) {}

// Called between input steps (each iMCU row of each scan) and output rows.
void jpegProgress (j_common_ptr common)
{
    auto& r = jpegReader (common);
    // input_scan_number counts the scans read so far. With the default limit of 100, a progressive
    // file that reaches scan 101, or any stop request, jumps out.
    const auto scans = reinterpret_cast<j_decompress_ptr> (common)->input_scan_number;

    if (scans > r.limits.maxJpegScans || stopRequested (r.shouldStop))
        jpegErrorExit (common);
}

bool readJpeg (JpegReader& r, const juce::uint8* data, size_t size)
{
    // Every libjpeg error raised below returns false here, and decodeJpeg then destroys the
    // decompressor.
    if (setjmp (r.jump) != 0)
        return false;

    jpeg_create_decompress (&r.info);
    // Set straight after creation, so every later allocation counts against the 64 MiB cap.
    r.info.mem->max_memory_to_use = maxJpegMemoryBytes;
    r.progress.progress_monitor = jpegProgress;
    r.info.progress = &r.progress;
    // Reads straight from the caller's buffer. The cast is lossless because decode refuses sizes
    // above INT_MAX.
    jpeg_mem_src (&r.info, data, (unsigned long) size);

    // Reads up to the first scan; a second frame header is an error inside libjpeg.
    if (jpeg_read_header (&r.info, TRUE) != JPEG_HEADER_OK)
        return false;

    const auto width = r.info.image_width, height = r.info.image_height;

    // Only one-component or three-component images continue; four-component data such as CMYK is
    // refused.
    if (! withinLimits (width, height, r.limits) || (r.info.num_components != 1 && r.info.num_components != 3))
        return false;

    // Asks for RGB output, so grayscale input is expanded to three channels too.
    r.info.out_color_space = JCS_RGB;
    jpeg_start_decompress (&r.info);

    // No scaling is requested, so the output must match the header exactly; anything else is
    // refused before any pixel memory is allocated.
    if (r.info.output_width != width || r.info.output_height != height || r.info.output_components != 3)
        return false;

    const size_t stride = (size_t) width * 3;
    r.pixels.width = (int) width;
    r.pixels.height = (int) height;
    r.pixels.channels = 3;
    // A bad_alloc thrown here is caught by the try in decodeJpeg, not turned into a library error.
    r.pixels.bytes.assign (stride * height, 0);

    // output_scanline advances with each read, so each row lands at byte y * width * 3.
    while (r.info.output_scanline < height)
    {
        JSAMPROW row = r.pixels.bytes.data() + stride * r.info.output_scanline;

        // A short read ends the decode.
        if (jpeg_read_scanlines (&r.info, &row, 1) != 1)
            return false;
    }

    return true;
}

// The handlers are set before readJpeg creates the decompressor. The reader must stay in place,
// because libjpeg keeps pointers into it.
juce::Image decodeJpeg (const juce::uint8* data, size_t size, const SafeImageDecoder::Limits& limits, const StopCheck* shouldStop)
{
    JpegReader r;
    r.shouldStop = shouldStop;
    r.limits = limits;
    r.info.err = jpeg_std_error (&r.errors);
    r.errors.error_exit = jpegErrorExit;
    r.errors.emit_message = jpegEmitMessage;
    r.errors.output_message = jpegOutputMessage;
    r.info.client_data = &r;
    bool ok = false;

    try
    {
        ok = readJpeg (r, data, size);
    }
    catch (...)
    {
        ok = false;
    }

    // Runs on every path, including after a jump.
    jpeg_destroy_decompress (&r.info);
    return ok ? toImage (r.pixels) : juce::Image();
}
} // namespace

//==============================================================================
bool SafeImageDecoder::isPng (const void* data, size_t size) noexcept
{
    // The eight-byte PNG file signature.
    static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    return data != nullptr && size >= sizeof (signature) && std::memcmp (data, signature, sizeof (signature)) == 0;
}

bool SafeImageDecoder::isJpeg (const void* data, size_t size) noexcept
{
    const auto* d = static_cast<const juce::uint8*> (data);
    // JPEG data starts with the SOI marker FF D8, followed by the FF that begins the next marker.
    return d != nullptr && size >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff;
}

juce::Image SafeImageDecoder::decode (const void* data, size_t size, const Limits& limits, const StopCheck& shouldStop)
{
    if (size > maxInputBytes)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);

    // Exceptions that escape the decoders, such as one from the allocation in toImage, end in a
    // null image.
    try
    {
        if (isPng (data, size))
            return decodePng (bytes, size, limits, &shouldStop);

        if (isJpeg (data, size))
            return decodeJpeg (bytes, size, limits, &shouldStop);
    }
    catch (...)
    {
    }

    // Reached when neither signature matched or when a decoder threw.
    return {};
}
