/*
 * Checks how textures, surfaces, cube textures and buffers are created, locked, filled and read
 * back, along with the colour packing behind them. The tests that need a device get one from
 * MakeDevice, create a resource, lock it for a pointer and pitch, and compare these with sizes and
 * offsets worked out by hand. A lock has to be matched by an unlock, and Release gives the
 * resource back at the end. Much of the code covers refusals, where the result code matters as
 * much as the null pointer left behind.
 */
#include "GpuTestDevice.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/FormatInfo.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"

#include <cstring>

namespace amv::gpu::test {
namespace {

using ResourceLockTest = GpuTest;

// Pitch is the byte length of one row of pixels, or of one row of 4x4 blocks for the DXT formats,
// with no padding added. A 5x3 A8R8G8B8 level has a pitch of 5 * 4 = 20 and a size of 20 * 3 = 60.
// A 5x3 Dxt1 level is 2 blocks wide and 1 high, so both its pitch and its size are 2 * 8 = 16.
TEST_F(ResourceLockTest, EveryFormatHasItsPitchAndSize) {
    struct Case {
        Format format;
        uint32_t width;
        uint32_t height;
        int32_t pitch;
        size_t size;
    };
    const Case cases[] = {
        {Format::A8R8G8B8, 5, 3, 20, 60},
        {Format::X8R8G8B8, 5, 3, 20, 60},
        {Format::A8B8G8R8, 5, 3, 20, 60},
        {Format::R8G8B8, 5, 3, 20, 60}, // four bytes a pixel
        {Format::A4R4G4B4, 5, 3, 10, 30},
        {Format::A8, 5, 3, 5, 15},
        {Format::L8, 5, 3, 5, 15},
        {Format::A8L8, 5, 3, 10, 30},
        {Format::R32F, 5, 3, 20, 60},
        {Format::R16F, 5, 3, 10, 30},
        {Format::A16B16G16R16F, 5, 3, 40, 120},
        {Format::Dxt1, 8, 8, 16, 32}, // 2x2 blocks of 8 bytes
        {Format::Dxt1, 5, 3, 16, 16}, // partial blocks round up
        {Format::Dxt3, 8, 4, 32, 32},
        {Format::Dxt5, 1, 1, 16, 16},
    };
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    for (const Case& c : cases) {
        Texture* texture = nullptr;
        // The format number is streamed into the messages because the table is walked in one test
        // and a bare failure would not tell which row it came from.
        ASSERT_EQ(device->CreateTexture(c.width, c.height, 1, 0, c.format, Pool::Managed, &texture),
                  Result::Ok)
            << static_cast<uint32_t>(c.format);
        LockedRect locked;
        ASSERT_EQ(texture->LockRect(0, locked, nullptr, 0), Result::Ok);
        EXPECT_EQ(locked.pitch, c.pitch) << static_cast<uint32_t>(c.format);
        EXPECT_EQ(texture->PeekLevel(0)->ByteSize(), c.size) << static_cast<uint32_t>(c.format);
        EXPECT_EQ(texture->UnlockRect(0), Result::Ok);
        texture->Release();
    }
}

// The expected bytes are in memory order, lowest address first. For A4R4G4B4 the colour 0x80112233
// keeps one nibble a channel, 8, 1, 2 and 3, which makes the 16-bit value 0x8123 and so the bytes
// 0x23, 0x81.
TEST_F(ResourceLockTest, ColourByteOrdersAreThoseOfTheFormats) {
    const uint32_t argb = 0x80112233;
    struct Case {
        Format format;
        uint32_t bytes;
        uint8_t expected[4];
    };
    const Case cases[] = {
        {Format::A8R8G8B8, 4, {0x33, 0x22, 0x11, 0x80}},
        {Format::X8R8G8B8, 4, {0x33, 0x22, 0x11, 0xff}}, // the unused byte reads opaque
        {Format::R8G8B8, 4, {0x33, 0x22, 0x11, 0xff}},
        {Format::A8B8G8R8, 4, {0x11, 0x22, 0x33, 0x80}},
        {Format::A4R4G4B4, 2, {0x23, 0x81, 0, 0}},
        {Format::A8, 1, {0x80, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t out[8] = {};
        // PackColour returns the number of bytes it wrote, and only that many are compared; the
        // trailing zeros in the shorter rows are filler.
        ASSERT_EQ(PackColour(c.format, argb, out), c.bytes) << static_cast<uint32_t>(c.format);
        EXPECT_EQ(std::memcmp(out, c.expected, c.bytes), 0) << static_cast<uint32_t>(c.format);
    }
}

TEST_F(ResourceLockTest, LevelsRectanglesAndReadBackThroughASurface) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    Texture* texture = nullptr;
    // A level count of 0 asks for the full chain, halving each side down to 1x1 and holding a side
    // at 1 once it gets there.
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, Format::A8R8G8B8, Pool::Managed, &texture),
              Result::Ok);
    ASSERT_EQ(texture->GetLevelCount(), 5u); // 16x8, 8x4, 4x2, 2x1, 1x1
    SurfaceDesc desc;
    // Level 3 is 16 >> 3 = 2 wide and 8 >> 3 = 1 high. Levels count from 0, so with five of them
    // index 5 is the first one refused.
    ASSERT_EQ(texture->GetLevelDesc(3, desc), Result::Ok);
    EXPECT_EQ(desc.width, 2u);
    EXPECT_EQ(desc.height, 1u);
    EXPECT_EQ(texture->GetLevelDesc(5, desc), Result::InvalidCall);

    // A rectangle lock points at its first pixel with the whole surface's pitch.
    const Rect rect{2, 1, 4, 3};
    LockedRect locked;
    // The rectangle is left, top, right, bottom with the right and bottom edges outside it, so
    // this one covers columns 2 and 3 of rows 1 and 2. The pitch stays 16 * 4 = 64, since stepping
    // down a row must still cross the whole surface.
    ASSERT_EQ(texture->LockRect(0, locked, &rect, 0), Result::Ok);
    EXPECT_EQ(locked.pitch, 64);
    static_cast<uint8_t*>(locked.bits)[0] = 0x5a;
    EXPECT_EQ(texture->LockRect(0, locked, nullptr, 0), Result::InvalidCall); // already locked
    ASSERT_EQ(texture->UnlockRect(0), Result::Ok);
    // An unlock needs a lock to match it, and a texture level takes one lock at a time, unlike the
    // buffers further down.
    EXPECT_EQ(texture->UnlockRect(0), Result::InvalidCall);
    // GetSurfaceLevel hands out a reference that has to be released, whereas the surfaces from
    // PeekLevel are used in these tests without a Release.
    Surface* level = texture->GetSurfaceLevel(0);
    ASSERT_NE(level, nullptr);
    // Row 1, column 2 lies at byte 1 * 64 + 2 * 4 = 72, which is where the locked pointer wrote
    // its first byte.
    EXPECT_EQ(level->Bits()[1 * 64 + 2 * 4], 0x5a);
    level->Release();

    // In order: a right edge past the width of 16, a negative left edge, an empty rectangle whose
    // left equals its right, and a bottom edge past the height of 8. A refused lock also has to
    // null the pointer, so that the address of an earlier lock is not used by mistake.
    const Rect outside[] = {{0, 0, 17, 1}, {-1, 0, 1, 1}, {3, 3, 3, 4}, {0, 7, 1, 9}};
    for (const Rect& bad : outside) {
        EXPECT_EQ(texture->LockRect(0, locked, &bad, 0), Result::InvalidCall);
        EXPECT_EQ(locked.bits, nullptr);
    }
    EXPECT_EQ(texture->LockRect(9, locked, nullptr, 0), Result::InvalidCall);
    // Discard is for dynamic textures only.
    EXPECT_EQ(texture->LockRect(0, locked, nullptr, LockFlag::Discard), Result::InvalidCall);
    texture->Release();

    Texture* dxt = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, Format::Dxt5, Pool::Managed, &dxt), Result::Ok);
    // Block formats are addressed in whole 4x4 blocks. Left 4 and top 8 mean block column 1 and
    // block row 2; a row of four 16-byte blocks is 64 bytes, so the offset is 2 * 64 + 16 = 144.
    const Rect blockRect{4, 8, 8, 12};
    ASSERT_EQ(dxt->LockRect(0, locked, &blockRect, 0), Result::Ok);
    EXPECT_EQ(static_cast<uint8_t*>(locked.bits) - dxt->PeekLevel(0)->Bits(), 2 * 64 + 16);
    dxt->UnlockRect(0);
    // Left 2 and right 6 fall inside blocks, and no byte address stands for the middle of a block,
    // so the lock is refused.
    const Rect unaligned{2, 0, 6, 4};
    EXPECT_EQ(dxt->LockRect(0, locked, &unaligned, 0), Result::InvalidCall);
    dxt->Release();
}

TEST_F(ResourceLockTest, DepthRenderTargetAndDefaultPoolLocksFollowThePlatform) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    LockedRect locked;
    Surface* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, Format::D24S8, &depth), Result::Ok);
    EXPECT_EQ(depth->Lock(locked, nullptr, 0), Result::InvalidCall);
    depth->Release();

    Texture* still = nullptr;
    // Usage 0 means the texture is not dynamic, and in the default pool that leaves it without CPU
    // access.
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Default, &still),
              Result::Ok);
    EXPECT_EQ(still->LockRect(0, locked, nullptr, 0), Result::InvalidCall);
    still->Release();

    // Render targets are read back through a system-memory copy.
    Surface* target = nullptr;
    Surface* copy = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 4, Format::A8R8G8B8, false, &target), Result::Ok);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 4, Format::A8R8G8B8, Pool::SystemMem, &copy),
              Result::Ok);
    // Clear works on the bound render target, so the target has to be set before it can be filled.
    ASSERT_EQ(device->SetRenderTarget(0, target), Result::Ok);
    ASSERT_EQ(device->Clear(0, nullptr, ClearFlag::Target, 0xff102030, 1.0f, 0), Result::Ok);
    ASSERT_EQ(device->GetRenderTargetData(target, copy), Result::Ok);
    ASSERT_EQ(copy->Lock(locked, nullptr, LockFlag::ReadOnly), Result::Ok);
    const uint8_t expected[4] = {0x30, 0x20, 0x10, 0xff};
    // This is the last pixel, column 7 of row 3: the pitch is 8 * 4 = 32, giving byte 3 * 32 + 7 *
    // 4 = 124 of 128. Checking the far corner shows that the clear and the copy both reached the
    // end.
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(locked.bits) + 7 * 4 + 3 * 32, expected, 4), 0);
    copy->Unlock();
    // The copy goes one way only, from a render target into system memory, so swapped arguments
    // are refused.
    EXPECT_EQ(device->GetRenderTargetData(copy, target), Result::InvalidCall);
    target->Release();
    copy->Release();
}

TEST_F(ResourceLockTest, BufferLocksHonourRangesAndHints) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    VertexBuffer* vertices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(100, Usage::Dynamic | Usage::WriteOnly, Pool::Default,
                                         &vertices),
              Result::Ok);
    void* bits = nullptr;
    // With 100 bytes in the buffer, this lock covers bytes 40 to 99.
    ASSERT_EQ(vertices->Lock(40, 0, &bits, LockFlag::Discard), Result::Ok); // 0 = to the end
    EXPECT_EQ(static_cast<const uint8_t*>(bits), vertices->Bytes() + 40);
    EXPECT_EQ(vertices->GetLastLockFlags(), LockFlag::Discard);
    ASSERT_EQ(vertices->Lock(96, 4, &bits, LockFlag::NoOverwrite), Result::Ok); // locks nest
    vertices->Unlock();
    vertices->Unlock();
    // Buffer locks are counted: two locks take two unlocks, and the third finds nothing left to
    // undo.
    EXPECT_EQ(vertices->Unlock(), Result::InvalidCall);

    struct Case {
        uint32_t offset;
        uint32_t size;
        uint32_t flags;
    };
    // A size of 0 at offset 100 is refused because nothing remains to the end. Offset 0xffffffff
    // plus 2 wraps round to 1 in 32 bits, so a range check that simply adds the two would let it
    // through. The last row has a valid range, but its flags contradict each other.
    const Case refused[] = {
        {0, 101, 0}, {100, 0, 0},         {101, 0, 0},
        {90, 20, 0}, {0xffffffffu, 2, 0}, {0, 0, LockFlag::ReadOnly | LockFlag::Discard},
    };
    for (const Case& c : refused) {
        // A non-null marker goes in first, so the null check below proves that the refused call
        // wrote the pointer.
        bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(vertices->Lock(c.offset, c.size, &bits, c.flags), Result::InvalidCall)
            << c.offset << "+" << c.size;
        EXPECT_EQ(bits, nullptr);
    }
    vertices->Release();

    IndexBuffer* indices = nullptr;
    EXPECT_EQ(device->CreateIndexBuffer(0, 0, Format::Index16, Pool::Managed, &indices),
              Result::InvalidCall);
    EXPECT_EQ(device->CreateIndexBuffer(12, 0, static_cast<Format>(102), Pool::Managed, &indices),
              Result::InvalidCall); // 32-bit indices are not offered
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, Format::Index16, Pool::Managed, &indices),
              Result::Ok);
    indices->Release();
}

// The renderer fills static buffers with discard: on a buffer that is not dynamic the hints are
// ignored, the lock is a plain one and what was written stays.
TEST_F(ResourceLockTest, HintsOnStaticBuffersLockPlainlyAndKeepTheContents) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(16, Usage::WriteOnly, Pool::Managed, &vertices),
              Result::Ok);
    ASSERT_EQ(device->CreateIndexBuffer(16, 0, Format::Index16, Pool::Default, &indices),
              Result::Ok);
    // Both kinds are driven through their common base, one from the managed pool and one from the
    // default pool, to show that the rule depends on neither.
    Buffer* const buffers[] = {vertices, indices};
    const uint32_t hints[] = {LockFlag::Discard, LockFlag::NoOverwrite,
                              LockFlag::Discard | LockFlag::NoOverwrite};
    for (Buffer* buffer : buffers) {
        void* bits = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &bits, 0), Result::Ok);
        // The known pattern is written under a plain lock, so any byte a later hint disturbs will
        // show.
        std::memset(bits, 0xa5, 16);
        buffer->Unlock();
        for (uint32_t hint : hints) {
            // Each hint locks bytes 4 to 11 only, which also shows that the range is still
            // honoured when the hint is ignored.
            ASSERT_EQ(buffer->Lock(4, 8, &bits, hint), Result::Ok) << hint;
            EXPECT_EQ(static_cast<const uint8_t*>(bits), buffer->Bytes() + 4);
            // The flags as the caller passed them, so tests above can see the hint was given.
            EXPECT_EQ(buffer->GetLastLockFlags(), hint);
            EXPECT_EQ(static_cast<const uint8_t*>(bits)[0], 0xa5) << hint;
            EXPECT_EQ(buffer->Unlock(), Result::Ok);
        }
        const uint8_t expected[16] = {0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5,
                                      0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5};
        EXPECT_EQ(std::memcmp(buffer->Bytes(), expected, 16), 0);
        // Read-only with discard stays a contradiction.
        EXPECT_EQ(buffer->Lock(0, 0, &bits, LockFlag::ReadOnly | LockFlag::Discard),
                  Result::InvalidCall);
        // A refused lock must not raise the lock count, or the buffer would stay locked with no
        // unlock to come.
        EXPECT_FALSE(buffer->IsLocked());
    }
    vertices->Release();
    indices->Release();
}

// InvalidCall answers requests that break a rule, while NotAvailable answers ones this device
// cannot meet, such as a width of 8192 or a D32 depth surface. A 4x4 texture has three levels,
// 4x4, 2x2 and 1x1, so asking for four breaks a rule.
TEST_F(ResourceLockTest, BadSizesAndFormatsAreRefused) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    Texture* texture = nullptr;
    CubeTexture* cube = nullptr;
    Surface* surface = nullptr;
    EXPECT_EQ(device->CreateTexture(0, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture),
              Result::InvalidCall);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, Format::Unknown, Pool::Managed, &texture),
              Result::InvalidCall);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, static_cast<Format>(23), Pool::Managed, &texture),
              Result::InvalidCall); // a 16-bit format the device does not offer
    EXPECT_EQ(device->CreateTexture(4, 4, 4, 0, Format::A8R8G8B8, Pool::Managed, &texture),
              Result::InvalidCall); // more levels than the chain has
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, Format::D24S8, Pool::Managed, &texture),
              Result::InvalidCall);
    EXPECT_EQ(device->CreateTexture(8192, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture),
              Result::NotAvailable);
    // The managed pool is what makes this fail: the format and size are the same as those of
    // textures created elsewhere in these tests.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Managed,
                                    &texture),
              Result::InvalidCall);
    // The pointers began as null and must still be null after the refusals, so a caller can test
    // the pointer as well as the result.
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(device->CreateRenderTarget(8, 8, Format::Dxt1, false, &surface), Result::InvalidCall);
    EXPECT_EQ(device->CreateDepthStencilSurface(8, 8, Format::A8R8G8B8, &surface),
              Result::InvalidCall);
    EXPECT_EQ(device->CreateDepthStencilSurface(8, 8, Format::D32, &surface), Result::NotAvailable);
    EXPECT_EQ(device->CreateCubeTexture(0, 1, 0, Format::A8R8G8B8, Pool::Managed, &cube),
              Result::InvalidCall);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(cube, nullptr);
}

TEST_F(ResourceLockTest, CubeFacesAreSeparateChains) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    CubeTexture* cube = nullptr;
    // An edge of 8 with level count 0 gives 8, 4, 2 and 1, which is four levels on each face.
    ASSERT_EQ(device->CreateCubeTexture(8, 0, 0, Format::A8R8G8B8, Pool::Managed, &cube),
              Result::Ok);
    EXPECT_EQ(cube->GetLevelCount(), 4u);
    LockedRect locked;
    ASSERT_EQ(cube->LockRect(CubeFace::NegativeZ, 1, locked, nullptr, 0), Result::Ok);
    EXPECT_EQ(locked.pitch, 16);
    // Level 1 is 4x4 at four bytes a pixel, so this fills exactly its 64 bytes.
    std::memset(locked.bits, 0x7f, 16 * 4);
    cube->UnlockRect(CubeFace::NegativeZ, 1);
    EXPECT_EQ(cube->PeekSurface(CubeFace::NegativeZ, 1)->Bits()[0], 0x7f);
    // The same level of another face still holds zeros, so the faces do not share storage and new
    // storage starts out cleared.
    EXPECT_EQ(cube->PeekSurface(CubeFace::PositiveZ, 1)->Bits()[0], 0);
    // The six faces are numbered 0 to 5, which makes 6 the first value out of range.
    EXPECT_EQ(cube->LockRect(static_cast<CubeFace>(6), 0, locked, nullptr, 0), Result::InvalidCall);
    cube->Release();
}

} // namespace
} // namespace amv::gpu::test
