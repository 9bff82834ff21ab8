/*
 * Builds small run-length packed files in memory, loads them through the texture loader and checks
 * the image that comes back. RletFile lays out the bytes, Block copies them into a heap block and
 * Load hands that block to the loader, whose result the tests use as a RALBlendImage. From there a
 * test either copies the image to a device texture or takes its pixel source and decodes and
 * encodes through a RALPixelView. The fixture opens a headless device first, because the copies
 * need one.
 */
#include "../ral/RalDeviceSupport.h"

#include "core/memory/MallocHeapAllocator.h"
#include "render/ral/RALBlendImage.h"
#include "render/ral/RALRunLengthCodec.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// An "rlet" file: header words, markers, then the data, with room to spare.
std::vector<uint8_t> RletFile(RALFormat format, uint32_t elementSize, uint32_t countWidth,
                              uint32_t width, uint32_t height, std::vector<uint32_t> markers,
                              const std::vector<uint8_t>& data, uint32_t capacity) {
    std::vector<uint32_t> words = {static_cast<uint32_t>(format),
                                   elementSize,
                                   countWidth,
                                   width,
                                   height,
                                   0,
                                   capacity,
                                   static_cast<uint32_t>(data.size()),
                                   static_cast<uint32_t>(markers.size())};
    words.insert(words.end(), markers.begin(), markers.end());
    std::vector<uint8_t> file(words.size() * 4);
    std::memcpy(file.data(), words.data(), file.size());
    file.insert(file.end(), data.begin(), data.end());
    // Zeros fill the space between the data and the capacity. A capacity below the data size cuts
    // the file instead, which the "used past capacity" case relies on: 4 bytes used, 2 kept.
    file.resize(words.size() * 4 + capacity, 0);
    return file;
}

class RunLengthImageTest : public RalDeviceTest {
protected:
    // The base SetUp has to run first: it creates the device and the window that Open uses.
    void SetUp() override {
        RalDeviceTest::SetUp();
        ASSERT_EQ(Open(), RALStatus::Ok);
    }

    KRIntrusivePointer<TextureDataBlock> Block(const std::vector<uint8_t>& bytes) {
        KRIntrusivePointer<TextureDataBlock> block(new TextureDataBlock(&m_heap, bytes.size()));
        if (!bytes.empty()) {
            std::memcpy(block->GetBytes(), bytes.data(), bytes.size());
        }
        return block;
    }

    // The block is a temporary that goes when this returns, so the image has to keep hold of
    // whatever data it decodes later.
    std::unique_ptr<IRALTexture> Load(const std::vector<uint8_t>& bytes, RALTextureDesc& desc) {
        return std::unique_ptr<IRALTexture>(m_loader.Load(Block(bytes).Get(), desc));
    }

    MallocHeapAllocator m_heap;
    RALRunLengthTextureLoader m_loader;
};

TEST_F(RunLengthImageTest, LoadsWithoutDecodingAndCopiesToTheDevice) {
    // 256 x 256 L8, all zero but the last row, which is 255.
    std::vector<uint8_t> data;
    for (int i = 0; i < 255; ++i) {
        // Counts are single bytes, so 255 is the largest; a row of 256 takes two pairs, 255 + 1.
        data.insert(data.end(), {0, 255, 0, 1}); // 256 zeros per row
    }
    data.insert(data.end(), {255, 255, 255, 1});
    const auto file = RletFile(RALFormat::L8, 1, 0, 256, 256, {0, 255}, data, 4096);
    RALTextureDesc desc;
    auto image = Load(file, desc);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(desc.width, 256u);
    EXPECT_EQ(desc.format, RALFormat::L8);
    // The two descriptions differ on purpose: the one handed back describes the plain system
    // memory texture to copy into, the image's own says managed.
    EXPECT_TRUE(desc.systemMemory);
    EXPECT_FALSE(desc.managed);
    EXPECT_TRUE(image->GetDesc().managed);
    EXPECT_EQ(image->Lock(nullptr, 0, 0), nullptr);

    auto* blend = static_cast<RALBlendImage*>(image.get());
    IRALTexture* slot = nullptr;
    ASSERT_TRUE(blend->CopyToDeviceTexture(m_device.get(), &slot));
    // The copy leaves the new texture to the caller. The raw slot stays in use for the second
    // copy, which must not replace it, or the owner would hold a different texture.
    std::unique_ptr<IRALTexture> owned(slot);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->GetDesc().systemMemory);
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(slot->Lock(&pitch, 0, 0));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[255 * pitch + 17], 255);
    EXPECT_EQ(bits[254 * pitch + 255], 0);
    slot->Unlock();
    // A second copy reuses the slot's texture.
    ASSERT_TRUE(blend->CopyToDeviceTexture(m_device.get(), &slot));
    EXPECT_EQ(slot, owned.get());
}

TEST_F(RunLengthImageTest, DecodesAndEncodesThroughThePitch) {
    // The marker 0 with count 3 gives the first row, and the literals 1, 2, 3 give the second.
    const auto file = RletFile(RALFormat::L8, 1, 0, 3, 2, {0}, {0, 3, 1, 2, 3}, 64);
    RALTextureDesc desc;
    auto image = Load(file, desc);
    ASSERT_NE(image, nullptr);
    RALRunLengthSource* source = static_cast<RALBlendImage*>(image.get())->GetPixelSource();
    // Rows of 3 pixels, 5 bytes apart.
    std::vector<uint8_t> pixels(10, 0xEE);
    ASSERT_TRUE(source->DecodeInto(RALPixelView(&desc, pixels.data(), 5)));
    EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 0, 0, 0xEE, 0xEE, 1, 2, 3, 0xEE, 0xEE}));

    pixels = {7, 7, 7, 0xEE, 0xEE, 0, 0, 9, 0xEE, 0xEE};
    // 7 is no marker, so this packs to 7, 7, 7, 0, 2, 9. The two gap bytes of each row must stay
    // out of the data.
    ASSERT_TRUE(source->EncodeFrom(RALPixelView(&desc, pixels.data(), 5)));
    std::vector<uint8_t> back(6, 0);
    ASSERT_TRUE(source->DecodeInto(RALPixelView(&desc, back.data(), 3)));
    EXPECT_EQ(back, (std::vector<uint8_t>{7, 7, 7, 0, 0, 9}));

    // A view of another size or format is refused.
    RALTextureDesc other = desc;
    other.width = 2;
    EXPECT_FALSE(source->DecodeInto(RALPixelView(&other, back.data(), 3)));
    other = desc;
    other.format = RALFormat::A8;
    EXPECT_FALSE(source->DecodeInto(RALPixelView(&other, back.data(), 3)));
}

TEST_F(RunLengthImageTest, ShortDataFailsTheCopy) {
    // Four pixels claimed, three in the data.
    const auto file = RletFile(RALFormat::L8, 1, 0, 2, 2, {}, {1, 2, 3}, 8);
    RALTextureDesc desc;
    auto image = Load(file, desc);
    ASSERT_NE(image, nullptr);
    IRALTexture* slot = nullptr;
    EXPECT_FALSE(
        static_cast<RALBlendImage*>(image.get())->CopyToDeviceTexture(m_device.get(), &slot));
    // A failed copy may still have made a texture; deleting null does nothing if it has not.
    delete slot;
}

TEST_F(RunLengthImageTest, RefusesHeadersThatDoNotFitTheBlock) {
    const std::vector<uint8_t> data = {1, 2, 3, 4};
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        size_t cut = 0;
    };
    // Each file breaks one rule. The nine header words take 36 bytes, so a cut at 39 leaves 3 of
    // the 4 data bytes and a cut at 20 ends inside the header. The 3 x 1 L8 image has 3 bytes, no
    // whole number of 4-byte elements, and 65536 x 65536 x 4 bytes does not fit in 32 bits.
    std::vector<Case> cases = {
        {"element size 3", RletFile(RALFormat::L8, 3, 0, 2, 2, {}, data, 8)},
        {"count width 3", RletFile(RALFormat::L8, 1, 3, 2, 2, {}, data, 8)},
        {"used past capacity", RletFile(RALFormat::L8, 1, 0, 2, 2, {}, data, 2)},
        {"zero width", RletFile(RALFormat::L8, 1, 0, 0, 2, {}, data, 8)},
        {"size not whole elements", RletFile(RALFormat::L8, 4, 0, 3, 1, {}, data, 8)},
        {"format past the table", RletFile(static_cast<RALFormat>(40), 1, 0, 2, 2, {}, data, 8)},
        {"huge image", RletFile(RALFormat::A8R8G8B8, 1, 0, 65536, 65536, {}, data, 8)},
        {"data past the block", RletFile(RALFormat::L8, 1, 0, 2, 2, {}, data, 8), 39},
        {"header cut", RletFile(RALFormat::L8, 1, 0, 2, 2, {}, data, 8), 20},
    };
    // A marker count that reaches past the block.
    cases.push_back({"marker count", RletFile(RALFormat::L8, 1, 0, 2, 2, {}, data, 8)});
    // Byte 32 is the low byte of the ninth word, the marker count. 255 markers would need 1020
    // bytes after the header, and the file has 44 in all.
    cases.back().file[32] = 0xFF;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cut != 0) {
            c.file.resize(c.cut);
        }
        RALTextureDesc desc;
        EXPECT_EQ(Load(c.file, desc), nullptr);
    }
    RALTextureDesc desc;
    EXPECT_EQ(m_loader.Load(nullptr, desc), nullptr);
}

} // namespace
