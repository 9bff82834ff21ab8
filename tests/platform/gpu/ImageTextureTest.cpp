/*
 * Loads in-memory image files into textures through the public calls and checks format, level
 * count and exact texel bytes. Files come from the byte builders, and the results are read back
 * through a lock by LevelBytes. Further tests cover mip generation, cube maps, format conversion,
 * header probing and a BMP round trip through a temporary file. Textures that are created are
 * released by the test that made them, and refused calls are checked for their result and, in
 * several cases, the error text.
 */
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/images/BlockCodec.h"
#include "platform/gpu/images/BmpWriter.h"
#include "platform/gpu/images/ImageErrors.h"
#include "platform/gpu/images/TextureLoader.h"
#include "tests/platform/gpu/GpuTestDevice.h"
#include "tests/platform/gpu/ImageTestFiles.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace amv::gpu::test {
namespace {

const DdsPixelFormat kArgb{kDdsRgb | kDdsAlphaPixels, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000};
const DdsPixelFormat kDxt1{kDdsFourCc, FourCc("DXT1"), 0, 0, 0, 0, 0};

// Copies a whole level out under a read-only lock. The copy has to be complete before UnlockRect,
// since locked.bits belongs to the lock. ByteSize is taken as one contiguous run, so
// block-compressed levels work the same way as plain ones.
std::vector<uint8_t> LevelBytes(Texture* texture, uint32_t level) {
    LockedRect locked;
    EXPECT_EQ(texture->LockRect(level, locked, nullptr, LockFlag::ReadOnly), Result::Ok);
    SurfaceDesc desc;
    texture->GetLevelDesc(level, desc);
    const size_t size = texture->PeekLevel(level)->ByteSize();
    std::vector<uint8_t> out(static_cast<uint8_t*>(locked.bits),
                             static_cast<uint8_t*>(locked.bits) + size);
    texture->UnlockRect(level);
    return out;
}

class ImageTextureTest : public GpuTest {};

TEST_F(ImageTextureTest, DxtBytesComeThroughALockUnchanged) {
    Device* device = MakeDevice();
    std::vector<uint8_t> file = DdsHeader(8, 8, 4, kDxt1);
    // DXT1 stores 8 bytes per 4x4 block. The 8x8 level has four blocks, 32 bytes, and the 4x4, 2x2
    // and 1x1 levels still need one whole block apiece, 56 bytes in total.
    const std::vector<uint8_t> payload = Bytes(32 + 8 + 8 + 8, 5);
    Append(file, payload);
    Texture* texture = nullptr;
    ImageInfo info;
    ASSERT_EQ(CreateTextureFromMemory(device, file.data(), file.size(), {}, &texture, &info),
              Result::Ok);
    EXPECT_EQ(texture->GetFormat(), Format::Dxt1);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    EXPECT_EQ(texture->GetPool(), Pool::Managed);
    EXPECT_EQ(info.mipLevels, 4u);
    std::vector<uint8_t> all;
    for (uint32_t level = 0; level < 4; ++level) {
        Append(all, LevelBytes(texture, level));
    }
    // Joining the levels in file order checks their sizes and offsets as well as their content:
    // one level read from the wrong place would break the comparison.
    EXPECT_EQ(all, payload);
    texture->Release();
}

TEST_F(ImageTextureTest, SingleLevelFilesGetBoxFilteredMips) {
    Device* device = MakeDevice();
    // 4x4 checkerboard of black and white, opaque: every coarser level is mid grey.
    std::vector<uint8_t> file = DdsHeader(4, 4, 1, kArgb);
    for (int i = 0; i < 16; ++i) {
        // A 2x2 box over this pattern holds two 255s and two 0s, a mean of 127.5 that must round
        // up to 128. Alpha is 255 throughout, so it stays 255.
        const uint8_t v = ((i % 4) + (i / 4)) % 2 == 0 ? 255 : 0;
        Append(file, {v, v, v, 255});
    }
    Texture* texture = nullptr;
    ASSERT_EQ(CreateTextureFromMemory(device, file.data(), file.size(), {}, &texture), Result::Ok);
    // With no level count in the options the chain runs down to 1x1: 4, 2, 1.
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(LevelBytes(texture, 1),
              (std::vector<uint8_t>{128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128,
                                    128, 128, 255}));
    EXPECT_EQ(LevelBytes(texture, 2), (std::vector<uint8_t>{128, 128, 128, 255}));
    texture->Release();

    // Asking for two levels keeps two.
    TextureLoadOptions two;
    two.levels = 2;
    ASSERT_EQ(CreateTextureFromMemory(device, file.data(), file.size(), two, &texture), Result::Ok);
    EXPECT_EQ(texture->GetLevelCount(), 2u);
    texture->Release();

    const char* error = nullptr;
    TextureLoadOptions tooMany;
    // A 4x4 picture has only three levels, so a request for four is refused, not cut down.
    tooMany.levels = 4;
    EXPECT_EQ(CreateTextureFromMemory(device, file.data(), file.size(), tooMany, &texture, nullptr,
                                      &error),
              Result::InvalidCall);
    // The pointer still held the released texture from the step before, so this proves that a
    // failed call clears the output.
    EXPECT_EQ(texture, nullptr);
    EXPECT_STREQ(error, ImageError::kBadLevels);
}

TEST_F(ImageTextureTest, DxtMipsAreEncodedFromTheFilteredPicture) {
    Device* device = MakeDevice();
    // 8x8 DXT1: left half red, right half blue, in 4x4 blocks of solid colour.
    std::vector<uint8_t> file = DdsHeader(8, 8, 1, kDxt1);
    // Both endpoints are the 5:6:5 value 0xf800, stored low byte first, and the zero indices pick
    // the first one for all 16 texels. Blue does the same with 0x001f.
    const std::vector<uint8_t> red = {0x00, 0xf8, 0x00, 0xf8, 0, 0, 0, 0};
    const std::vector<uint8_t> blue = {0x1f, 0x00, 0x1f, 0x00, 0, 0, 0, 0};
    // Blocks are stored row by row, so red, blue, red, blue puts red on the left and blue on the
    // right.
    Append(file, red);
    Append(file, blue);
    Append(file, red);
    Append(file, blue);
    Texture* texture = nullptr;
    ASSERT_EQ(CreateTextureFromMemory(device, file.data(), file.size(), {}, &texture), Result::Ok);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    // Level 3 is 1x1: a purple block.
    uint8_t texels[64];
    const std::vector<uint8_t> last = LevelBytes(texture, 3);
    ASSERT_EQ(last.size(), 8u);
    DecodeDxt1Block(last.data(), texels);
    // The true mean of 255 and 0 is 127.5, but five bits can only give 123 or 132 nearby, hence
    // the tolerance of 8.
    EXPECT_NEAR(texels[0], 128, 8);
    EXPECT_NEAR(texels[1], 0, 4);
    EXPECT_NEAR(texels[2], 128, 8);
    texture->Release();
}

TEST_F(ImageTextureTest, CubeFilesMakeCubeTextures) {
    Device* device = MakeDevice();
    std::vector<uint8_t> file = DdsHeader(2, 2, 2, kArgb, kDdsCubeAllFaces);
    for (uint8_t face = 0; face < 6; ++face) {
        // One face is a 2x2 level and a 1x1 level, five texels of four bytes, and both levels of a
        // face come before the next face. Filling each face with its own value makes a wrong face
        // offset visible: face 3 must read 30.
        Append(file, std::vector<uint8_t>(5 * 4, static_cast<uint8_t>(face * 10)));
    }
    CubeTexture* cube = nullptr;
    ASSERT_EQ(CreateCubeTextureFromMemory(device, file.data(), file.size(), {}, &cube), Result::Ok);
    EXPECT_EQ(cube->GetLevelCount(), 2u);
    for (uint32_t face = 0; face < 6; ++face) {
        const Surface* surface = cube->PeekSurface(static_cast<CubeFace>(face), 1);
        EXPECT_EQ(surface->Bits()[0], face * 10);
    }
    cube->Release();

    // A 2D texture from a cube file takes the first face; a cube from a 2D file is refused.
    Texture* texture = nullptr;
    ASSERT_EQ(CreateTextureFromMemory(device, file.data(), file.size(), {}, &texture), Result::Ok);
    EXPECT_EQ(texture->GetLevelCount(), 2u);
    texture->Release();
    std::vector<uint8_t> flat = DdsHeader(2, 2, 1, kArgb);
    Append(flat, std::vector<uint8_t>(16, 1));
    const char* error = nullptr;
    EXPECT_EQ(
        CreateCubeTextureFromMemory(device, flat.data(), flat.size(), {}, &cube, nullptr, &error),
        Result::InvalidCall);
    EXPECT_STREQ(error, ImageError::kWrongKind);
}

TEST_F(ImageTextureTest, ConversionToARequestedFormat) {
    Device* device = MakeDevice();
    std::vector<uint8_t> file = DdsHeader(4, 4, 1, kArgb);
    for (int i = 0; i < 16; ++i) {
        // Texel bytes are in blue, green, red, alpha order, matching the masks in kArgb.
        Append(file, {0, 0, 255, 255}); // red
    }
    TextureLoadOptions options;
    options.format = Format::Dxt1;
    options.levels = 1;
    Texture* texture = nullptr;
    ASSERT_EQ(CreateTextureFromMemory(device, file.data(), file.size(), options, &texture),
              Result::Ok);
    EXPECT_EQ(texture->GetFormat(), Format::Dxt1);
    const std::vector<uint8_t> block = LevelBytes(texture, 0);
    // The first endpoint of the block, low byte first, must be pure red in 5:6:5.
    EXPECT_EQ(block[0] | (block[1] << 8), 0xf800);
    texture->Release();

    options.format = Format::L8;
    ASSERT_EQ(CreateTextureFromMemory(device, file.data(), file.size(), options, &texture),
              Result::Ok);
    EXPECT_EQ(texture->GetFormat(), Format::L8);
    texture->Release();

    // A depth-stencil format is no valid target for a colour picture, so the request has to fail.
    options.format = Format::D24S8;
    EXPECT_EQ(CreateTextureFromMemory(device, file.data(), file.size(), options, &texture),
              Result::InvalidCall);
}

TEST_F(ImageTextureTest, ProbeThroughTheDeviceCall) {
    std::vector<uint8_t> file = DdsHeader(16, 8, 5, kDxt1);
    // Block counts for 16x8, 8x4, 4x2, 2x1 and 1x1 are 8, 2, 1, 1 and 1, at 8 bytes per block.
    Append(file, std::vector<uint8_t>(64 + 16 + 8 + 8 + 8, 0));
    ImageInfo info;
    ASSERT_EQ(GetImageInfoFromMemory(file.data(), file.size(), info), Result::Ok);
    EXPECT_EQ(info.width, 16u);
    EXPECT_EQ(info.height, 8u);
    EXPECT_EQ(info.mipLevels, 5u);
    EXPECT_EQ(info.format, Format::Dxt1);
    // 100 bytes cuts into the 128-byte header itself, so the error must name the header and not
    // the pixel data.
    file.resize(100);
    const char* error = nullptr;
    EXPECT_EQ(GetImageInfoFromMemory(file.data(), file.size(), info, &error), Result::InvalidCall);
    EXPECT_STREQ(error, ImageError::kTruncatedHeader);
}

// The process id keeps test processes running side by side from sharing a file.
std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "/" + name + std::to_string(::getpid()) + ".bmp";
}

// A file that can't be opened gives an empty vector, which the loader call after it then has to
// reject.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ImageTextureTest, BmpSaveAndLoadGiveTheSamePixels) {
    Device* device = MakeDevice();
    struct Case {
        Format format;
        Format loaded;
    };
    for (const Case c :
         {Case{Format::A8R8G8B8, Format::A8R8G8B8}, Case{Format::X8R8G8B8, Format::R8G8B8}}) {
        SCOPED_TRACE(static_cast<int>(c.format));
        Texture* texture = nullptr;
        // Five texels of three bytes make 15 bytes, so a 24-bit BMP row needs one byte of padding;
        // a width of 4 would not exercise that.
        ASSERT_EQ(device->CreateTexture(5, 3, 1, 0, c.format, Pool::Managed, &texture), Result::Ok);
        LockedRect locked;
        ASSERT_EQ(texture->LockRect(0, locked, nullptr, 0), Result::Ok);
        const std::vector<uint8_t> pixels = Bytes(5 * 3 * 4, 17);
        std::memcpy(locked.bits, pixels.data(), pixels.size());
        if (c.format == Format::X8R8G8B8) {
            // The final comparison covers the fourth byte of each texel too. An X8 format gives
            // that byte no meaning, so it is set to 0xff, the value expected after loading.
            for (size_t i = 3; i < pixels.size(); i += 4) {
                static_cast<uint8_t*>(locked.bits)[i] = 0xff;
            }
        }
        texture->UnlockRect(0);
        // Taken before saving, so the loaded picture is compared with what the texture held and
        // not with the pattern.
        const std::vector<uint8_t> saved = LevelBytes(texture, 0);

        const std::string path = TempPath("save");
        ASSERT_EQ(SaveTextureToBmp(path.c_str(), texture), Result::Ok);
        texture->Release();
        const std::vector<uint8_t> file = ReadFile(path);
        std::remove(path.c_str());

        TextureLoadOptions options;
        options.levels = 1;
        Texture* loaded = nullptr;
        ASSERT_EQ(CreateTextureFromMemory(device, file.data(), file.size(), options, &loaded),
                  Result::Ok);
        EXPECT_EQ(loaded->GetFormat(), c.loaded);
        EXPECT_EQ(LevelBytes(loaded, 0), saved);
        loaded->Release();
    }
}

TEST_F(ImageTextureTest, SavingRefusesWhatItCannotWrite) {
    Device* device = MakeDevice();
    Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::L8, Pool::Managed, &texture), Result::Ok);
    const char* error = nullptr;
    EXPECT_EQ(SaveTextureToBmp("/nonexistent-folder/x.bmp", texture, &error), Result::InvalidCall);
    EXPECT_STREQ(error, ImageError::kWriteFailed);
    // A null path and a null texture are tested separately, both without the optional error
    // output.
    EXPECT_EQ(SaveTextureToBmp(nullptr, texture), Result::InvalidCall);
    EXPECT_EQ(SaveTextureToBmp("x.bmp", nullptr), Result::InvalidCall);
    texture->Release();
}

} // namespace
} // namespace amv::gpu::test
