/*
 * Builds small image files byte by byte for decoder tests. A BitWriter packs the entropy-coded
 * bits of a JPEG, and pngChunk frames PNG data with its length and a zlib CRC. png uses it for the
 * header, extra, data and end chunks. zlibOfZeros makes a stream that inflates to a very large
 * size by repeating one compressed block and writing the matching Adler-32 trailer. encode runs a
 * JUCE format's writer into memory.
 */
#include "TestImages.h"

#include <vector>
#include <zlib.h>

namespace testimages
{
namespace
{
// Built in streams, which grow geometrically: appending to a MemoryBlock reallocates each time.
using Stream = juce::MemoryOutputStream;

void appendBigEndian32 (Stream& out, juce::uint32 value)
{
    // The cast to int keeps the same 32 bits, so lengths and CRCs of 2^31 or more are written
    // unchanged.
    out.writeIntBigEndian ((int) value);
}

void appendBytes (Stream& out, std::initializer_list<int> bytes)
{
    for (auto b : bytes)
        out.writeByte ((char) b);
}

// Writes bits most significant first; the last byte is padded with ones, and 0xff bytes are
// followed by a stuffed zero as JPEG entropy data requires.
struct BitWriter
{
    void write (juce::uint32 value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
        {
            // Bit i of value is shifted in, from high to low: write (5, 3) appends 1, 0, 1.
            current = (juce::uint8) (((juce::uint32) current << 1) | ((value >> i) & 1));

            if (++filled == 8)
                flushByte();
        }
    }

    void finish()
    {
        // With 3 bits filled, five ones are added; a byte that comes out as 0xff then gets its
        // stuffed zero through flushByte.
        while (filled != 0)
            write (1, 1);
    }

    void flushByte()
    {
        appendBytes (bytes, { current });

        if (current == 0xff)
            appendBytes (bytes, { 0 });

        current = 0;
        filled = 0;
    }

    Stream bytes;
    juce::uint8 current = 0;
    int filled = 0;
};
} // namespace

juce::MemoryBlock pngChunk (const char* type, const juce::MemoryBlock& data)
{
    // The CRC covers the type and the data but not the length, so those two are joined before it
    // is computed.
    juce::MemoryBlock typeAndData (type, 4);
    typeAndData.append (data.getData(), data.getSize());

    Stream out;
    appendBigEndian32 (out, (juce::uint32) data.getSize());
    out << typeAndData;
    appendBigEndian32 (out, (juce::uint32) crc32 (0, static_cast<const Bytef*> (typeAndData.getData()), (uInt) typeAndData.getSize()));
    return out.getMemoryBlock();
}

juce::MemoryBlock png (int width, int height, int bitDepth, int colourType, bool interlaced,
                       const juce::MemoryBlock& compressed, const juce::MemoryBlock& extraChunks, size_t idatChunkBytes)
{
    Stream header;
    appendBigEndian32 (header, (juce::uint32) width);
    appendBigEndian32 (header, (juce::uint32) height);
    // After width and height come bit depth, colour type, compression and filter method (both 0)
    // and the interlace flag.
    appendBytes (header, { bitDepth, colourType, 0, 0, interlaced ? 1 : 0 });

    Stream out;
    appendBytes (out, { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a });
    out << pngChunk ("IHDR", header.getMemoryBlock()) << extraChunks;

    // With 150000 compressed bytes and the default 65536, the chunks hold 65536, 65536 and 18928
    // bytes; empty data gives no IDAT chunk.
    for (size_t start = 0; start < compressed.getSize(); start += idatChunkBytes)
    {
        const auto length = juce::jmin (idatChunkBytes, compressed.getSize() - start);
        out << pngChunk ("IDAT", juce::MemoryBlock (static_cast<const char*> (compressed.getData()) + start, length));
    }

    out << pngChunk ("IEND", {});
    return out.getMemoryBlock();
}

juce::MemoryBlock zlibCompress (const juce::MemoryBlock& raw)
{
    // compressBound is the worst-case size; compress2 stores the real size back in bound, which
    // setSize then trims to.
    auto bound = compressBound ((uLong) raw.getSize());
    juce::MemoryBlock out (bound);
    compress2 (static_cast<Bytef*> (out.getData()), &bound, static_cast<const Bytef*> (raw.getData()), (uLong) raw.getSize(), 9);
    out.setSize (bound);
    return out;
}

juce::MemoryBlock zlibOfZeros (juce::uint64 totalBytes)
{
    constexpr uInt blockBytes = 1 << 20;
    // At least two blocks are needed, because the first and the repeated block are both always
    // written.
    jassert (totalBytes % blockBytes == 0 && totalBytes >= 2 * blockBytes);

    std::vector<Bytef> zeros (blockBytes, 0), buffer (blockBytes);
    z_stream z {};
    deflateInit (&z, 9);

    // A full flush resets the compressor, so the second flushed block stands alone and can repeat.
    const auto deflateBlock = [&] (const Bytef* in, uInt size, int flush)
    {
        z.next_in = const_cast<Bytef*> (in);
        z.avail_in = size;
        z.next_out = buffer.data();
        z.avail_out = (uInt) buffer.size();
        deflate (&z, flush);
        return juce::MemoryBlock (buffer.data(), buffer.size() - z.avail_out);
    };

    Stream out;
    out << deflateBlock (zeros.data(), blockBytes, Z_FULL_FLUSH); // with the zlib header
    const auto repeated = deflateBlock (zeros.data(), blockBytes, Z_FULL_FLUSH);

    // For 3 MiB this adds two copies, making three blocks in all.
    for (juce::uint64 i = 2; i <= totalBytes / blockBytes; ++i)
        out << repeated;

    // Finishing with no input emits only the end of the stream and the trailer, whose last 4 bytes
    // are replaced below.
    auto tail = deflateBlock (zeros.data(), 0, Z_FINISH);
    deflateEnd (&z);

    // The trailer's checksum covers every block, not only what the compressor saw.
    const auto blockSum = adler32 (adler32 (0, nullptr, 0), zeros.data(), blockBytes);
    auto sum = blockSum;

    // Runs once per block after the first: 3 MiB combines the block's sum twice, each time over 1
    // MiB more.
    for (juce::uint64 i = 1; i < totalBytes / blockBytes; ++i)
        sum = adler32_combine (sum, blockSum, (z_off_t) blockBytes);

    out.write (tail.getData(), tail.getSize() - 4);
    appendBigEndian32 (out, (juce::uint32) sum);
    return out.getMemoryBlock();
}

juce::MemoryBlock manyScanJpeg (int width, int height, int scans)
{
    // Counts 8x8 blocks: 64 by 16 pixels gives 8 * 2 = 16.
    const int blocks = (width / 8) * (height / 8);
    jassert (width % 8 == 0 && height % 8 == 0 && blocks > 0 && blocks <= 32767 && scans >= 1);

    // One end-of-band run of 2^r + extra blocks covers them all.
    int r = 0;

    // r ends as the largest value with 2^r <= blocks: 16 blocks give r = 4, and 20 blocks give r =
    // 4 as well.
    while ((2 << r) <= blocks)
        ++r;

    Stream out;
    appendBytes (out, { 0xff, 0xd8 });

    appendBytes (out, { 0xff, 0xdb, 0, 67, 0 });
    for (int i = 0; i < 64; ++i)
        appendBytes (out, { 1 });

    appendBytes (out, { 0xff, 0xc2, 0, 11, 8, height >> 8, height & 0xff, width >> 8, width & 0xff, 1, 1, 0x11, 0 });

    // Each table holds one symbol with the one-bit code 0: DC difference 0, and the run.
    appendBytes (out, { 0xff, 0xc4, 0, 20, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    appendBytes (out, { 0xff, 0xc4, 0, 20, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, r << 4 });

    BitWriter dc;
    // One zero bit per block, the code for a DC difference of 0.
    for (int i = 0; i < blocks; ++i)
        dc.write (0, 1);
    dc.finish();

    appendBytes (out, { 0xff, 0xda, 0, 8, 1, 1, 0x00, 0, 0, 0 });
    out << dc.bytes.getMemoryBlock();

    BitWriter ac;
    ac.write (0, 1);
    // The extra bits hold blocks - 2^r in r bits: 20 blocks write 4 as 0100.
    ac.write ((juce::uint32) (blocks - (1 << r)), r);
    ac.finish();

    Stream acScan;
    appendBytes (acScan, { 0xff, 0xda, 0, 8, 1, 1, 0x00, 1, 63, 0 });
    acScan << ac.bytes.getMemoryBlock();
    const auto scan = acScan.getMemoryBlock();

    // The same AC scan is appended scans - 1 times, so scans of 1 gives only the DC scan.
    for (int i = 1; i < scans; ++i)
        out << scan;

    appendBytes (out, { 0xff, 0xd9 });
    return out.getMemoryBlock();
}

juce::MemoryBlock encode (juce::ImageFileFormat& format, const juce::Image& image)
{
    juce::MemoryOutputStream stream;
    format.writeImageToStream (image, stream);
    return stream.getMemoryBlock();
}
} // namespace testimages
