#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// Image files built byte by byte for the decoder tests.
namespace testimages
{
// A PNG chunk: length, type, data and CRC.
juce::MemoryBlock pngChunk (const char* type, const juce::MemoryBlock& data);

// A PNG with this header and these (already zlib-compressed) image data, split into IDAT chunks
// of at most idatChunkBytes; extra chunks (PLTE, tRNS) go between the header and the data.
juce::MemoryBlock png (int width, int height, int bitDepth, int colourType, bool interlaced,
                       const juce::MemoryBlock& compressed, const juce::MemoryBlock& extraChunks = {},
                       size_t idatChunkBytes = 65536);

juce::MemoryBlock zlibCompress (const juce::MemoryBlock& raw);

// A zlib stream that inflates to this many zero bytes, made of 1 MiB blocks repeated.
juce::MemoryBlock zlibOfZeros (juce::uint64 totalBytes);

// A progressive greyscale JPEG (flat mid grey): one DC scan, then scans - 1 AC scans that each
// cover every block with a single end-of-band run. Width and height are multiples of 8 whose
// product is at most 32767 blocks.
juce::MemoryBlock manyScanJpeg (int width, int height, int scans);

juce::MemoryBlock encode (juce::ImageFileFormat& format, const juce::Image& image);
} // namespace testimages
