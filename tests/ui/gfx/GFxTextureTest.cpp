/*
 * Checks how the renderer's textures take in, convert and update images, how they behave when the
 * device resets or their renderer goes away, and how a movie file is read from a resource. The
 * texture tests make a texture through the renderer, fill it, and read back its description and
 * texels from the resource beneath. A handler can be attached to note the events a texture sends.
 * The program file test stands apart and needs neither device nor renderer.
 */
#include "GFxTestSupport.h"

#include "core/util/MemoryStream.h"
#include "render/ral/IRALTexture.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "resources/system/RawDataResource.h"
#include "ui/gfx/GFxProgramFile.h"
#include "ui/gfx/GFxRALImageInfo.h"

namespace {

using namespace amv::flash;

// Writes down what a texture tells its handlers.
class Handler final : public IGFxTextureHandler {
public:
    // Events are kept in order and as plain ints, so a test can compare the whole list at once.
    void OnTextureChange(GFxRALRenderer* renderer, Event event) override {
        events.push_back(event);
        renderers.push_back(renderer);
    }
    // The false says that the texture was not made again, so the operation that asked goes on to
    // fail.
    bool RecreateTexture(GFxRALRenderer*) override {
        ++recreations;
        return false;
    }
    std::vector<int> events;
    std::vector<GFxRALRenderer*> renderers;
    int recreations = 0;
};

// Byte i holds (i * 7 + 3) mod 256, so neighbouring bytes differ and exchanged channels show up.
// The values repeat after 256 bytes. Rows are packed with no gap between them.
Image MakeImage(ImageFormat format, uint32_t w, uint32_t h) {
    Image image;
    image.format = format;
    image.width = w;
    image.height = h;
    image.pitch = w * Image::BytesPerPixel(format);
    image.pixels.resize(size_t{image.pitch} * h);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return image;
}

// The plain effect state is enough, because these tests draw nothing. The renderer may be released
// early by a test, which then sets the pointer to null so that TearDown skips it.
class TextureTest : public ::testing::Test {
protected:
    TextureTest() : world(64, 48) {}
    void SetUp() override { renderer = world.MakeRenderer(effect); }
    void TearDown() override {
        if (renderer != nullptr) {
            renderer->Release();
        }
    }
    // Takes over the reference that CreateTexture returns, so the texture is released with the
    // Ref.
    Ref<GFxRALTexture> Make() {
        return Ref<GFxRALTexture>::Adopt(static_cast<GFxRALTexture*>(renderer->CreateTexture()));
    }
    // Needs a texture that holds data, since it goes through the resource.
    static const RALTextureDesc& Desc(GFxRALTexture& texture) {
        return texture.GetResource()->GetTexture()->GetDesc();
    }
    // Bytes of one texel of a level.
    static std::vector<uint8_t> Texel(GFxRALTexture& texture, uint32_t level, uint32_t x,
                                      uint32_t y, uint32_t bytes) {
        // Rows are found with the pitch that Lock reports, which can be wider than the texels. For
        // compressed data the same sum at (0, 0) reads whole blocks. If Lock fails the result is
        // empty, so the comparison fails without reading through a null pointer.
        auto* procedural = dynamic_cast<ProceduralTexture*>(texture.GetResource());
        int32_t pitch = 0;
        const auto* row = static_cast<const uint8_t*>(procedural->Lock(level, &pitch));
        std::vector<uint8_t> out;
        if (row != nullptr) {
            out.assign(row + size_t{y} * pitch + size_t{x} * bytes,
                       row + size_t{y} * pitch + size_t{x} * bytes + bytes);
            procedural->Unlock();
        }
        return out;
    }

    gfx_test::DeviceWorld world;
    GFxEffectState effect;
    GFxRALRenderer* renderer = nullptr;
};

TEST_F(TextureTest, ImagesBecomePowerOfTwoTexturesWithTheirLevels) {
    // 100 x 60, 32-bit: 128 x 64, one level, the logical size kept.
    Ref<GFxRALTexture> argb = Make();
    Handler handler;
    argb->AddChangeHandler(&handler);
    ASSERT_TRUE(argb->InitFromImage(MakeImage(ImageFormat::Argb32, 100, 60), 0, 0));
    EXPECT_EQ(Desc(*argb).width, 128u);
    EXPECT_EQ(Desc(*argb).height, 64u);
    EXPECT_EQ(Desc(*argb).levels, 1u);
    EXPECT_TRUE(Desc(*argb).managed) << "kept over a reset";
    EXPECT_EQ(argb->Width(), 100u);
    EXPECT_EQ(argb->Height(), 60u);
    EXPECT_EQ(handler.events, (std::vector<int>{IGFxTextureHandler::kNewData}));
    // The handler was declared after the texture and is destroyed before it, so it has to be taken
    // off first.
    argb->RemoveChangeHandler(&handler);

    // 256 x 256 alpha: 9 - 1 levels (the device filters the smaller ones down itself).
    Image alpha = MakeImage(ImageFormat::Alpha8, 256, 256);
    // A copy to compare with, since making the smaller levels means halving pixels and that must
    // not happen in the caller's image.
    const Image untouched = alpha;
    Ref<GFxRALTexture> levels = Make();
    ASSERT_TRUE(levels->InitFromImage(alpha, 0, 0));
    // Halving 256 down to 1 makes nine sizes; with eight the smallest is 256 >> 7 = 2.
    EXPECT_EQ(Desc(*levels).levels, 8u);
    EXPECT_EQ(alpha.pixels, untouched.pixels) << "the kit's image stays as it was";
    // Row 1, column 1 of a 256-wide image is byte 256 + 1 = 257.
    EXPECT_EQ(Texel(*levels, 0, 1, 1, 1), (std::vector<uint8_t>{alpha.pixels[257]}));

    // 24-bit of a power-of-two size still goes through the 32-bit temporary image.
    Image rgb = MakeImage(ImageFormat::Rgb24, 4, 4);
    Ref<GFxRALTexture> converted = Make();
    ASSERT_TRUE(converted->InitFromImage(rgb, 8, 8));
    EXPECT_EQ(Desc(*converted).format, RALFormat::A8R8G8B8);
    EXPECT_EQ(converted->Width(), 8u) << "the target size";
    // Pixel 1 of the source is bytes 3, 4 and 5. It is still found at column 1 though the target
    // is twice as wide, so the pixels are not stretched to the target size.
    EXPECT_EQ(Texel(*converted, 0, 1, 0, 4),
              (std::vector<uint8_t>{rgb.pixels[5], rgb.pixels[4], rgb.pixels[3], 255}))
        << "R and B exchanged, opaque";
}

TEST_F(TextureTest, CompressedBlocksAreCopiedAsTheyAre) {
    Image blocks;
    blocks.format = ImageFormat::Dxt1;
    blocks.width = 8;
    blocks.height = 4;
    // DXT1 stores 4 x 4 texels in 8 bytes, so 8 x 4 texels are two blocks and need exactly these
    // 16 bytes.
    blocks.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Ref<GFxRALTexture> texture = Make();
    ASSERT_TRUE(texture->InitFromImage(blocks, 0, 0));
    EXPECT_EQ(Desc(*texture).format, RALFormat::DXT1);
    EXPECT_EQ(Desc(*texture).levels, 1u);
    EXPECT_EQ(Texel(*texture, 0, 0, 0, 16), blocks.pixels) << "two blocks, one row";
    blocks.pixels.resize(12);
    EXPECT_FALSE(texture->InitFromImage(blocks, 0, 0)) << "too short for its blocks";

    const uint8_t alpha[6] = {0, 50, 100, 150, 200, 250};
    // The bytes are 3 x 2 values without padding. The stored width grows to the next power of two,
    // 4, while Width still answers 3.
    ASSERT_TRUE(texture->InitFromAlphaData(3, 2, alpha));
    EXPECT_EQ(Desc(*texture).format, RALFormat::A8);
    EXPECT_EQ(Desc(*texture).width, 4u);
    EXPECT_EQ(texture->Width(), 3u);
}

// A side of length 1 can't be halved, so a 4 x 1 image averages pairs: (10 + 21) / 2 = 15.5 gives
// 15 and (30 + 41) / 2 = 35.5 gives 35. Otherwise the mean is taken over 2 x 2 pixels, channel by
// channel.
TEST_F(TextureTest, HalvingTakesMeansOfBlocksOrPairs) {
    Image image = MakeImage(ImageFormat::Alpha8, 4, 1);
    image.pixels = {10, 21, 30, 41};
    gfx_images::HalveInPlace(image);
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 1u);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{15, 35})) << "only one side halves";
    Image square = MakeImage(ImageFormat::Argb32, 2, 2);
    square.pixels = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4};
    gfx_images::HalveInPlace(square);
    EXPECT_EQ(square.pixels, (std::vector<uint8_t>{1, 1, 1, 1})) << "7 / 4 rounded down";
}

TEST_F(TextureTest, BadImagesAndFormatsLeaveTheTextureEmpty) {
    Ref<GFxRALTexture> texture = Make();
    Image shortPixels = MakeImage(ImageFormat::Argb32, 8, 8);
    // 8 x 8 pixels of 4 bytes need 256 bytes.
    shortPixels.pixels.resize(100);
    Image narrowPitch = MakeImage(ImageFormat::Argb32, 8, 8);
    // A row of 8 pixels takes 32 bytes, so this pitch would make rows overlap.
    narrowPitch.pitch = 16;
    Image unknown = MakeImage(ImageFormat::Argb32, 8, 8);
    unknown.format = ImageFormat::None;
    Image huge = MakeImage(ImageFormat::Alpha8, 1, 1);
    // One past the limit. Pitch and pixels are made to match, so the size is the one thing left to
    // refuse.
    huge.width = renderer->MaxTextureSize() + 1;
    huge.pitch = huge.width;
    huge.pixels.resize(huge.width);
    for (const Image* bad : {&shortPixels, &narrowPitch, &unknown, &huge}) {
        EXPECT_FALSE(texture->InitFromImage(*bad, 0, 0));
        EXPECT_FALSE(texture->IsDataValid());
    }
    EXPECT_FALSE(texture->InitDynamic(renderer->MaxTextureSize() * 2, 4, ImageFormat::Alpha8));
    EXPECT_FALSE(texture->InitDynamic(4, 4, ImageFormat::None));
    EXPECT_FALSE(texture->IsDataValid());
    // An image without pixels releases the data and still succeeds.
    ASSERT_TRUE(texture->InitFromImage(MakeImage(ImageFormat::Alpha8, 4, 4), 0, 0));
    EXPECT_TRUE(texture->InitFromImage(Image{}, 0, 0));
    EXPECT_FALSE(texture->IsDataValid());
}

TEST_F(TextureTest, UpdatesAreClippedToTheImageAndTheLevel) {
    Ref<GFxRALTexture> texture = Make();
    ASSERT_TRUE(texture->InitDynamic(4, 4, ImageFormat::Alpha8));
    EXPECT_FALSE(Desc(*texture).managed);
    Image glyphs = MakeImage(ImageFormat::Alpha8, 6, 6);
    // The fields are the target x and y, then left, top, right and bottom in the image, with right
    // and bottom not included.
    const Texture::UpdateRect rects[] = {
        {2, 2, 0, 0, 6, 6},    // reaches past the level
        {-1, 0, 0, 0, 2, 1},   // starts left of it
        {0, 3, 4, 4, 9, 9},    // reaches past the image
        {100, 100, 0, 0, 2, 2} // entirely outside
    };
    ASSERT_TRUE(texture->Update(rects, 4, glyphs));
    // Target (3, 3) is one right of and one below (2, 2), so it shows image pixel (1, 1), byte 6 +
    // 1.
    EXPECT_EQ(Texel(*texture, 0, 3, 3, 1), (std::vector<uint8_t>{glyphs.pixels[6 + 1]}));
    // Starting at -1, image column 0 falls outside and column 1 lands on target column 0.
    EXPECT_EQ(Texel(*texture, 0, 0, 0, 1), (std::vector<uint8_t>{glyphs.pixels[1]}));
    // The part taken is cut from 4..9 to 4..6, so column 5 of row 4 lands at (1, 3). The cut also
    // keeps this rectangle from reaching (3, 3), which the first one filled.
    EXPECT_EQ(Texel(*texture, 0, 1, 3, 1), (std::vector<uint8_t>{glyphs.pixels[4 * 6 + 5]}));

    // 32-bit data goes four bytes a pixel, R and B exchanged.
    Ref<GFxRALTexture> colour = Make();
    ASSERT_TRUE(colour->InitDynamic(4, 4, ImageFormat::Argb32));
    Image rgba = MakeImage(ImageFormat::Argb32, 2, 2);
    const Texture::UpdateRect whole[] = {{2, 2, 0, 0, 2, 2}};
    ASSERT_TRUE(colour->Update(whole, 1, rgba));
    // Target (3, 3) is the last of the image's four pixels, bytes 12 to 15.
    EXPECT_EQ(Texel(*colour, 0, 3, 3, 4), (std::vector<uint8_t>{rgba.pixels[14], rgba.pixels[13],
                                                                rgba.pixels[12], rgba.pixels[15]}));
    EXPECT_FALSE(colour->Update(whole, 1, glyphs)) << "one byte a pixel into four";
    EXPECT_FALSE(colour->UpdateLevel(3, whole, 1, rgba)) << "no such level";
}

TEST_F(TextureTest, TexturesOutliveTheirRendererSafely) {
    Ref<GFxRALTexture> texture = Make();
    Handler handler;
    texture->AddChangeHandler(&handler);
    ASSERT_TRUE(texture->InitDynamic(4, 4, ImageFormat::Alpha8));
    EXPECT_EQ(renderer->GetTextureCount(), 1u);
    renderer->Release();
    // TearDown would release the renderer a second time if the pointer were kept.
    renderer = nullptr;
    EXPECT_EQ(handler.events.back(), IGFxTextureHandler::kRendererReleased);
    // The renderer cuts the link on its way out. The later calls find no renderer and return
    // false, even with good arguments.
    EXPECT_EQ(texture->GetRenderer(), nullptr);
    EXPECT_FALSE(texture->IsDataValid());
    EXPECT_FALSE(texture->InitDynamic(4, 4, ImageFormat::Alpha8));
    EXPECT_FALSE(texture->InitFromImage(MakeImage(ImageFormat::Alpha8, 4, 4), 0, 0));
    EXPECT_FALSE(texture->InitFromTextureName(u"Anything", 0, 0));
    const Texture::UpdateRect rect{0, 0, 0, 0, 1, 1};
    EXPECT_FALSE(texture->Update(&rect, 1, MakeImage(ImageFormat::Alpha8, 1, 1)));
    EXPECT_GE(handler.recreations, 1) << "asked before giving up";
    texture->RemoveChangeHandler(&handler);
}

TEST_F(TextureTest, DeviceResetsTellOnlyTexturesNotKeptOverThem) {
    Ref<GFxRALTexture> dynamic = Make();
    Ref<GFxRALTexture> image = Make();
    Handler dynamicHandler, imageHandler;
    ASSERT_TRUE(dynamic->InitDynamic(4, 4, ImageFormat::Alpha8));
    ASSERT_TRUE(image->InitFromImage(MakeImage(ImageFormat::Alpha8, 4, 4), 0, 0));
    // Attached after the textures are filled, so the kNewData events of the setup don't appear in
    // the lists.
    dynamic->AddChangeHandler(&dynamicHandler);
    image->AddChangeHandler(&imageHandler);
    KRIntrusivePointer<KRMessage> lost(new RALDeviceLostOrResetMessage(false, world.device));
    world.bus.Send(lost.Get());
    KRIntrusivePointer<KRMessage> reset(new RALDeviceLostOrResetMessage(true, world.device));
    world.bus.Send(reset.Get());
    // One event for the two messages together. The image texture hears nothing because its data is
    // managed and survives.
    EXPECT_EQ(dynamicHandler.events, (std::vector<int>{IGFxTextureHandler::kDataLost}));
    EXPECT_TRUE(imageHandler.events.empty());
    dynamic->RemoveChangeHandler(&dynamicHandler);
    image->RemoveChangeHandler(&imageHandler);
}

TEST_F(TextureTest, GameTexturesGiveTheSizesLeftOut) {
    // A texture made outside the renderer. Several textures adopt it in turn, and game keeps it
    // alive when they let go.
    KRIntrusivePointer<ProceduralTexture> game = CreateProceduralTexture(
        world.device, &world.bus, 32, 16, 1, RALFormat::A8R8G8B8, false, false);
    ASSERT_NE(game, nullptr);
    // A size of 0 is taken from the texture itself, separately for width and height: {0, 10} gives
    // 32 x 10.
    const struct {
        uint32_t w, h, expectW, expectH;
    } cases[] = {{0, 0, 32, 16}, {0, 10, 32, 10}, {5, 6, 5, 6}};
    for (const auto& c : cases) {
        Ref<GFxRALTexture> texture = Make();
        texture->AdoptResource(game.Get(), c.w, c.h);
        EXPECT_EQ(texture->Width(), c.expectW);
        EXPECT_EQ(texture->Height(), c.expectH);
        EXPECT_TRUE(texture->IsDataValid());
        EXPECT_TRUE(texture->InitFromTextureName(nullptr, 0, 0)) << "a null name releases";
        EXPECT_FALSE(texture->IsDataValid());
    }
    Ref<GFxRALTexture> missing = Make();
    EXPECT_FALSE(missing->InitFromTextureName(u"UI\\Cursor\\NoSuchImage", 0, 0));
    // The load fails, but the query shows how the name was built: lower case, forward slashes,
    // "pkg:" in front and ".dds" behind.
    EXPECT_TRUE(std::find(world.db.queries.begin(), world.db.queries.end(),
                          "pkg:ui/cursor/nosuchimage.dds") != world.db.queries.end())
        << "backslashes read as slashes";

    // A picture over it makes the renderer's texture on first use, once.
    Ref<ImageInfo> info = Ref<ImageInfo>::Adopt(
        new GFxRALImageInfo(KRIntrusivePointer<KRURefCounted>(game.Get()), 0, 0));
    EXPECT_EQ(info->Width(), 32u);
    EXPECT_EQ(info->Height(), 16u);
    // The pointer is neither adopted nor released here; the picture holds on to the texture and
    // returns the same one next time.
    Texture* first = info->GetTexture(*renderer);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(info->GetTexture(*renderer), first);
    EXPECT_TRUE(first->IsDataValid());
}

TEST(ProgramFileTest, ReadsSeeksAndRefusesWrites) {
    auto* raw = new RawDataResource(UnicodeStringToken(u"movie.xml"));
    KRIntrusivePointer<RawDataResource> held(raw);
    const char text[] = "0123456789";
    MemoryStream source(10, 1024, 0);
    source.Write(text, 10);
    // Writing left the position at the end, so the stream is wound back before the resource reads
    // it.
    source.Seek(0, 0);
    ASSERT_TRUE(raw->ReadAll(source, 0));
    GFxProgramFile file(raw, "movie.xml");
    // The file has taken its own reference by now. With held gone that is the last one, and raw
    // stays usable as long as file lives.
    held.Reset();
    EXPECT_EQ(raw->GetRefCount(), 1) << "the file keeps it";
    EXPECT_TRUE(file.IsValid());
    EXPECT_FALSE(file.IsWritable());
    EXPECT_EQ(file.Path(), "movie.xml");
    EXPECT_EQ(file.Length(), 10);
    char buffer[4] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "012");
    EXPECT_FALSE(file.Seek(2, 3)) << "no origin 3";
    EXPECT_EQ(file.Position(), 3) << "and no move";
    // Origin 2 counts from the end: 10 - 2 = 8, which leaves 2 bytes to read. Skip moves from the
    // current position, so -8 returns to 0.
    EXPECT_TRUE(file.Seek(-2, 2));
    EXPECT_EQ(file.Position(), 8);
    EXPECT_EQ(file.BytesAvailable(), 2);
    EXPECT_TRUE(file.Skip(-8));
    EXPECT_EQ(file.Position(), 0);
    // Writing calls answer 0 or false, and the error code still reads 0 afterwards, so a caller
    // has to look at the return values.
    EXPECT_EQ(file.Write("x", 1), 0);
    EXPECT_FALSE(file.Flush());
    EXPECT_FALSE(file.ChangeSize(2));
    EXPECT_EQ(file.CopyFrom(file, 2), 0);
    EXPECT_EQ(file.GetErrorCode(), 0);
    EXPECT_TRUE(file.Close());
}

} // namespace
