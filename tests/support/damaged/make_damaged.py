#!/usr/bin/env python3
"""Writes the damaged TIFF files beside this script. Each is a small file whose directories claim
what the file cannot hold: the engine, the thumbnails and the PDF builder must refuse them without
allocating what they claim or touching a byte another page uses. Run it again after changing it;
the files are kept in the tree."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SHORT, LONG, RATIONAL = 3, 4, 5


def white_rows(rows):
    """Group 4 data of rows that are all white: one vertical-0 code (bit 1) a row, then the end
    of facsimile block, padded to a byte."""
    bits = "1" * rows + "000000000001" * 2
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def page(width, height, strip, compression=4, bits=1, photometric=0):
    return {"width": width, "height": height, "strip": strip, "compression": compression,
            "bits": bits, "photometric": photometric}


def tiff(pages, patch=None):
    """A little-endian TIFF: header, the strips, then one directory a page. patch(offsets, size)
    may return new (offset, count) pairs for the strips, to point them anywhere."""
    out = bytearray(b"II*\0\0\0\0\0")
    offsets = []
    for p in pages:
        offsets.append(len(out))
        out += p["strip"]
        out += b"\0" * (len(out) % 2)
    entries_size = 2 + 12 * 11 + 4
    size = len(out) + len(pages) * (entries_size + 8)
    strips = [(o, len(p["strip"])) for o, p in zip(offsets, pages)]
    if patch:
        strips = patch(strips, size)
    first = len(out)
    for i, p in enumerate(pages):
        ifd = len(out)
        resolution = ifd + entries_size
        entries = [(256, LONG, p["width"]), (257, LONG, p["height"]), (258, SHORT, p["bits"]),
                   (259, SHORT, p["compression"]), (262, SHORT, p["photometric"]),
                   (273, LONG, strips[i][0]), (277, SHORT, 1), (278, LONG, p["height"]),
                   (279, LONG, strips[i][1]), (282, RATIONAL, resolution),
                   (283, RATIONAL, resolution)]
        out += struct.pack("<H", len(entries))
        for tag, kind, value in entries:
            out += struct.pack("<HHII", tag, kind, 1, value)
        last = i + 1 == len(pages)
        out += struct.pack("<I", 0 if last else ifd + entries_size + 8)
        out += struct.pack("<II", 200, 1)
    struct.pack_into("<I", out, 4, first)
    assert len(out) == size
    return bytes(out)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


three = [page(64, 24, white_rows(24)), page(64, 24, white_rows(24)), page(64, 24, white_rows(24))]
# Page 2's strip is the whole file: wiping it would zero everything.
write("strip-claims-whole-file.tif", tiff(three, lambda s, size: [s[0], (0, size), s[2]]))
# Page 2's strip starts inside page 1's: wiping it would change page 1's pixels.
write("strip-inside-first-page.tif",
      tiff(three, lambda s, size: [s[0], (s[0][0] + 1, s[1][1]), s[2]]))
# Page 2's strip claims 4 GB in a file of a few hundred bytes.
write("strip-past-end.tif", tiff(three, lambda s, size: [s[0], (s[1][0], 0xFFFFFF00), s[2]]))
# A page 2^29 pixels wide and one row high: its thumbnail would allocate gigabytes.
write("page-too-wide.tif", tiff([page(1 << 29, 1, white_rows(1))]))
# An 8-bit page of 65536 x 65536 pixels in a tiny file: decoding it would fill 16 GiB.
write("gray-page-too-large.tif", tiff([page(65536, 65536, bytes(64), 1, 8, 1)]))
# An 8-bit page of 8192 x 16384 pixels: within the size of a stored page, too large to decode.
write("gray-page-too-large-to-decode.tif", tiff([page(8192, 16384, bytes(64), 1, 8, 1)]))
# Page 1 is uncompressed, 24 rows of 8 bytes, but its strip holds one row: libtiff takes the
# byte count as wrong and reads 192 bytes on, into page 2's strip, which deleting page 2 wipes.
stripes = [page(64, 24, b"\x0f" * 8, 1), page(64, 24, b"\xaa" * 192, 1),
           page(64, 24, b"\x55" * 192, 1)]
write("uncompressed-strip-too-short.tif", tiff(stripes))
# Sound: three pages, each with its two resolutions in one shared value.
write("three-sound-pages.tif", tiff(three))
