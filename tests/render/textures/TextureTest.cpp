/*
 * Tests how texture resources are loaded, and how device-backed textures survive a lost device.
 * The loader tests register a TextureLoader under type 15 with recorders for image decoding and
 * animation building, request files from a fixture database, then compare what the recorders noted
 * with the resource that came back. The device tests open a device, create textures tied to a
 * message bus and send lost and reset messages over it. A loss has to be sent before its reset,
 * because the tests look at the state in between as well as after.
 */
#include "../../resources/database/DatabaseTestSupport.h"
#include "../ral/RalDeviceSupport.h"

#include "messages/KRMessageManager.h"
#include "render/ral/IRALEffect.h"
#include "render/ral/IRALTexture.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/scene/ProceduralTexture.h"
#include "render/scene/RenderLoaders.h"
#include "render/scene/TextureLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using amv_test::DatabaseFixture;

// A texture that only keeps its description.
class PlainTexture final : public IRALTexture {
public:
    explicit PlainTexture(const RALTextureDesc& desc) : m_desc(desc) {}
    bool Create(IRALDevice* /*device*/, const RALTextureDesc& desc) override {
        m_desc = desc;
        return true;
    }
    bool Recreate(IRALDevice* device, const RALTextureDesc& desc) override {
        // Only the stored description is replaced, as there is no device resource to release
        // first.
        return Create(device, desc);
    }
    bool ConvertFormat(IRALDevice* /*device*/, const RALTextureDesc& /*desc*/) override {
        return false;
    }
    // No pixel memory stands behind this texture, so a lock gives null and leaves the pitch unset.
    // Tests that read pixels use the device fixture further down instead.
    void* Lock(int32_t* /*pitch*/, uint32_t /*level*/, uint32_t /*modeOrFace*/) override {
        return nullptr;
    }
    void Unlock() override {}
    bool Save(const char* /*path*/) override { return false; }
    const RALTextureDesc& GetDesc() const override { return m_desc; }

private:
    RALTextureDesc m_desc;
};

// Notes the bytes of every image it is given; answers a 4 x 4 texture unless told to fail.
class RecordingImageLoader final : public IRALTextureLoader {
public:
    explicit RecordingImageLoader(std::vector<std::string>* calls) : m_calls(calls) {}
    IRALTexture* Load(const RALTextureData& data, RALTextureDesc& desc) override {
        // Built from pointer and size, so the bytes need no terminator and the noted copy does not
        // depend on the stream's memory.
        m_calls->emplace_back(static_cast<const char*>(data.bytes), data.size);
        // The check comes after the bytes are noted, so a refused image still shows up in the
        // list.
        if (m_calls->back() == "broken") {
            return nullptr;
        }
        // The caller's description is filled in place. Its name is not touched, so the name a test
        // finds later was set outside this loader.
        desc.width = 4;
        desc.height = 4;
        desc.levels = 1;
        desc.format = RALFormat::A8R8G8B8;
        desc.managed = true;
        return new PlainTexture(desc);
    }

private:
    // Borrowed from the test; it must be alive whenever a load runs.
    std::vector<std::string>* m_calls;
};

// Keeps what the texture loader passed to the factory: the frame time from creation and the frame
// names in the order they were added.
class AnimationResource final : public KRUResource {
public:
    AnimationResource(const UnicodeStringToken& name, uint32_t time)
        : KRUResource(name, 15), frameTime(time) {}
    uint32_t frameTime;
    std::vector<std::string> frames;
};

class RecordingAnimations final : public ITextureAnimationFactory {
public:
    KRUResource* Create(const UnicodeStringToken& name, uint32_t frameTime) override {
        return new AnimationResource(name, frameTime);
    }
    void AddFrame(KRUResource& animation, ITextureResource& frame) override {
        // The cast relies on the animation having come from Create above, which makes no other
        // type.
        static_cast<AnimationResource&>(animation).frames.push_back(
            amv_test::N(frame.GetName().CStr()));
    }
};

class TextureLoaderTest : public ::testing::Test {
protected:
    // Each test starts with its own database, whose type 15 loader reports to this fixture's image
    // list and animation factory.
    void SetUp() override {
        m_db.database->RegisterLoader(
            15, new TextureLoader(new RecordingImageLoader(&m_images), nullptr, &m_animations),
            new amv_test::TextResourceFactory(15));
    }
    // Goes through the database, not straight to the loader, so the name is lower-cased on the
    // way. A failed load gives a handle that tests false.
    ResourceHandle Load(const std::string& name) {
        return m_db.Request(amv_test::W(name).c_str(), true, 15);
    }

    DatabaseFixture m_db;
    std::vector<std::string> m_images;
    RecordingAnimations m_animations;
};

TEST_F(TextureLoaderTest, TheExtensionChoosesTheLoaderCaseSensitively) {
    m_db.package->Add("stone.dds", "dds bytes");
    m_db.package->Add("broken.tga", "broken");
    ResourceHandle stone = Load("stone.dds");
    // An AnimationResource would make this cast null, so the check also tells which path the
    // loader took.
    auto* texture = dynamic_cast<ProceduralTexture*>(stone.AsResource());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetDesc().width, 4u);
    EXPECT_EQ(texture->GetDesc().name, UnicodeStringToken(u"stone.dds"));
    EXPECT_NE(texture->GetTexture(), nullptr);

    // The database lower-cases names, so the loader is asked directly: "KRAT" is no animation.
    m_images.clear();
    TextureLoader loader(new RecordingImageLoader(&m_images), nullptr, &m_animations);
    std::string bytes = "<anim/>";
    MemoryStream stream(static_cast<uint32_t>(bytes.size()), bytes.data());
    ResourceHandle out;
    amv_test::TextResourceFactory factory(15);
    loader.CreateFromStream(out, UnicodeStringToken(u"loud.KRAT"), stream, factory, *m_db.database,
                            61);
    // The markup reached the image loader as raw bytes, so ".KRAT" was not matched as ".krat". The
    // recorder accepts anything but "broken", which is why a texture comes out of it.
    EXPECT_EQ(m_images, std::vector<std::string>{"<anim/>"});
    EXPECT_NE(dynamic_cast<ProceduralTexture*>(out.AsResource()), nullptr);

    EXPECT_FALSE(Load("broken.tga")) << "undecodable images fail the request";
}

// Of the four f entries, the empty one and the one absent from the package are skipped; the other
// two keep their order.
TEST_F(TextureLoaderTest, AnimationsTakeTheirTimeAndTheFramesThatLoad) {
    m_db.package->Add("water.krat", R"(<anim><frames>
        <f>one.dds</f><f/><f>missing.dds</f><f>two.dds</f></frames></anim>)");
    m_db.package->Add("fast.krat", R"(<anim time="40"/>)");
    m_db.package->Add("one.dds", "1");
    m_db.package->Add("two.dds", "2");
    ResourceHandle water = Load("water.krat");
    auto* animation = dynamic_cast<AnimationResource*>(water.AsResource());
    ASSERT_NE(animation, nullptr);
    // The file names no time, so this is the default. The second file shows a given time, 40,
    // passed through.
    EXPECT_EQ(animation->frameTime, 1000u);
    EXPECT_EQ(animation->frames, (std::vector<std::string>{"one.dds", "two.dds"}));
    ResourceHandle fast = Load("fast.krat");
    // Has to stop the test on failure, because the static_casts below assume this type.
    ASSERT_NE(dynamic_cast<AnimationResource*>(fast.AsResource()), nullptr);
    EXPECT_EQ(static_cast<AnimationResource*>(fast.AsResource())->frameTime, 40u);
    // An animation without frames is still a resource, not a failed load.
    EXPECT_TRUE(static_cast<AnimationResource*>(fast.AsResource())->frames.empty());
}

// The factory registered with the texture loader makes an empty texture resource of the name
// asked for: no device texture, format 22, listening for device loss.
TEST(TextureFactoryTest, TheRegisteredFactoryMakesAnEmptyTexture) {
    DatabaseFixture db;
    KRMessageManager messages;
    RenderLoaderServices services;
    services.messages = &messages;
    RegisterRenderLoaders(*db.database, services);
    const LoaderEntry* entry = db.database->FindLoader(kTextureResourceType);
    ASSERT_NE(entry, nullptr);
    ResourceHandle made;
    // The factory is called directly, so no package file is read and no image is decoded.
    entry->factory->Create(made, UnicodeStringToken(u"blank"), 0);
    auto* texture = dynamic_cast<ProceduralTexture*>(made.AsResource());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetName(), UnicodeStringToken(u"blank"));
    EXPECT_EQ(texture->GetType(), kTextureResourceType);
    EXPECT_EQ(texture->GetTexture(), nullptr);
    EXPECT_EQ(static_cast<int>(texture->GetDesc().format), 22);
    EXPECT_EQ(texture->GetDesc().width, 0u);
}

// When the factory makes no animation the request fails. The empty image list shows that the
// loader does not fall back to decoding the markup as a picture.
TEST(TextureAnimationTest, WithoutAnimationsAKratFileLoadsNothing) {
    DatabaseFixture db;
    std::vector<std::string> images;
    NullTextureAnimationFactory none;
    db.database->RegisterLoader(
        15, new TextureLoader(new RecordingImageLoader(&images), nullptr, &none),
        new amv_test::TextResourceFactory(15));
    db.package->Add("water.krat", "<anim/>");
    EXPECT_FALSE(db.Request(u"water.krat", true, 15));
    EXPECT_TRUE(images.empty());
}

// Textures on the CPU device.
class DeviceTextureTest : public RalDeviceTest {
protected:
    // The base must be set up before Open. A fatal failure here keeps the test body from running,
    // so the tests can use m_device without checking it.
    void SetUp() override {
        RalDeviceTest::SetUp();
        ASSERT_EQ(Open(), RALStatus::Ok);
    }
    // False announces the loss, true the reset. The message lives on the stack and the tests look
    // at the textures right after this returns, so they count on delivery within Send.
    void Send(bool reset) {
        RALDeviceLostOrResetMessage message(reset, m_device.get());
        m_bus.Send(&message);
    }
    KRMessageManager m_bus;
};

TEST_F(DeviceTextureTest, ThePlaceholderIsEightByEightInItsColour) {
    PlaceholderTextureRef placeholder(m_device.get(), &m_bus);
    ProceduralTexture* texture = placeholder.GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetName(), UnicodeStringToken(u"Missing Texture"));
    const RALTextureDesc& desc = texture->GetDesc();
    EXPECT_EQ(desc.width, 8u);
    EXPECT_EQ(desc.height, 8u);
    EXPECT_EQ(desc.format, RALFormat::A8R8G8B8);
    // A reset (as a full-screen switch makes) drops the dynamic texture; it comes back painted.
    for (const bool afterReset : {false, true}) {
        SCOPED_TRACE(afterReset ? "after a reset" : "as made");
        if (afterReset) {
            // Loss first, then reset, while the same ProceduralTexture pointer stays in use
            // throughout.
            Send(false);
            Send(true);
        }
        int32_t pitch = 0;
        auto* pixels = static_cast<const uint8_t*>(texture->Lock(0, &pitch));
        ASSERT_NE(pixels, nullptr);
        // A8R8G8B8 lies in memory as blue, green, red, alpha.
        for (int y : {0, 7}) {
            // Rows are stepped by the pitch, since a row may be longer than its 8 * 4 = 32 bytes
            // of pixels. Column 7 starts at byte 28, so the last pixel of the first and last rows
            // is read.
            const uint8_t* p = pixels + y * pitch + 7 * 4;
            EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{192, 128, 255, 255}));
        }
        // Each pass unlocks before the next one sends its messages, so the texture is not locked
        // when it is dropped.
        texture->Unlock();
    }
}

TEST_F(DeviceTextureTest, UnmanagedTexturesComeBackAfterAResetWithoutTheirContents) {
    // The two textures differ only in the next-to-last argument: true gives an unmanaged texture,
    // false a managed one.
    KRIntrusivePointer<ProceduralTexture> dynamic =
        CreateProceduralTexture(m_device.get(), &m_bus, 16, 8, 1, RALFormat::A8R8G8B8, true, false);
    KRIntrusivePointer<ProceduralTexture> managed = CreateProceduralTexture(
        m_device.get(), &m_bus, 16, 8, 1, RALFormat::A8R8G8B8, false, false);
    ASSERT_TRUE(dynamic);
    ASSERT_TRUE(managed);
    EXPECT_EQ(dynamic->GetName(), UnicodeStringToken(u"_proceduraltexture_"));
    EXPECT_FALSE(dynamic->GetDesc().managed);
    EXPECT_TRUE(managed->GetDesc().managed);
    // Kept only to compare addresses, which proves that the managed texture is never replaced.
    IRALTexture* keptManaged = managed->GetTexture();

    int32_t pitch = 0;
    auto* pixels = static_cast<uint8_t*>(dynamic->Lock(0, &pitch));
    ASSERT_NE(pixels, nullptr);
    // Marks the first byte, so that surviving contents could be told from a new texture.
    pixels[0] = 77;
    dynamic->Unlock();

    Send(false);
    EXPECT_EQ(dynamic->GetTexture(), nullptr);
    EXPECT_EQ(managed->GetTexture(), keptManaged);
    Send(true);
    ASSERT_NE(dynamic->GetTexture(), nullptr);
    EXPECT_EQ(dynamic->GetDesc().width, 16u);
    // Locked afresh, because the earlier pointer belonged to the device texture that was dropped.
    pixels = static_cast<uint8_t*>(dynamic->Lock(0, &pitch));
    ASSERT_NE(pixels, nullptr);
    EXPECT_NE(pixels[0], 77) << "contents are the owner's to fill again";
    dynamic->Unlock();
    EXPECT_EQ(managed->GetTexture(), keptManaged);
}

TEST_F(DeviceTextureTest, RenderTargetsAndRefusedTextures) {
    KRIntrusivePointer<RenderTargetTexture> target =
        CreateRenderTargetTexture(m_device.get(), &m_bus, 32, 32, RALFormat::A8R8G8B8, 7);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->GetName(), UnicodeStringToken(u"__KRRRenderTarget__"));
    EXPECT_EQ(target->GetExtra(), 7);
    bool depth = false;
    // A successful BeginRender is paired with EndRender before the target is released.
    EXPECT_TRUE(target->BeginRender(depth));
    EXPECT_TRUE(target->EndRender());

    // A zero size and a null device each give an empty pointer, so callers must test the result
    // before using it.
    EXPECT_FALSE(CreateProceduralTexture(m_device.get(), &m_bus, 0, 0, 1, RALFormat::A8R8G8B8,
                                         false, false));
    EXPECT_FALSE(
        CreateProceduralTexture(nullptr, &m_bus, 4, 4, 1, RALFormat::A8R8G8B8, false, false));
}

} // namespace
