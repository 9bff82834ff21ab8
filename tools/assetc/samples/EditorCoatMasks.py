#!/usr/bin/env python3
"""Writes the two masks the sample family's coat is painted through, into the game's data:
Textures/EditorCoatBase.dds (the whole coat) and Textures/EditorCoatPatches.dds (round
patches over the torso and the neck, laid out on the body's texture coordinates as
SampleAnimal.py lays them).

    python3 tools/assetc/samples/EditorCoatMasks.py

Both are 256 x 256 L8 pictures without mip levels, the size of the painted coat. A layer
paints only where its mask reaches the layer's alpha, so with the family's alpha of 1 the
patches are 255, and their rims 192 for the rim layer's alpha of 0.5. Deterministic: the same script writes the same bytes. After
running it, build the target sample_packages: the family's package holds copies of both.
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTURES = os.path.join(HERE, "..", "..", "..", "data", "data", "Retail", "Textures", "Retail")
SIZE = 256


def dds_l8(size, value):
    """An uncompressed one-level L8 DDS of value(u, v), rows of v from the top."""
    flags = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000  # caps, height, width, pitch, pixel format
    pixel_format = struct.pack("<II4sIIIII", 32, 0x20000, b"\0\0\0\0", 8, 0xFF, 0, 0, 0)
    header = struct.pack("<4sIIIIIII", b"DDS ", 124, flags, size, size, size, 0, 1)
    header += b"\0" * 44 + pixel_format + struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
    assert len(header) == 128
    pixels = bytearray()
    for y in range(size):
        v = (y + 0.5) / size
        for x in range(size):
            pixels.append(value((x + 0.5) / size, v))
    return header + bytes(pixels)


def base(u, v):
    return 255


def patches(u, v):
    """Every other cell of a coarse lattice holds a round patch: on the torso (v below 0.5)
    and the neck (0.75 to 0.875), never on the legs, head or tail. Round each patch a rim of
    192: a layer of alpha 0.5 paints patch and rim, one of alpha 1 the patch alone."""
    if not (v < 0.5 or 0.75 <= v < 0.875):
        return 0
    cell_u, cell_v = u * 4.0, v * 8.0
    du = cell_u - math.floor(cell_u) - 0.5
    dv = cell_v - math.floor(cell_v) - 0.5
    distance = du * du + dv * dv
    chosen = int(math.floor(cell_u) + math.floor(cell_v)) % 2 == 0
    if not chosen or distance >= 0.2:
        return 0
    return 255 if distance < 0.14 else 192


def main():
    for name, value in (("EditorCoatBase.dds", base), ("EditorCoatPatches.dds", patches)):
        with open(os.path.join(TEXTURES, name), "wb") as out:
            out.write(dds_l8(SIZE, value))


if __name__ == "__main__":
    main()
