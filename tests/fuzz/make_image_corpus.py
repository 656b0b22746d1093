#!/usr/bin/env python3
"""Writes the valid_* seed files of tests/fuzz/image_corpus: small PNGs (RGB, 16-bit RGBA, a
palette with transparency, interlaced grey) and JPEGs (baseline grey, baseline colour with 4:2:0
sampling and restart markers, progressive grey) built byte by byte. Run from anywhere. The other
files of the folder are malformed or oversized images that once crashed or exhausted a decoder;
they are kept as they are and must decode to nothing."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "image_corpus")


# PNG ------------------------------------------------------------------------------------------

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, depth, colour, rows, interlaced=False, extra=b""):
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def plain_rows(width, height, pixel):
    return b"".join(b"\x00" + b"".join(pixel(x, y) for x in range(width)) for y in range(height))


def adam7_rows(width, height, pixel):
    out = b""
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
        xs = range(x0, width, dx)
        if len(xs) == 0:
            continue
        for y in range(y0, height, dy):
            out += b"\x00" + b"".join(pixel(x, y) for x in xs)
    return out


# JPEG -----------------------------------------------------------------------------------------

class Bits:
    def __init__(self):
        self.out = bytearray()
        self.value = 0
        self.count = 0

    def write(self, value, length):
        for i in range(length - 1, -1, -1):
            self.value = (self.value << 1) | ((value >> i) & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.value)
                if self.value == 0xFF:
                    self.out.append(0)
                self.value = 0
                self.count = 0

    def align(self):
        while self.count:
            self.write(1, 1)


def huffman_codes(bits, values):
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


DC_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
DC_VALUES = list(range(12))
DC_CODES = huffman_codes(DC_BITS, DC_VALUES)


def dht(table_class, table_id, bits, values):
    body = bytes([(table_class << 4) | table_id]) + bytes(bits) + bytes(values)
    return b"\xff\xc4" + struct.pack(">H", len(body) + 2) + body


def dqt():
    return b"\xff\xdb" + struct.pack(">H", 67) + b"\x00" + bytes([2] * 64)


def sof(marker, width, height, components):
    body = struct.pack(">BHHB", 8, height, width, len(components))
    for cid, h, v in components:
        body += bytes([cid, (h << 4) | v, 0])
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def sos(ids, ss, se, ah, al):
    body = bytes([len(ids)]) + b"".join(bytes([cid, 0x00]) for cid in ids) + bytes([ss, se, (ah << 4) | al])
    return b"\xff\xda" + struct.pack(">H", len(body) + 2) + body


def write_dc(bits, diff):
    size = abs(diff).bit_length()
    code, length = DC_CODES[size]
    bits.write(code, length)
    if size:
        bits.write(diff if diff > 0 else diff + (1 << size) - 1, size)


def baseline(width, height, components, dc_of, restart=0):
    """Flat 8 x 8 blocks: each block's DC from dc_of(component, block x, block y), no AC."""
    hmax = max(h for _, h, _ in components)
    vmax = max(v for _, _, v in components)
    mcus_x = (width + 8 * hmax - 1) // (8 * hmax)
    mcus_y = (height + 8 * vmax - 1) // (8 * vmax)
    out = b"\xff\xd8" + dqt() + sof(0xC0, width, height, components)
    out += dht(0, 0, DC_BITS, DC_VALUES) + dht(1, 0, [1] + [0] * 15, [0x00])
    if restart:
        out += b"\xff\xdd" + struct.pack(">HH", 4, restart)
    out += sos([c[0] for c in components], 0, 63, 0, 0)
    bits, predictors, data, marker = Bits(), {}, b"", 0
    for n in range(mcus_x * mcus_y):
        if restart and n and n % restart == 0:
            bits.align()
            data += bytes(bits.out) + bytes([0xFF, 0xD0 + marker])
            marker = (marker + 1) % 8
            bits, predictors = Bits(), {}
        mx, my = n % mcus_x, n // mcus_x
        for cid, h, v in components:
            for by in range(v):
                for bx in range(h):
                    dc = dc_of(cid, mx * h + bx, my * v + by)
                    write_dc(bits, dc - predictors.get(cid, 0))
                    predictors[cid] = dc
                    bits.write(0, 1)  # end of block
    bits.align()
    return out + data + bytes(bits.out) + b"\xff\xd9"


def progressive_grey(width, height, dc_of):
    blocks_x, blocks_y = width // 8, height // 8
    out = b"\xff\xd8" + dqt() + sof(0xC2, width, height, [(1, 1, 1)])
    out += dht(0, 0, DC_BITS, DC_VALUES)
    blocks = blocks_x * blocks_y
    run = blocks.bit_length() - 1
    out += dht(1, 0, [1] + [0] * 15, [run << 4])
    bits, previous = Bits(), 0
    for n in range(blocks):
        dc = dc_of(1, n % blocks_x, n // blocks_x)
        write_dc(bits, dc - previous)
        previous = dc
    bits.align()
    out += sos([1], 0, 0, 0, 0) + bytes(bits.out)
    for ss, se in ((1, 5), (6, 63)):
        bits = Bits()
        bits.write(0, 1)
        bits.write(blocks - (1 << run), run)
        bits.align()
        out += sos([1], ss, se, 0, 0) + bytes(bits.out)
    return out + b"\xff\xd9"


def main():
    os.makedirs(OUT, exist_ok=True)
    files = {
        "valid_rgb.png": png(8, 8, 8, 2, plain_rows(8, 8, lambda x, y: bytes([x * 32, y * 32, 128]))),
        "valid_rgba16.png": png(4, 4, 16, 6, plain_rows(4, 4, lambda x, y: struct.pack(">HHHH", x * 16000, y * 16000, 30000, 40000 + x * 5000))),
        "valid_palette_trns.png": png(4, 2, 2, 3, b"\x00\x1b\x00\xe4",
                                      extra=chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255]))
                                      + chunk(b"tRNS", bytes([255, 128, 0]))),
        "valid_grey_interlaced.png": png(9, 7, 8, 0, adam7_rows(9, 7, lambda x, y: bytes([(x * 28 + y * 9) & 0xFF])), interlaced=True),
        "valid_grey_baseline.jpg": baseline(24, 16, [(1, 1, 1)], lambda c, x, y: (x - y) * 40),
        "valid_colour_420.jpg": baseline(40, 24, [(1, 2, 2), (2, 1, 1), (3, 1, 1)],
                                         lambda c, x, y: (x * 20 - 100) if c == 1 else (y * 30 - 40) * (1 if c == 2 else -1), restart=2),
        "valid_progressive.jpg": progressive_grey(32, 16, lambda c, x, y: x * 30 - y * 50),
    }
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
