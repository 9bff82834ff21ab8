/*
 * Exercises textures, render targets, the image loader and device-loss handling through the RAL
 * interfaces on a headless device. Textures come from the device as empty objects and get their
 * storage from Create, which takes the device and a description; the loader does both steps and
 * writes what it found back into the caller's description. Surfaces obtained from the device or
 * from a texture carry a reference that the test gives back with Release. Render targets share
 * depth surfaces that live as long as some target does. Device loss reaches the safe target
 * through the message bus, while buffers are told directly.
 */
#include "../../platform/gpu/ImageTestFiles.h"
#include "RalDeviceSupport.h"

#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"
#include "render/ral/IRALBuffers.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/ral/d3d/RALTextureD3D.h"

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

namespace {

using namespace amv::gpu::test;
using amv::gpu::Format;

// The description is for managed storage, with one level unless the caller asks for more.
RALTextureDesc Desc(uint32_t width, uint32_t height, RALFormat format, uint32_t levels = 1) {
    RALTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.levels = levels;
    desc.format = format;
    desc.managed = true;
    return desc;
}

class TextureTest : public RalDeviceTest {
protected:
    void SetUp() override {
        RalDeviceTest::SetUp();
        // The bus becomes the global instance before the device opens and stays so until the base
        // class has torn down, so that an object registering or unregistering in between finds it.
        KRMessageManager::SetInstance(&m_bus);
        ASSERT_EQ(Open(), RALStatus::Ok);
    }
    void TearDown() override {
        RalDeviceTest::TearDown();
        KRMessageManager::SetInstance(nullptr);
    }

    // Fills level 0 of an A8R8G8B8 texture with one colour, B G R A in memory.
    static void Fill(IRALTexture& texture, uint8_t r, uint8_t g, uint8_t b) {
        int32_t pitch = 0;
        auto* bits = static_cast<uint8_t*>(texture.Lock(&pitch, 0, 0));
        // A failed ASSERT leaves just this helper; the test that called it runs on.
        ASSERT_NE(bits, nullptr);
        for (uint32_t y = 0; y < texture.GetDesc().height; ++y) {
            for (uint32_t x = 0; x < texture.GetDesc().width; ++x) {
                // Rows are stepped by the pitch that Lock returned, which may be larger than width
                // x 4.
                uint8_t* p = bits + y * pitch + x * 4;
                p[0] = b;
                p[1] = g;
                p[2] = r;
                p[3] = 255;
            }
        }
        texture.Unlock();
    }

    KRMessageManager m_bus;
};

TEST_F(TextureTest, ConvertsToDxt1AndRefusesOtherTargets) {
    std::unique_ptr<IRALTexture> texture(m_device->CreateTexture());
    ASSERT_TRUE(texture->Create(m_device.get(), Desc(64, 64, RALFormat::A8R8G8B8)));
    Fill(*texture, 200, 100, 50);

    // DXT3 is refused as a target, and so is DXT1 at another size. Asking for the format the
    // texture already has succeeds without touching the texels.
    EXPECT_FALSE(texture->ConvertFormat(m_device.get(), Desc(64, 64, RALFormat::DXT3)));
    EXPECT_FALSE(texture->ConvertFormat(m_device.get(), Desc(32, 64, RALFormat::DXT1)));
    EXPECT_TRUE(texture->ConvertFormat(m_device.get(), Desc(64, 64, RALFormat::A8R8G8B8)));
    EXPECT_EQ(texture->GetDesc().format, RALFormat::A8R8G8B8);
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(texture->Lock(&pitch, 0, 0));
    ASSERT_NE(bits, nullptr);
    // Byte 2 of a texel is red, which Fill set to 200.
    EXPECT_EQ(bits[2], 200); // untouched
    texture->Unlock();

    ASSERT_TRUE(texture->ConvertFormat(m_device.get(), Desc(64, 64, RALFormat::DXT1)));
    EXPECT_EQ(texture->GetDesc().format, RALFormat::DXT1);
    auto* d3d = static_cast<RALTextureD3D*>(texture.get());
    // GetSurface hands out a reference, given back at the end of the test.
    amv::gpu::Surface* level = d3d->GetSurface(0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetFormat(), Format::Dxt1);
    // DXT1 stores 8 bytes for a block of 4 x 4 texels, so 64 x 64 texels make 16 x 16 blocks, or
    // 2048 bytes.
    EXPECT_EQ(level->ByteSize(), 2048u);
    // Red and blue were swapped back into the compressor's order.
    const uint8_t flat[8] = {0x26, 0xcb, 0x26, 0xcb, 0, 0, 0, 0};
    // The texture has a single colour, so any block will do; this is number 100 of 256.
    EXPECT_EQ(std::memcmp(level->Bits() + 8 * 100, flat, 8), 0);
    level->Release();
}

TEST_F(TextureTest, ASecondCreateGivesUpTheFirstTexture) {
    std::unique_ptr<IRALTexture> texture(m_device->CreateTexture());
    ASSERT_TRUE(texture->Create(m_device.get(), Desc(8, 8, RALFormat::A8R8G8B8)));
    ASSERT_TRUE(texture->Create(m_device.get(), Desc(16, 16, RALFormat::A8R8G8B8)));
    EXPECT_EQ(texture->GetDesc().width, 16u);
    texture.reset();
    // Nothing of the two is left on the device.
    EXPECT_EQ(Native()->CountDefaultPoolResources(), 0u);
    // A device that was never opened cannot create a texture, even for an object made by an open
    // one.
    RALDeviceD3D closed;
    std::unique_ptr<IRALTexture> orphan(m_device->CreateTexture());
    EXPECT_FALSE(orphan->Create(&closed, Desc(8, 8, RALFormat::A8R8G8B8)));
}

// GetTexelChannels just computes addresses into the caller's image. With a pitch of 8, texel (1,
// 1) at 4 bytes each starts at 1 x 8 + 1 x 4 = 12, which is image[1][4]; blue comes first, red 2
// bytes on and alpha 3.
TEST_F(TextureTest, TexelChannelsByFormat) {
    uint8_t image[2][8] = {};
    uint8_t* r = nullptr;
    uint8_t* g = nullptr;
    uint8_t* b = nullptr;
    uint8_t* a = nullptr;
    std::unique_ptr<IRALTexture> texture(m_device->CreateTexture());
    ASSERT_TRUE(
        texture->GetTexelChannels(1, 1, &image[0][0], RALFormat::A8R8G8B8, 8, &r, &g, &b, &a));
    EXPECT_EQ(b, &image[1][4]);
    EXPECT_EQ(r, &image[1][6]);
    EXPECT_EQ(a, &image[1][7]);
    ASSERT_TRUE(
        texture->GetTexelChannels(1, 1, &image[0][0], RALFormat::R8G8B8, 8, &r, &g, &b, &a));
    // A format without alpha sets the pointer to null, so the address left by the call before does
    // not survive.
    EXPECT_EQ(a, nullptr);
    ASSERT_TRUE(texture->GetTexelChannels(3, 1, &image[0][0], RALFormat::L8, 8, &r, &g, &b, &a));
    // L8 hands out its single byte through the alpha pointer: 1 x 8 + 3 = 11, which is
    // image[1][3].
    EXPECT_EQ(a, &image[1][3]);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(b, nullptr);
    // Texels of a block-compressed format have no bytes of their own, so the call fails.
    EXPECT_FALSE(texture->GetTexelChannels(0, 0, &image[0][0], RALFormat::DXT1, 8, &r, &g, &b, &a));
}

TEST_F(TextureTest, RenderTargetsShareGrowingDepthSurfaces) {
    // Without D16 the targets fall back to D24X8.
    m_device->GetAdapter()->GetFaultPlan().refusedFormats = {Format::D16};
    // This reference is held to the end of the target checks, to compare with what EndRenderTarget
    // puts back.
    amv::gpu::Surface* backBuffer = m_device->GetRenderTarget(0);
    ASSERT_NE(backBuffer, nullptr);
    {
        std::unique_ptr<IRALTexture> small(m_device->CreateRenderTarget());
        const RALTextureDesc smallDesc = Desc(256, 256, RALFormat::A8R8G8B8);
        ASSERT_TRUE(small->Create(m_device.get(), smallDesc));
        bool wantsDepth = true;
        ASSERT_TRUE(small->BeginRenderTarget(smallDesc, wantsDepth));
        EXPECT_TRUE(wantsDepth);
        // Slot 0 stays empty because D16 is refused; the surface is found in slot 1.
        EXPECT_EQ(RALRenderTargetD3D::GetSharedDepth(0), nullptr);
        amv::gpu::Surface* shared = RALRenderTargetD3D::GetSharedDepth(1);
        ASSERT_NE(shared, nullptr);
        // The shared surface is larger than the 256 x 256 target that asked for it.
        EXPECT_EQ(shared->GetWidth(), 512u);
        EXPECT_EQ(shared->GetHeight(), 512u);
        EXPECT_EQ(shared->GetFormat(), Format::D24X8);
        EXPECT_EQ(m_device->GetDepthFormat(), RALFormat::D24X8);
        // The red clear goes to the small target and is what the read back below looks for.
        m_device->Clear(true, true, false, {1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        ASSERT_TRUE(small->EndRenderTarget());
        // EndRenderTarget puts back both the back buffer and its depth surface, hence D24S8 again.
        amv::gpu::Surface* restored = m_device->GetRenderTarget(0);
        EXPECT_EQ(restored, backBuffer);
        restored->Release();
        EXPECT_EQ(m_device->GetDepthFormat(), RALFormat::D24S8);

        // Read back: mode 6 only.
        int32_t pitch = 0;
        EXPECT_EQ(small->Lock(&pitch, 0, 0), nullptr);
        auto* bits = static_cast<uint8_t*>(small->Lock(&pitch, 0, kRALLockReadBack));
        ASSERT_NE(bits, nullptr);
        // Red is byte 2 and blue byte 0, as in Fill.
        EXPECT_EQ(bits[2], 255);
        EXPECT_EQ(bits[0], 0);
        small->Unlock();

        std::unique_ptr<IRALTexture> large(m_device->CreateRenderTarget());
        const RALTextureDesc largeDesc = Desc(1024, 768, RALFormat::A8R8G8B8);
        ASSERT_TRUE(large->Create(m_device.get(), largeDesc));
        wantsDepth = true;
        ASSERT_TRUE(large->BeginRenderTarget(largeDesc, wantsDepth));
        large->EndRenderTarget();
        // The pointer is fetched again, since growing the surface may have replaced the old one.
        shared = RALRenderTargetD3D::GetSharedDepth(1);
        ASSERT_NE(shared, nullptr);
        // The larger target did not fit into 512 x 512, so the shared surface grew to 1024 x 768.
        EXPECT_EQ(shared->GetWidth(), 1024u);
        EXPECT_EQ(shared->GetHeight(), 768u);

        // Not wanted: none set.
        wantsDepth = false;
        ASSERT_TRUE(small->BeginRenderTarget(smallDesc, wantsDepth));
        EXPECT_EQ(m_device->GetDepthFormat(), RALFormat::Unknown);
        small->EndRenderTarget();
        // Both targets of this scope still exist; leaving it destroys them.
        EXPECT_EQ(RALRenderTargetD3D::GetLiveCount(), 2u);
    }
    // The last target gone, the shared surfaces go with it.
    EXPECT_EQ(RALRenderTargetD3D::GetSharedDepth(1), nullptr);
    backBuffer->Release();

    // Create was not called on this target, so it can neither begin nor end.
    std::unique_ptr<IRALTexture> empty(m_device->CreateRenderTarget());
    bool wantsDepth = true;
    EXPECT_FALSE(empty->BeginRenderTarget(Desc(4, 4, RALFormat::A8R8G8B8), wantsDepth));
    EXPECT_FALSE(empty->EndRenderTarget());
}

TEST_F(TextureTest, LoaderMakesTexturesFromImageFiles) {
    std::unique_ptr<IRALTextureLoader> loader(m_device->CreateTextureLoader());
    RALTextureDesc desc;
    desc.systemMemory = true;

    std::vector<uint8_t> p8 = DdsHeader(4, 4, 1, {kDdsPalette8, 0, 8, 0, 0, 0, 0});
    // A palette of 256 entries of 4 bytes comes first, then one index byte for each of the 16
    // texels.
    Append(p8, std::vector<uint8_t>(256 * 4, 7));
    Append(p8, std::vector<uint8_t>(16, 3));
    std::unique_ptr<IRALTexture> palettised(loader->Load({p8.data(), p8.size()}, desc));
    ASSERT_NE(palettised, nullptr);
    // The loader overwrites the format and size in the description and sets managed, but leaves
    // systemMemory as the caller had it.
    EXPECT_EQ(desc.format, RALFormat::L8);
    EXPECT_EQ(desc.width, 4u);
    EXPECT_TRUE(desc.managed);
    EXPECT_TRUE(desc.systemMemory); // the caller's
    EXPECT_FALSE(desc.cubeMap);
    EXPECT_EQ(palettised->GetDesc().format, RALFormat::L8);

    const DdsPixelFormat argb{kDdsRgb | kDdsAlphaPixels, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000};
    std::vector<uint8_t> cube = DdsHeader(4, 4, 1, argb, kDdsCubeAllFaces);
    // Each face is filled with its own number, so the bytes read back tell which face was locked.
    for (uint8_t face = 0; face < 6; ++face) {
        Append(cube, std::vector<uint8_t>(16 * 4, face));
    }
    // The description still says L8 from the load before; the loader replaces that with what the
    // file holds.
    std::unique_ptr<IRALTexture> cubeTexture(loader->Load({cube.data(), cube.size()}, desc));
    ASSERT_NE(cubeTexture, nullptr);
    EXPECT_TRUE(desc.cubeMap);
    EXPECT_EQ(desc.format, RALFormat::A8R8G8B8);
    int32_t pitch = 0;
    auto* face3 = static_cast<uint8_t*>(cubeTexture->Lock(&pitch, 0, 3));
    ASSERT_NE(face3, nullptr);
    EXPECT_EQ(face3[0], 3);
    cubeTexture->Unlock();
    // The faces are numbered 0 to 5.
    EXPECT_EQ(cubeTexture->Lock(&pitch, 0, 6), nullptr);
    EXPECT_FALSE(cubeTexture->Recreate(m_device.get(), desc));

    const std::vector<uint8_t> garbage = Bytes(300, 5);
    EXPECT_EQ(loader->Load({garbage.data(), garbage.size()}, desc), nullptr);
    EXPECT_EQ(loader->Load({nullptr, 0}, desc), nullptr);
}

TEST_F(TextureTest, SafeTargetAndDefaultPoolBuffersLetAStrictResetThrough) {
    const RALTextureDesc desc = Desc(32, 32, RALFormat::A8R8G8B8);
    // The safe target keeps hold of its description, from which it rebuilds the texture after a
    // reset.
    RALSafeRenderTargetD3D safe(&desc);
    ASSERT_TRUE(safe.CreateNow(m_device.get()));
    std::unique_ptr<IRALVertexBuffer> dynamic(m_device->CreateVertexBuffer());
    ASSERT_TRUE(dynamic->CreateDynamic(256));
    std::unique_ptr<IRALIndexBuffer> managed(m_device->CreateIndexBuffer());
    ASSERT_TRUE(managed->Create(64, true, true));
    // Direct3D 9 refuses a reset while default-pool resources exist. With the strict mode on, the
    // safe target and the dynamic buffer must both be gone before Reset is called.
    Native()->SetStrictReset(true);

    Native()->Lose();
    ASSERT_EQ(m_device->TestCooperativeLevel(), RALStatus::DeviceLost);
    RALDeviceLostOrResetMessage lost(false, m_device.get());
    m_bus.Send(&lost);
    EXPECT_EQ(safe.GetRenderTarget(), nullptr);
    // OnDeviceLost on a buffer just marks whether it must be made again. The managed one survives
    // the loss; the dynamic one has to be released here and created again after the reset.
    dynamic->OnDeviceLost();
    managed->OnDeviceLost();
    EXPECT_FALSE(managed->NeedsRecreate());
    ASSERT_TRUE(dynamic->NeedsRecreate());
    dynamic->Release();

    // The first poll after the loss reported DeviceLost; this next one reports that a reset is now
    // possible.
    ASSERT_EQ(m_device->TestCooperativeLevel(), RALStatus::DeviceNotReset);
    ASSERT_TRUE(m_device->Reset());
    RALDeviceLostOrResetMessage reset(true, m_device.get());
    m_bus.Send(&reset);
    ASSERT_NE(safe.GetRenderTarget(), nullptr);
    EXPECT_EQ(safe.GetRenderTarget()->GetDesc().width, 32u);
    // Unlike the safe target, the buffer does not come back by itself.
    EXPECT_TRUE(dynamic->CreateDynamic(256));

    // A plain message of the same type carries no device: ignored.
    KRMessage plain(MsgType::DeviceLostOrReset);
    m_bus.Send(&plain);
    EXPECT_NE(safe.GetRenderTarget(), nullptr);
}

} // namespace
