/*
 * Feeds small DDS, BMP, TGA, PNG and JPEG files, built in memory or loaded from the fixtures
 * folder, to ProbeImage, which fills an ImageInfo, and to ReadImage, which fills an Image. Good
 * files are checked against formats and pixel bytes worked out by hand; broken ones must return
 * false and set the expected ImageError text. The DDS format table is shared: the cube, volume,
 * broken-file and prefix tests pick rows from it by index. Many tests read several files into one
 * Image, so each successful read has to replace what the last one left.
 */
#include "platform/gpu/images/ImageReader.h"
#include "platform/gpu/images/Image.h"
#include "platform/gpu/images/ImageErrors.h"
#include "tests/platform/gpu/ImageTestFiles.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <iterator>
#include <string>

namespace amv::gpu::test {
namespace {

// One DDS layout and the format it must load as. The pixel format lists flags, four-character
// code, bit count, then the red, green, blue and alpha masks.
struct DdsCase {
    const char* name;
    DdsPixelFormat pf;
    Format format;
    uint32_t fileBytesPerPixel; // 0 for blocks
};

// Other tests use rows by position: 0 is A8R8G8B8, 4 is L8 and 10 is DXT1. Add new rows at the
// end, or those tests quietly switch to another format. The float formats have no masks; they
// carry a plain number where the DXT rows carry their four letters.
const DdsCase kDdsCases[] = {
    {"A8R8G8B8",
     {kDdsRgb | kDdsAlphaPixels, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000},
     Format::A8R8G8B8,
     4},
    {"X8R8G8B8", {kDdsRgb, 0, 32, 0xff0000, 0xff00, 0xff, 0}, Format::X8R8G8B8, 4},
    {"A8B8G8R8",
     {kDdsRgb | kDdsAlphaPixels, 0, 32, 0xff, 0xff00, 0xff0000, 0xff000000},
     Format::A8B8G8R8,
     4},
    {"A4R4G4B4", {kDdsRgb | kDdsAlphaPixels, 0, 16, 0xf00, 0xf0, 0xf, 0xf000}, Format::A4R4G4B4, 2},
    {"L8", {kDdsLuminance, 0, 8, 0xff, 0, 0, 0}, Format::L8, 1},
    {"A8L8", {kDdsLuminance | kDdsAlphaPixels, 0, 16, 0xff, 0, 0, 0xff00}, Format::A8L8, 2},
    {"A8", {kDdsAlpha, 0, 8, 0, 0, 0, 0xff}, Format::A8, 1},
    {"R16F", {kDdsFourCc, 111, 0, 0, 0, 0, 0}, Format::R16F, 2},
    {"A16B16G16R16F", {kDdsFourCc, 113, 0, 0, 0, 0, 0}, Format::A16B16G16R16F, 8},
    {"R32F", {kDdsFourCc, 114, 0, 0, 0, 0, 0}, Format::R32F, 4},
    {"DXT1", {kDdsFourCc, FourCc("DXT1"), 0, 0, 0, 0, 0}, Format::Dxt1, 0},
    {"DXT3", {kDdsFourCc, FourCc("DXT3"), 0, 0, 0, 0, 0}, Format::Dxt3, 0},
    {"DXT5", {kDdsFourCc, FourCc("DXT5"), 0, 0, 0, 0, 0}, Format::Dxt5, 0},
};

// Bytes one mip level takes in the file, with rows packed tightly. The loading test sizes its
// payload with it, so a wrong result here shows up as a size mismatch there.
size_t FileLevelBytes(const DdsCase& c, uint32_t w, uint32_t h) {
    if (c.fileBytesPerPixel != 0) {
        return size_t{w} * h * c.fileBytesPerPixel;
    }
    // Blocks cover 4x4 pixels and a partly covered block is stored whole, so both edges round up.
    // DXT1 at 8x4 is 2 x 1 blocks of 8 bytes, 16 in all; at 1x1 it is still one block of 8. The
    // other block formats take 16 bytes a block.
    return size_t{(w + 3) / 4} * ((h + 3) / 4) * (c.format == Format::Dxt1 ? 8 : 16);
}

// These formats need no conversion, so what ReadImage stores must match the file's payload byte
// for byte, through all the mips.
TEST(ImageReaderTest, DdsFormatsProbeAndLoadTheirBytesUnchanged) {
    for (const DdsCase& c : kDdsCases) {
        SCOPED_TRACE(c.name);
        // 8x4 with its full chain of four levels.
        std::vector<uint8_t> file = DdsHeader(8, 4, 4, c.pf);
        std::vector<uint8_t> payload;
        // Levels run 8x4, 4x2, 2x1, 1x1; the clamp to 1 matters at the last one, where 4 >> 3 is
        // 0. For A8R8G8B8 that makes 32 + 8 + 2 + 1 = 43 pixels, 172 bytes; for DXT1 it makes 16 +
        // 8 + 8 + 8 = 40 bytes.
        for (uint32_t level = 0; level < 4; ++level) {
            Append(payload,
                   Bytes(FileLevelBytes(c, std::max(1u, 8u >> level), std::max(1u, 4u >> level)),
                         static_cast<uint8_t>(level * 11)));
        }
        Append(file, payload);

        ImageInfo info;
        ASSERT_TRUE(ProbeImage(file.data(), file.size(), info));
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.width, 8u);
        EXPECT_EQ(info.height, 4u);
        EXPECT_EQ(info.mipLevels, 4u);
        EXPECT_EQ(info.kind, ImageKind::Texture);
        EXPECT_EQ(info.fileFormat, ImageFileFormat::Dds);

        Image image;
        ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
        // A size mismatch has to stop the test here, because the comparison below reads
        // payload.size() bytes from the image. Starting at level 0 and running through the whole
        // payload also requires the levels to lie back to back without padding.
        ASSERT_EQ(image.ByteSize(), payload.size());
        EXPECT_EQ(0, std::memcmp(image.Level(0, 0), payload.data(), payload.size()));
    }
}

TEST(ImageReaderTest, DdsFormatsTheDeviceLacksAreWidened) {
    // 24-bit colour into the device's four-byte R8G8B8, an opaque unused byte.
    std::vector<uint8_t> file = DdsHeader(2, 1, 1, {kDdsRgb, 0, 24, 0xff0000, 0xff00, 0xff, 0});
    // Two pixels in B, G, R order, since the red mask 0xff0000 is the third byte in a
    // little-endian file. Loading keeps that order and puts 0xff after every third byte.
    Append(file, {1, 2, 3, 4, 5, 6});
    Image image;
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
    EXPECT_EQ(image.Info().format, Format::R8G8B8);
    EXPECT_EQ(std::vector<uint8_t>(image.Level(0, 0), image.Level(0, 0) + 8),
              (std::vector<uint8_t>{1, 2, 3, 0xff, 4, 5, 6, 0xff}));

    // 5-6-5: pure red and pure blue.
    file = DdsHeader(2, 1, 1, {kDdsRgb, 0, 16, 0xf800, 0x7e0, 0x1f, 0});
    // Little-endian 0xf800 and 0x001f. A full five-bit channel, 31, must widen to 255 and not to
    // 31 << 3 = 248, so red becomes 0, 0, 255 and blue 255, 0, 0 in B, G, R order.
    Append(file, {0x00, 0xf8, 0x1f, 0x00});
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
    EXPECT_EQ(image.Info().format, Format::X8R8G8B8);
    EXPECT_EQ(std::vector<uint8_t>(image.Level(0, 0), image.Level(0, 0) + 8),
              (std::vector<uint8_t>{0, 0, 0xff, 0xff, 0xff, 0, 0, 0xff}));

    // X8B8G8R8 swapped to X8R8G8B8.
    file = DdsHeader(1, 1, 1, {kDdsRgb, 0, 32, 0xff, 0xff00, 0xff0000, 0});
    // Here red is the low byte, so 10 is red and must end up third. The file's fourth byte is 0
    // but no alpha mask claims it, so it loads as 0xff.
    Append(file, {10, 20, 30, 0});
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
    EXPECT_EQ(std::vector<uint8_t>(image.Level(0, 0), image.Level(0, 0) + 4),
              (std::vector<uint8_t>{30, 20, 10, 0xff}));
}

TEST(ImageReaderTest, PalettisedDdsLoadsAsLuminanceOfItsPalette) {
    std::vector<uint8_t> file = DdsHeader(4, 1, 1, {kDdsPalette8, 0, 8, 0, 0, 0, 0});
    std::vector<uint8_t> palette(256 * 4, 0);
    // Entries are in R, G, B order, unlike the B, G, R of BMP and TGA maps. The expected greys are
    // weighted, not averaged: pure red, green and blue give 77, 149 and 29, where a plain mean
    // would give 85 for each.
    const uint8_t entries[4][3] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int i = 0; i < 4; ++i) {
        // The colours sit at entries 10 to 13 and the rest stay black, so a reader that took the
        // pixel's position for its index would get zeros.
        std::memcpy(&palette[4 * (i + 10)], entries[i], 3);
    }
    Append(file, palette);
    Append(file, {10, 11, 12, 13});
    ImageInfo info;
    ASSERT_TRUE(ProbeImage(file.data(), file.size(), info));
    EXPECT_EQ(info.format, Format::L8);
    Image image;
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
    EXPECT_EQ(std::vector<uint8_t>(image.Level(0, 0), image.Level(0, 0) + 4),
              (std::vector<uint8_t>{255, 77, 149, 29}));
}

TEST(ImageReaderTest, DdsCubeKeepsItsSixFacesInOrder) {
    std::vector<uint8_t> file = DdsHeader(4, 4, 3, kDdsCases[0].pf, kDdsCubeAllFaces);
    for (uint8_t face = 0; face < 6; ++face) {
        // The file stores one face with its whole mip chain before the next face begins: 4x4, 2x2
        // and 1x1 make 21 pixels, 84 bytes, all filled with the face number.
        Append(file, std::vector<uint8_t>((16 + 4 + 1) * 4, face));
    }
    ImageInfo info;
    ASSERT_TRUE(ProbeImage(file.data(), file.size(), info));
    EXPECT_EQ(info.kind, ImageKind::CubeTexture);
    EXPECT_EQ(info.mipLevels, 3u);
    Image image;
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
    ASSERT_EQ(image.FaceCount(), 6u);
    for (uint32_t face = 0; face < 6; ++face) {
        // These two checks look at the first and the last byte of a face's 84, since byte 3 of the
        // 1x1 level ends the chain. A wrong offset between faces or levels would land on a
        // neighbour's number.
        EXPECT_EQ(image.Level(face, 0)[0], face);
        EXPECT_EQ(image.Level(face, 2)[3], face);
    }
}

// A successful probe is no promise that the file can be read: the header of a volume is described,
// depth included, yet ReadImage refuses it with its own error. The payload is complete, 2 x 2 x 2
// bytes of L8, so missing data cannot be the cause.
TEST(ImageReaderTest, VolumeDdsIsProbedButNotDecoded) {
    std::vector<uint8_t> file = DdsHeader(2, 2, 1, kDdsCases[4].pf, 0x200000, 2);
    Append(file, std::vector<uint8_t>(8, 1));
    ImageInfo info;
    ASSERT_TRUE(ProbeImage(file.data(), file.size(), info));
    EXPECT_EQ(info.kind, ImageKind::VolumeTexture);
    EXPECT_EQ(info.depth, 2u);
    Image image;
    const char* error = nullptr;
    EXPECT_FALSE(ReadImage(file.data(), file.size(), ImageLimits{}, image, &error));
    EXPECT_STREQ(error, ImageError::kVolume);
}

// A broken file and the error it must give, shared by the DDS, BMP and TGA tables. The name goes
// into the trace, so a failure tells which row it came from.
struct BadCase {
    const char* name;
    std::vector<uint8_t> file;
    const char* error;
};

// Builds the broken files, each around one fault, so the error can be pinned to it. Several rows
// have no pixels after the header; they still expect a header error, so those checks must come
// before the one on data length, which would otherwise answer kTruncatedData.
std::vector<BadCase> BadDdsFiles() {
    const DdsPixelFormat argb = kDdsCases[0].pf;
    std::vector<BadCase> cases;
    std::vector<uint8_t> good = DdsHeader(4, 4, 1, argb);
    // Exactly the 4 x 4 x 4 bytes the header promises, so dropping a single byte is enough to make
    // the data short.
    Append(good, std::vector<uint8_t>(64, 7));

    // A DDS header is 128 bytes with its four-byte signature, so this is one byte short.
    cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 127),
                     ImageError::kTruncatedHeader});
    cases.push_back({"pixels cut", std::vector<uint8_t>(good.begin(), good.end() - 1),
                     ImageError::kTruncatedData});
    std::vector<uint8_t> f = good;
    // Low byte of the header's size field, right after the signature; the format fixes that field
    // at 124.
    f[4] = 123;
    cases.push_back({"header size", f, ImageError::kBadHeader});
    f = DdsHeader(4, 4, 4, argb); // 4x4 has three levels
    // More than the 84 bytes a full 4x4 chain needs, so the mip count is the one thing left to
    // object to.
    Append(f, std::vector<uint8_t>(256, 0));
    cases.push_back({"mips past log2", f, ImageError::kBadMipCount});
    f = DdsHeader(4, 4, 0xffffffffu, argb);
    cases.push_back({"huge mip count", f, ImageError::kBadMipCount});
    f = DdsHeader(0, 4, 1, argb);
    cases.push_back({"zero width", f, ImageError::kBadSize});
    // At four bytes a pixel the product is 2^31 x 2^31 x 4 = 2^64, which wraps to 0 in 64 bits and
    // would seem to fit any file. The edges must be checked before they are multiplied.
    f = DdsHeader(0x80000000u, 0x80000000u, 1, argb);
    cases.push_back({"overflowing size", f, ImageError::kBadSize});
    // Within the edge limit but far more bytes than the file holds.
    f = DdsHeader(16384, 16384, 15, argb);
    // Fifteen levels is the right count for an edge of 2^14, so the header is consistent. The top
    // level alone would need 1 GiB against the 64 bytes present, and this has to be noticed from
    // the sizes.
    Append(f, std::vector<uint8_t>(64, 0));
    cases.push_back({"size past the bytes", f, ImageError::kTruncatedData});
    f = DdsHeader(4, 4, 1, {kDdsFourCc, FourCc("DX10"), 0, 0, 0, 0, 0});
    cases.push_back({"extended header", f, ImageError::kUnsupportedFormat});
    // All three colour masks name the same byte, which matches no known layout even though the bit
    // count is ordinary.
    f = DdsHeader(4, 4, 1, {kDdsRgb, 0, 32, 0xff, 0xff, 0xff, 0});
    cases.push_back({"odd masks", f, ImageError::kUnsupportedFormat});
    f = DdsHeader(4, 4, 1, argb, 0x200 | 0x400);
    cases.push_back({"one face", f, ImageError::kIncompleteCube});
    f = DdsHeader(4, 2, 1, argb, kDdsCubeAllFaces);
    cases.push_back({"oblong cube", f, ImageError::kBadHeader});
    f = DdsHeader(4, 4, 1, {kDdsPalette8, 0, 8, 0, 0, 0, 0});
    // The 256 entries of four bytes come before the pixels and need 1024 bytes, so the data ends
    // inside the palette.
    Append(f, std::vector<uint8_t>(100, 0));
    cases.push_back({"palette cut", f, ImageError::kTruncatedData});
    return cases;
}

// Only ProbeImage is called, so even missing pixels and a cut palette must be found without
// decoding. The BMP and TGA tables go through ReadImage instead, because a bad palette index or
// run shows only once pixels are walked.
TEST(ImageReaderTest, BadDdsHeadersGiveTheirErrorText) {
    for (const BadCase& c : BadDdsFiles()) {
        SCOPED_TRACE(c.name);
        ImageInfo info;
        const char* error = nullptr;
        EXPECT_FALSE(ProbeImage(c.file.data(), c.file.size(), info, &error));
        EXPECT_STREQ(error, c.error);
    }
}

TEST(ImageReaderTest, BmpDepthsAndLayouts) {
    // 24-bit, bottom-up, rows padded to four bytes: 2x2.
    std::vector<uint8_t> file = Bmp(2, 2, 24, 0, {},
                                    {1, 2, 3, 4, 5, 6, 0, 0,      // bottom row
                                     7, 8, 9, 10, 11, 12, 0, 0}); // top row
    ImageInfo info;
    ASSERT_TRUE(ProbeImage(file.data(), file.size(), info));
    EXPECT_EQ(info.fileFormat, ImageFileFormat::Bmp);
    EXPECT_EQ(info.format, Format::R8G8B8);
    Image image;
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
    // The file's second row comes out first, because a positive height means bottom-up storage.
    // The two padding bytes of each row are dropped and every pixel gains an opaque fourth byte.
    EXPECT_EQ(std::vector<uint8_t>(image.Level(0, 0), image.Level(0, 0) + 16),
              (std::vector<uint8_t>{7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255}));

    // 4-bit palette, top-down (negative height).
    std::vector<uint8_t> palette(16 * 4, 0);
    palette[4 * 1 + 2] = 200; // entry 1: red
    palette[4 * 2 + 0] = 100; // entry 2: blue
    // The high half of a byte is the left pixel: 0x12 gives entries 1 and 2, and the high half of
    // 0x00 gives entry 0. The low half of that byte lies past the width of 3 and must be ignored,
    // as must the two padding bytes.
    file = Bmp(3, -1, 4, 0, palette, {0x12, 0x00, 0, 0});
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
    EXPECT_EQ(image.Info().format, Format::X8R8G8B8);
    EXPECT_EQ(std::vector<uint8_t>(image.Level(0, 0), image.Level(0, 0) + 12),
              (std::vector<uint8_t>{0, 0, 200, 255, 100, 0, 0, 255, 0, 0, 0, 255}));

    // 32-bit bit fields with an alpha mask, masks after the 40-byte header.
    std::vector<uint8_t> masks;
    // Masks go in the order red, green, blue, alpha. With red in the low byte, the pixel 10, 20,
    // 30, 40 loads as 30, 20, 10 with alpha 40 kept.
    Put32(masks, 0xff);
    Put32(masks, 0xff00);
    Put32(masks, 0xff0000);
    Put32(masks, 0xff000000);
    file = Bmp(1, 1, 32, 6, masks, {10, 20, 30, 40});
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
    EXPECT_EQ(image.Info().format, Format::A8R8G8B8);
    EXPECT_EQ(std::vector<uint8_t>(image.Level(0, 0), image.Level(0, 0) + 4),
              (std::vector<uint8_t>{30, 20, 10, 40}));

    // 16-bit 5-5-5.
    file = Bmp(1, 1, 16, 0, {}, {0x1f, 0x7c, 0, 0});
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
    // The pixel is 0x7c1f: red 31, green 0, blue 31, each widened so that 31 becomes 255. The top
    // bit is clear but is not alpha here, so the pixel stays opaque.
    EXPECT_EQ(std::vector<uint8_t>(image.Level(0, 0), image.Level(0, 0) + 4),
              (std::vector<uint8_t>{255, 0, 255, 255}));
}

TEST(ImageReaderTest, BadBmpFilesGiveTheirErrorText) {
    std::vector<uint8_t> palette(2 * 4, 0);
    // The first index, 0, is valid and the second, 5, is not, so the reader has to check every
    // pixel's index and not just the first.
    std::vector<uint8_t> shortPalette = Bmp(2, 1, 8, 0, palette, {0, 5, 0, 0});
    shortPalette[14 + 32] = 2; // two colours used, index 5 past them
    // Each row is 6 bytes padded to 8, so 16 bytes is the exact size and the "pixels cut" row
    // lacks one.
    const std::vector<uint8_t> good = Bmp(2, 2, 24, 0, {}, std::vector<uint8_t>(16, 1));
    std::vector<uint8_t> badOffset = good;
    // Bytes 10 and 11 are the low half of the offset to the pixels, now 65535 and far past the
    // end. That counts as a bad header, not as truncated data.
    badOffset[10] = 0xff;
    badOffset[11] = 0xff;
    const BadCase cases[] = {
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 30),
         ImageError::kTruncatedHeader},
        {"pixels cut", std::vector<uint8_t>(good.begin(), good.end() - 1),
         ImageError::kTruncatedData},
        {"run-length", Bmp(2, 2, 8, 1, std::vector<uint8_t>(1024, 0), {0, 0}),
         ImageError::kCompressedBitmap},
        {"bit depth", Bmp(2, 2, 7, 0, {}, std::vector<uint8_t>(16, 1)),
         ImageError::kUnsupportedFormat},
        {"zero width", Bmp(0, 2, 24, 0, {}, {}), ImageError::kBadSize},
        {"pixel offset", badOffset, ImageError::kBadHeader},
        {"palette index", shortPalette, ImageError::kBadPalette},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        const char* error = nullptr;
        EXPECT_FALSE(ReadImage(c.file.data(), c.file.size(), ImageLimits{}, image, &error));
        EXPECT_STREQ(error, c.error);
    }
}

TEST(ImageReaderTest, TgaTypesAndOrigins) {
    // 24-bit true colour, bottom-left origin.
    std::vector<uint8_t> file = TgaHeader(2, 1, 2, 24, 0);
    Append(file, {1, 2, 3, 4, 5, 6});
    ImageInfo info;
    ASSERT_TRUE(ProbeImage(file.data(), file.size(), info));
    EXPECT_EQ(info.fileFormat, ImageFileFormat::Tga);
    EXPECT_EQ(info.format, Format::R8G8B8);
    Image image;
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
    // With a bottom-left origin the first pixel in the file belongs to the lower row, so in this 1
    // x 2 image the two come out swapped.
    EXPECT_EQ(std::vector<uint8_t>(image.Level(0, 0), image.Level(0, 0) + 8),
              (std::vector<uint8_t>{4, 5, 6, 255, 1, 2, 3, 255}));

    // Run-length 32-bit, top-left origin: a run of three and one literal.
    file = TgaHeader(10, 4, 1, 32, 0x28);
    // The top bit of a packet byte marks a run and the low seven bits hold the count less one:
    // 0x82 repeats the next pixel three times, 0x00 copies one pixel as it stands.
    Append(file, {0x82, 1, 2, 3, 4, 0x00, 9, 8, 7, 6});
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
    EXPECT_EQ(image.Info().format, Format::A8R8G8B8);
    EXPECT_EQ(std::vector<uint8_t>(image.Level(0, 0), image.Level(0, 0) + 16),
              (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 9, 8, 7, 6}));

    // Grey.
    file = TgaHeader(3, 2, 1, 8, 0x20);
    Append(file, {50, 60});
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
    EXPECT_EQ(image.Info().format, Format::L8);
    EXPECT_EQ(image.Level(0, 0)[1], 60);

    // Colour-mapped with a 24-bit map of two entries.
    file = TgaHeader(1, 2, 1, 8, 0x20, 2, 24);
    // The first six bytes are the map, two B, G, R entries, and the last two are the indices 1 and
    // 0, so the second entry's colour comes out first.
    Append(file, {10, 20, 30, 40, 50, 60, 1, 0});
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
    EXPECT_EQ(image.Info().format, Format::X8R8G8B8);
    EXPECT_EQ(std::vector<uint8_t>(image.Level(0, 0), image.Level(0, 0) + 8),
              (std::vector<uint8_t>{40, 50, 60, 255, 10, 20, 30, 255}));
}

// The packets are chosen by their counts. 0x85 is a run of six in an image of two pixels, which
// must be refused and not clipped; 0x03 promises four literal pixels, 16 bytes, and three follow.
// The plain image has 11 of its 12 bytes, and index 7 points past a map of two entries.
TEST(ImageReaderTest, BadTgaFilesGiveTheirErrorText) {
    std::vector<uint8_t> overrun = TgaHeader(10, 2, 1, 32, 0);
    Append(overrun, {0x85, 1, 2, 3, 4});
    std::vector<uint8_t> cut = TgaHeader(2, 2, 2, 24, 0);
    Append(cut, std::vector<uint8_t>(11, 0));
    std::vector<uint8_t> runCut = TgaHeader(10, 4, 1, 32, 0);
    Append(runCut, {0x03, 1, 2, 3});
    std::vector<uint8_t> badIndex = TgaHeader(1, 1, 1, 8, 0, 2, 24);
    Append(badIndex, {0, 0, 0, 0, 0, 0, 7});
    // TGA has no signature at its start, so an unknown image type means the data is not taken for
    // a TGA at all and gives kUnknownFileFormat. A known type with an odd depth is recognised
    // first and gives kUnsupportedFormat.
    const BadCase cases[] = {
        {"header cut", std::vector<uint8_t>(cut.begin(), cut.begin() + 10),
         ImageError::kTruncatedHeader},
        {"pixels cut", cut, ImageError::kTruncatedData},
        {"run past the image", overrun, ImageError::kBadRunLength},
        {"run cut", runCut, ImageError::kTruncatedData},
        {"map index", badIndex, ImageError::kBadPalette},
        {"image type", TgaHeader(7, 1, 1, 24, 0), ImageError::kUnknownFileFormat},
        {"depth", TgaHeader(2, 1, 1, 12, 0), ImageError::kUnsupportedFormat},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        const char* error = nullptr;
        EXPECT_FALSE(ReadImage(c.file.data(), c.file.size(), ImageLimits{}, image, &error));
        EXPECT_STREQ(error, c.error);
    }
}

// A PNG in memory through libpng's writer.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, int colourType,
                               const std::vector<uint8_t>& pixels,
                               const std::vector<png_color>& palette = {}) {
    // Pixels are 8 bits a sample, packed without row padding, in PNG's own order (R, G, B, A). The
    // row length comes from dividing by the height, so height must not be 0 and the pixels must
    // fill whole rows.
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands over the file in pieces; the callback gets the vector back through the io
    // pointer and appends them, so out must outlive the last write call.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t count) {
            auto* target = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            target->insert(target->end(), data, data + count);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) {
        // The palette must be set before png_write_info, which writes the chunks that go ahead of
        // the pixels.
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    png_write_info(png, info);
    const size_t rowBytes = pixels.size() / height;
    for (uint32_t y = 0; y < height; ++y) {
        png_write_row(png, pixels.data() + y * rowBytes);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Samples are given in PNG order and expected in the image's B, G, R order, so 10, 20, 30 loads as
// 30, 20, 10. Grey and grey with alpha keep their bytes as they are.
TEST(ImageReaderTest, PngColourTypes) {
    struct Case {
        const char* name;
        int type;
        std::vector<uint8_t> pixels;
        Format format;
        std::vector<uint8_t> loaded;
    };
    const Case cases[] = {
        {"rgb",
         PNG_COLOR_TYPE_RGB,
         {10, 20, 30, 40, 50, 60},
         Format::X8R8G8B8,
         {30, 20, 10, 255, 60, 50, 40, 255}},
        {"rgba",
         PNG_COLOR_TYPE_RGB_ALPHA,
         {10, 20, 30, 1, 40, 50, 60, 2},
         Format::A8R8G8B8,
         {30, 20, 10, 1, 60, 50, 40, 2}},
        {"grey", PNG_COLOR_TYPE_GRAY, {7, 9}, Format::L8, {7, 9}},
        {"grey alpha", PNG_COLOR_TYPE_GRAY_ALPHA, {7, 100, 9, 200}, Format::A8L8, {7, 100, 9, 200}},
        {"palette", PNG_COLOR_TYPE_PALETTE, {1, 0}, Format::X8R8G8B8, {3, 2, 1, 255, 6, 5, 4, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Listed so that pixels 1, 0 pick 1, 2, 3 first and then 4, 5, 6. Neither entry is a grey,
        // which keeps the result in colour.
        const std::vector<png_color> palette = {{4, 5, 6}, {1, 2, 3}};
        // The palette is passed for the palette type alone, since PNG does not allow one in a grey
        // image.
        const std::vector<uint8_t> file =
            EncodePng(2, 1, c.type, c.pixels,
                      c.type == PNG_COLOR_TYPE_PALETTE ? palette : std::vector<png_color>{});
        ImageInfo info;
        ASSERT_TRUE(ProbeImage(file.data(), file.size(), info));
        EXPECT_EQ(info.fileFormat, ImageFileFormat::Png);
        EXPECT_EQ(info.format, c.format);
        Image image;
        ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image));
        EXPECT_EQ(std::vector<uint8_t>(image.Level(0, 0), image.Level(0, 0) + c.loaded.size()),
                  c.loaded);
    }
}

// An 8-bit grey image is often stored with a palette of greys: it stays grey (L8, each pixel
// its entry's grey), while a palette with a single colour in it keeps the picture in colour.
TEST(ImageReaderTest, PalettesOfGreysLoadAsL8AndOthersInColour) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        Format format;
        std::vector<uint8_t> loaded;
    };
    // BMP entries are B G R reserved; pixels 2, 0, 1 (8-bit) in a row padded to four bytes.
    const std::vector<uint8_t> bmpGrey = {10, 10, 10, 0, 90, 90, 90, 0, 200, 200, 200, 0};
    std::vector<uint8_t> bmpColour = bmpGrey;
    // Blue of entry 1 goes from 90 to 91. One step in one channel is enough to lose L8: there is
    // no tolerance for near greys.
    bmpColour[4] = 91;
    // A 4-bit BMP whose sixteen entries are the grey ramp 0, 17, .. 255.
    std::vector<uint8_t> ramp;
    for (uint8_t i = 0; i < 16; ++i) {
        // 17 spreads 0 to 15 evenly over 0 to 255. The row 0xf0, 0x70 picks entries 15, 0 and 7,
        // hence 255, 0 and 119.
        Append(ramp, {uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17), 0});
    }
    // TGA maps of three 24-bit entries (B G R), indices 2, 0, 1, top-left origin.
    std::vector<uint8_t> tgaGrey = TgaHeader(1, 3, 1, 8, 0x20, 3, 24);
    Append(tgaGrey, {10, 10, 10, 90, 90, 90, 200, 200, 200, 2, 0, 1});
    std::vector<uint8_t> tgaColour = tgaGrey;
    // 18 bytes of header plus one three-byte entry lead to the blue of entry 1.
    tgaColour[18 + 3] = 91;
    // 16-bit map entries 5-5-5 with the alpha bit clear while the image has alpha: not opaque.
    std::vector<uint8_t> tgaClear = TgaHeader(1, 1, 1, 8, 0x21, 1, 16);
    // The map entry is 0x7fff, white with its top bit clear, followed by index 0. Its colour is a
    // grey, but L8 has no place for alpha 0, so the image must load as A8R8G8B8.
    Append(tgaClear, {0xff, 0x7f, 0});
    // Three colours used, written in the header's palette count.
    const auto threeColours = [](std::vector<uint8_t> file) {
        // Without a count, an 8-bit BMP is taken to have 256 entries, and these files hold three.
        // The vector is taken by value, so the caller's file is not changed.
        file[14 + 32] = 3;
        return file;
    };
    const std::vector<png_color> pngGrey = {{10, 10, 10}, {90, 90, 90}, {200, 200, 200}};
    const std::vector<png_color> pngColour = {{10, 10, 10}, {90, 91, 90}, {200, 200, 200}};
    const Case cases[] = {
        {"bmp 8-bit greys",
         threeColours(Bmp(3, 1, 8, 0, bmpGrey, {2, 0, 1, 0})),
         Format::L8,
         {200, 10, 90}},
        {"bmp 8-bit colour",
         threeColours(Bmp(3, 1, 8, 0, bmpColour, {2, 0, 1, 0})),
         Format::X8R8G8B8,
         {200, 200, 200, 255, 10, 10, 10, 255, 91, 90, 90, 255}},
        {"bmp 4-bit ramp", Bmp(3, 1, 4, 0, ramp, {0xf0, 0x70, 0, 0}), Format::L8, {255, 0, 119}},
        {"tga greys", tgaGrey, Format::L8, {200, 10, 90}},
        {"tga colour",
         tgaColour,
         Format::X8R8G8B8,
         {200, 200, 200, 255, 10, 10, 10, 255, 91, 90, 90, 255}},
        {"tga transparent greys", tgaClear, Format::A8R8G8B8, {255, 255, 255, 0}},
        {"png greys",
         EncodePng(3, 1, PNG_COLOR_TYPE_PALETTE, {2, 0, 1}, pngGrey),
         Format::L8,
         {200, 10, 90}},
        {"png colour",
         EncodePng(3, 1, PNG_COLOR_TYPE_PALETTE, {2, 0, 1}, pngColour),
         Format::X8R8G8B8,
         {200, 200, 200, 255, 10, 10, 10, 255, 90, 91, 90, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo info;
        ASSERT_TRUE(ProbeImage(c.file.data(), c.file.size(), info));
        // The probe must already give the final format. A grey and a colour file here differ only
        // in their palette bytes, so it has to look at the entries and not just at the header.
        EXPECT_EQ(info.format, c.format);
        Image image;
        ASSERT_TRUE(ReadImage(c.file.data(), c.file.size(), ImageLimits{}, image));
        EXPECT_EQ(image.Info().format, c.format);
        ASSERT_EQ(image.LevelSize(0), c.loaded.size());
        EXPECT_EQ(std::vector<uint8_t>(image.Level(0, 0), image.Level(0, 0) + c.loaded.size()),
                  c.loaded);
    }
}

TEST(ImageReaderTest, PngLimitsAndDamage) {
    const std::vector<uint8_t> file =
        EncodePng(64, 64, PNG_COLOR_TYPE_GRAY, std::vector<uint8_t>(64 * 64, 5));
    ImageLimits small;
    // The decoded L8 image needs 64 x 64 = 4096 bytes. The file itself is sound, so the limit is
    // what refuses it.
    small.maxBytes = 1000;
    Image image;
    const char* error = nullptr;
    EXPECT_FALSE(ReadImage(file.data(), file.size(), small, image, &error));
    EXPECT_STREQ(error, ImageError::kTooLarge);

    // The closing IEND chunk takes 12 bytes, so this also removes the image data's checksum and
    // its last four bytes. Damage that late must still fail the whole read.
    std::vector<uint8_t> cut(file.begin(), file.end() - 20);
    EXPECT_FALSE(ReadImage(cut.data(), cut.size(), ImageLimits{}, image, &error));
    EXPECT_STREQ(error, ImageError::kPngFailed);
}

// Loads a whole file from the fixtures folder. A missing file gives an empty vector and no error
// here, so the tests have to notice it themselves.
std::vector<uint8_t> Fixture(const char* name) {
    std::ifstream in(std::string(AMV_TEST_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(ImageReaderTest, JpegColourAndGrey) {
    const std::vector<uint8_t> colour = Fixture("flat_colour.jpg");
    ASSERT_FALSE(colour.empty());
    ImageInfo info;
    ASSERT_TRUE(ProbeImage(colour.data(), colour.size(), info));
    EXPECT_EQ(info.fileFormat, ImageFileFormat::Jpg);
    EXPECT_EQ(info.format, Format::X8R8G8B8);
    EXPECT_EQ(info.width, 24u);
    EXPECT_EQ(info.height, 16u);
    Image image;
    ASSERT_TRUE(ReadImage(colour.data(), colour.size(), ImageLimits{}, image));
    // Pixel 7 of row 5 at four bytes a pixel, byte offset 508. JPEG is lossy, so the colours are
    // compared within a few steps, while the added fourth byte must be exactly 255.
    const uint8_t* p = image.Level(0, 0) + (5 * 24 + 7) * 4;
    EXPECT_NEAR(p[2], 200, 3);
    EXPECT_NEAR(p[1], 100, 3);
    EXPECT_NEAR(p[0], 50, 3);
    EXPECT_EQ(p[3], 255);

    const std::vector<uint8_t> grey = Fixture("flat_grey.jpg");
    ASSERT_TRUE(ReadImage(grey.data(), grey.size(), ImageLimits{}, image));
    EXPECT_EQ(image.Info().format, Format::L8);
    EXPECT_NEAR(image.Level(0, 0)[17], 128, 2);

    const char* error = nullptr;
    const std::vector<uint8_t> cut(colour.begin(), colour.begin() + 40);
    EXPECT_FALSE(ReadImage(cut.data(), cut.size(), ImageLimits{}, image, &error));
    EXPECT_STREQ(error, ImageError::kJpegFailed);
}

TEST(ImageReaderTest, EmptyAndUnknownData) {
    ImageInfo info;
    const char* error = nullptr;
    // Zero length must be answered before the pointer is looked at, as it is null.
    EXPECT_FALSE(ProbeImage(nullptr, 0, info, &error));
    EXPECT_STREQ(error, ImageError::kEmpty);
    const char text[] = "plain text, no image";
    // With its terminator the text is 21 bytes, longer than an 18-byte TGA header, so it cannot be
    // refused for its length alone. Its third byte, where a TGA keeps the image type, is the
    // letter a.
    EXPECT_FALSE(ProbeImage(text, sizeof text, info, &error));
    EXPECT_STREQ(error, ImageError::kUnknownFileFormat);
}

// Every prefix of every kind of file: each must fail cleanly or read, never past its end
// (the sanitizers watch the reads).
TEST(ImageReaderTest, EveryPrefixOfEachFileIsSafe) {
    std::vector<std::vector<uint8_t>> files;
    std::vector<uint8_t> dds = DdsHeader(8, 8, 4, kDdsCases[10].pf);
    // An 8x8 DXT1 chain: four blocks for the top level, then one block of 8 bytes for each of 4x4,
    // 2x2 and 1x1.
    Append(dds, Bytes(32 + 8 + 8 + 8, 3));
    files.push_back(dds);
    std::vector<uint8_t> p8 = DdsHeader(2, 2, 1, {kDdsPalette8, 0, 8, 0, 0, 0, 0});
    Append(p8, Bytes(1024 + 4, 1));
    files.push_back(p8);
    files.push_back(Bmp(3, 2, 24, 0, {}, Bytes(24, 9)));
    // One bit a pixel: two palette entries of four bytes, then two rows whose three bits are
    // padded to four bytes each.
    files.push_back(Bmp(3, 2, 1, 0, Bytes(8, 2), Bytes(8, 4)));
    std::vector<uint8_t> tga = TgaHeader(10, 4, 2, 24, 0);
    // A run of four pixels fills one row and four literal pixels, 12 bytes, fill the other, so the
    // prefixes cut through both kinds of packet.
    Append(tga, {0x83, 1, 2, 3, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    files.push_back(tga);
    files.push_back(EncodePng(5, 3, PNG_COLOR_TYPE_RGB, Bytes(45, 1)));
    files.push_back(Fixture("flat_grey.jpg"));
    for (const std::vector<uint8_t>& file : files) {
        // One Image serves the full file and all its prefixes, so a failed read must leave it fit
        // for the next one.
        Image image;
        const char* error = "";
        // The full file has to read first; if it were refused early, its prefixes would never
        // reach the decoding code. The pointer difference prints the file's index in the list.
        ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image, &error))
            << error << " " << &file - files.data();
        for (size_t length = 1; length < file.size(); ++length) {
            // Copied into a vector of its own, so that a read past the prefix leaves the
            // allocation and the address sanitizer can see it. Passing a shorter length over the
            // full file would hide such a read.
            std::vector<uint8_t> prefix(file.begin(), file.begin() + length);
            ImageInfo info;
            // Results are ignored on purpose: a prefix may still probe or even read, for instance
            // when only trailing bytes are gone.
            ProbeImage(prefix.data(), prefix.size(), info);
            ReadImage(prefix.data(), prefix.size(), ImageLimits{}, image);
        }
    }
}

} // namespace
} // namespace amv::gpu::test
