/*
 * Checks the way from a byte stream to a device texture and back, on the device opened by the
 * fixture. StreamOf encodes pixels with TextureStreamCodec, ImageResourceFactory turns the bytes
 * into a StreamTexture, and writing that texture out again must give the same bytes, which
 * compares size and colours in one step. The factory is reached directly, through a loader
 * registry, through a map read from XML and through a stream converter.
 */
#include "../../properties/xml/XmlLoadSupport.h"
#include "../ral/RalDeviceSupport.h"

#include "core/xml/KRUXMLCData.h"

#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "properties/util/ValueConverters.h"
#include "properties/xml/CDataPropertyLoaderRegistry.h"
#include "properties/xml/TextureStreamCodec.h"
#include "render/images/ImageResourceFactory.h"
#include "render/system/RenderSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Six texels of distinct colours, 3 x 2.
const std::vector<uint8_t> kRGB = {255, 0,  0,  0,   255, 0,  0, 0,   255,
                                   10,  20, 30, 200, 100, 50, 1, 254, 128};

// The pixels are three bytes each, row by row, so rgb needs width * height * 3 bytes, which is 18
// for 3 x 2.
std::vector<uint8_t> StreamOf(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    KRIntrusivePointer<TextureStreamImage> image(new TextureStreamImage(width, height, rgb));
    std::vector<uint8_t> bytes;
    TextureStreamCodec::Write(*image, bytes);
    return bytes;
}

// Builds the 12 bytes that stand before the pixels by hand, so that a test can claim sizes for
// which it has no pixels. Width and height go most significant byte first: 0x10000 becomes 0, 1,
// 0, 0.
std::vector<uint8_t> Header(uint8_t first, uint8_t second, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {first, second, 0, 1};
    for (uint32_t value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    return out;
}

class ImageResourceFactoryTest : public RalDeviceTest {
protected:
    // The base sets up first, and then the device is opened. A failed ASSERT here keeps the test
    // body from running without an open device.
    void SetUp() override {
        RalDeviceTest::SetUp();
        ASSERT_EQ(Open(), RALStatus::Ok);
    }
};

TEST_F(ImageResourceFactoryTest, WrittenStreamBecomesATextureThatKeepsItsColoursAndSavesBack) {
    const std::vector<uint8_t> bytes = StreamOf(3, 2, kRGB);
    ImageResourceFactory factory(m_device.get(), nullptr);
    KRIntrusivePointer<StreamTexture> texture = factory.Create(bytes.data(), bytes.size());
    ASSERT_TRUE(texture);

    const RALTextureDesc& desc = texture->GetDesc();
    EXPECT_EQ(desc.width, 3u);
    EXPECT_EQ(desc.height, 2u);
    EXPECT_EQ(desc.format, RALFormat::A8R8G8B8);
    EXPECT_TRUE(desc.dynamic);
    EXPECT_FALSE(desc.managed);
    EXPECT_EQ(texture->GetName(), UnicodeStringToken(u"_proceduraltexture_"));

    int32_t pitch = 0;
    const auto* bits = static_cast<const uint8_t*>(texture->Lock(0, &pitch));
    ASSERT_NE(bits, nullptr);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            // Locked rows lie pitch bytes apart, which may be more than the 12 bytes of three
            // texels. The source has no such gaps: texel 1,1 starts at (1 * 3 + 1) * 3 = 12.
            const uint8_t* texel = bits + y * pitch + x * 4;
            const uint8_t* rgb = kRGB.data() + (y * 3 + x) * 3;
            // A8R8G8B8 lies in memory as blue, green, red, alpha, so 10, 20, 30 is expected as 30,
            // 20, 10, 255. The stream carries no alpha, and the texture has to come out opaque.
            EXPECT_EQ(texel[0], rgb[2]) << x << "," << y;
            EXPECT_EQ(texel[1], rgb[1]) << x << "," << y;
            EXPECT_EQ(texel[2], rgb[0]) << x << "," << y;
            EXPECT_EQ(texel[3], 255) << x << "," << y;
        }
    }
    texture->Unlock();

    std::vector<uint8_t> saved;
    TextureStreamCodec::Write(*texture, saved);
    EXPECT_EQ(saved, bytes);
}

TEST_F(ImageResourceFactoryTest, StreamValuesBecomeTexturesOnlyWhileThereIsARenderSystem) {
    CDataPropertyLoaderRegistry registry(nullptr, nullptr);
    RegisterImageResourceFactory(registry, nullptr);
    BinaryValueDecoder* registered = registry.FindBinaryLoader(24);
    ASSERT_NE(registered, nullptr);
    // The null result below means something only while no render system exists, so the test stops
    // here if there is one.
    ASSERT_EQ(RenderSystem::GetInstance(), nullptr);
    const std::vector<uint8_t> bytes = StreamOf(3, 2, kRGB);
    EXPECT_EQ(registered->Decode(bytes.data(), bytes.size(), nullptr), nullptr);

    ImageResourceFactory overDevice(m_device.get(), nullptr);
    BinaryValueDecoder* loader = &overDevice;
    KRPropertyValueRef* value = loader->Decode(bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(value, nullptr);
    const auto* held = dynamic_cast<const TexturePropertyValue*>(value->GetValue());
    ASSERT_NE(held, nullptr);
    auto* texture = dynamic_cast<StreamTexture*>(held->Get<KRURefCounted>());
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->GetTexture(), nullptr);
    // held and texture were reached through value, so it is deleted only after the last look at
    // them.
    KRPropertyValueRef::Delete(value);

    // A whole 1 x 1 image with its three pixel bytes, except that the first two bytes are swapped,
    // so the size cannot be the reason for refusing it.
    const std::vector<uint8_t> wrong = {0xFD, 0xAB, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
    EXPECT_EQ(loader->Decode(wrong.data(), wrong.size(), nullptr), nullptr);
}

TEST_F(ImageResourceFactoryTest, AMapReadFromXmlHoldsItsTextureStreamAsATexture) {
    LoaderWorld world;
    // The schema ties the name Thumbnail to code 24 and the registry ties 24 to the factory; the
    // section needs both to reach it.
    world.schema.codes["Thumbnail"] = 24;
    world.cdata.Register(24, new ImageResourceFactory(m_device.get(), nullptr));
    // The section is the property name with its closing zero, followed by the raw stream. The
    // stream has zeros of its own, so the length is passed on and cannot be found by looking for
    // an end mark.
    std::vector<uint8_t> section = {'T', 'h', 'u', 'm', 'b', 'n', 'a', 'i', 'l', 0};
    const std::vector<uint8_t> stream = StreamOf(3, 2, kRGB);
    section.insert(section.end(), stream.begin(), stream.end());
    KRUXMLElement* element = KRUXMLElement::Create(StringToken("m"));
    KRUXMLCData* cdata = KRUXMLCData::Create();
    std::memcpy(cdata->SetSize(static_cast<uint32_t>(section.size())), section.data(),
                section.size());
    element->LinkEndChild(cdata);
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.registration->GetMapLoader()->LoadNewMap(*element, nullptr);
    // The element goes before the map is examined, so the texture cannot depend on the bytes of
    // the section.
    delete element;
    ASSERT_TRUE(map);

    const auto* value = ValueAt<TexturePropertyValue>(*map, "Thumbnail");
    ASSERT_NE(value, nullptr);
    auto* texture = dynamic_cast<StreamTexture*>(value->Get<KRURefCounted>());
    ASSERT_NE(texture, nullptr);
    std::vector<uint8_t> saved;
    TextureStreamCodec::Write(*texture, saved);
    EXPECT_EQ(saved, stream);
    EXPECT_TRUE(world.sink.texts.empty());
}

TEST_F(ImageResourceFactoryTest, AsTheStreamMakerItTurnsStreamsReadOnTheCpuIntoTextures) {
    ImageResourceFactory factory(m_device.get(), nullptr);
    TextureStreamConverter converter(&factory);
    KRIntrusivePointer<TextureStreamImage> image(new TextureStreamImage(3, 2, kRGB));
    KRPropertyValueRef* source = MakeTextureRefValue(image.Get());
    KRPropertyValueRef* converted = converter.Convert(0, source);
    // The source goes before the converted value is used, so the new texture must not depend on
    // it.
    KRPropertyValueRef::Delete(source);
    ASSERT_NE(converted, nullptr);
    const auto* held = dynamic_cast<const TexturePropertyValue*>(converted->GetValue());
    ASSERT_NE(held, nullptr);
    auto* texture = dynamic_cast<StreamTexture*>(held->Get<KRURefCounted>());
    ASSERT_NE(texture, nullptr);
    std::vector<uint8_t> saved;
    TextureStreamCodec::Write(*texture, saved);
    EXPECT_EQ(saved, StreamOf(3, 2, kRGB));
    KRPropertyValueRef::Delete(converted);

    // This image never passes through the codec, so MakeTexture itself has to refuse a width of 0.
    KRIntrusivePointer<TextureStreamImage> empty(new TextureStreamImage(0, 4, {}));
    EXPECT_EQ(factory.MakeTexture(*empty), nullptr);
}

TEST_F(ImageResourceFactoryTest, BlobsThatHoldNoWholeImageAreRefused) {
    std::vector<uint8_t> littleEndian = StreamOf(3, 2, kRGB);
    std::swap(littleEndian[0], littleEndian[1]);
    std::vector<uint8_t> short1 = StreamOf(3, 2, kRGB);
    short1.pop_back();
    // 0x10000 * 0x10000 is 2^32, which is 0 in 32 bits. The blob has 52 bytes after its header, so
    // a check against the wrapped size would let it through.
    std::vector<uint8_t> overflowing = Header(0xAB, 0xFD, 0x10000, 0x10000);
    overflowing.resize(64, 7);
    // 0x55555556 * 3 is 0x100000002, which wraps to 2 texels or 6 bytes. The 52 bytes present
    // would cover that, though the true size is far larger.
    std::vector<uint8_t> wrapsToSmall = Header(0xAB, 0xFD, 0x55555556, 3);
    wrapsToSmall.resize(64, 7);
    // The last two cases are bare headers. A size of 0 needs no pixel bytes, so their length is
    // right and they have to be refused for the 0 itself.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"magic in little-endian order", littleEndian},
        {"header cut short", std::vector<uint8_t>(littleEndian.begin(), littleEndian.begin() + 11)},
        {"pixels one byte short", short1},
        {"size past 32 bits", overflowing},
        {"size that wraps to a small one", wrapsToSmall},
        {"no columns", Header(0xAB, 0xFD, 0, 5)},
        {"no rows", Header(0xAB, 0xFD, 5, 0)},
    };
    ImageResourceFactory factory(m_device.get(), nullptr);
    for (const auto& c : cases) {
        EXPECT_FALSE(factory.Create(c.bytes.data(), c.bytes.size())) << c.name;
        EXPECT_EQ(factory.Decode(c.bytes.data(), c.bytes.size(), nullptr), nullptr) << c.name;
    }

    // The bytes are a valid stream, which leaves the absent device as the reason for the empty
    // result.
    const std::vector<uint8_t> good = StreamOf(3, 2, kRGB);
    EXPECT_FALSE(ImageResourceFactory(nullptr, nullptr).Create(good.data(), good.size()))
        << "no device, no texture";
}

} // namespace
