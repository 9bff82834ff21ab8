/*
 * Sends animals through JPEG files and back: AnimalExporter writes a property map behind a
 * portrait, lists the files of one family, and imports a file into an InstanceDataStore under a
 * new GUID. Most tests share the AnimalFiles fixture, whose image reader yields sizes instead of
 * textures, while TextureWorld puts the same exporter over the texture loader and a device. Many
 * of them rename, copy or damage an exported file on disk before listing or importing it, and so
 * reach the refusals. The tests look imported animals up in the one instance that the setup adds
 * and makes current.
 */
#include "PhotoTestSupport.h"
#include "TempFolder.h"

#include "core/strings/KRUnicodeString.h"
#include "platform/os/Window.h"
#include "progression/userfiles/AnimalFiles.h"
#include "properties/KRPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/schema/PropertyKeySchema.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/ProceduralTexture.h"
#include "ui/screens/AnimalInfoScreen.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace photo_test;

namespace {

// Built on the first call and kept until the program ends, so the reference handed to each
// exporter here outlives it.
const PropertyKeySchema& Schema() {
    static const std::unique_ptr<PropertyKeySchema> schema = PropertyKeySchema::Build();
    return *schema;
}

// A decoded picture: only its size is kept.
class Picture final : public KRURefCounted {
public:
    Picture(uint32_t w, uint32_t h) : width(w), height(h) {}
    uint32_t width;
    uint32_t height;
};

// Decodes with the game's decoder into nothing but a size, as the texture loader would.
class PictureReader final : public IAnimalImageReader {
public:
    // The header and the pixels are read through two sources over the same bytes, so that decoding
    // starts again at the first byte. Sizes are divided without rounding: 256 at scale 2 gives
    // 128, while 1 at scale 2 gives 0 and is refused. On success consumed is the length of the
    // JPEG, which tells a caller where the bytes behind it begin; on failure it is 0. The scale
    // must not be 0.
    KRIntrusivePointer<KRURefCounted> Load(const uint8_t* data, uint32_t size, uint32_t scale,
                                           uint32_t& consumed) override {
        // Counted before any check, so a load that fails counts too. The budget test compares this
        // number with the number of listed files.
        ++loads;
        consumed = 0;
        JpegImageInfo info;
        JpegMemorySource header(data, size);
        if (!decoder.ReadHeader(header, info) || info.width / scale == 0 ||
            info.height / scale == 0) {
            return nullptr;
        }
        SizeTarget target(info.width / scale, info.height / scale);
        JpegMemorySource source(data, size);
        consumed = decoder.Decode(source, target);
        if (consumed == 0) {
            return nullptr;
        }
        return KRIntrusivePointer<KRURefCounted>(
            new Picture(info.width / scale, info.height / scale));
    }
    JpegDecoder decoder;
    int loads = 0;
};

class CountingIds final : public IIdSource {
public:
    // Counts up before returning, so the first id is 501. An id of 0 would not do, because Import
    // returns 0 for a failure.
    uint32_t NextId() override { return ++next; }
    uint32_t next = 500;
};

class AnimalFiles : public ::testing::Test {
protected:
    // The exporter member is already built when this body runs, so it cannot have picked up the
    // current instance at construction; it has to find it when an animal is imported.
    AnimalFiles() : store(InstanceDataStore::Services{}) {
        store.AddInstance(StringToken("Lions_Exhibit"), UnicodeStringToken(u"Settings/Lions.xml"));
        store.SetCurrentInstance(StringToken("Lions_Exhibit"));
    }

    // The map carries GUID 7, which CountingIds does not hand out, so an import that answered with
    // the stored id would fail the expectation of 501.
    KRIntrusivePointer<KRPropertyMap> Animal(const std::u16string& name,
                                             const char* family = "Lion") {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnicodeString(*map, StringToken("AnimalDisplayName"),
                                        KRUnicodeString(name.c_str()));
        KRPropertyMap::SetStringToken(*map, StringToken("AnimalFamily"), StringToken(family));
        KRPropertyMap::SetFloat(*map, StringToken("EntityScale"), 1.25f);
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), 7);
        return map;
    }
    // The exporter is given the folder above this one and adds the last part itself. The closing
    // slash lets tests append a bare file name.
    std::string Folder() const { return folder / "Ambervale Demo/My Amv Animals/"; }
    // The caller has to hold on to the returned items while it looks at their pictures, since
    // destroying an item takes its thumbnail out of the store.
    std::vector<std::unique_ptr<ImportItem>> List(const char* family = "Lion") {
        std::vector<std::unique_ptr<ImportItem>> items;
        exporter.ListImports(StringToken(family), items);
        return items;
    }

    TempFolder folder;
    PictureReader reader;
    CountingIds guids;
    InstanceDataStore store;
    // Holds pointers to the reader, the store and the id source, so it is declared after them:
    // members are built in this order and destroyed in reverse.
    AnimalExporter exporter{folder / "Ambervale Demo", Schema(), &reader, &store, &guids};
    RgbImage portrait{256, 256, false};
};

TEST_F(AnimalFiles, ExportedAnimalIsAJpegWithTheTrailerAndImportsAsANewAnimal) {
    KRIntrusivePointer<KRPropertyMap> bob = Animal(u"Bob");
    EXPECT_FALSE(exporter.Exists(bob.Get()));
    ASSERT_TRUE(exporter.Export(bob.Get(), &portrait));
    EXPECT_TRUE(exporter.Exists(bob.Get()));
    const std::vector<uint8_t> file = ReadFile(Folder() + "Bob.jpeg");
    // Any picture viewer sees the portrait.
    EXPECT_TRUE(DecodesAs(file.data(), file.size(), 256, 256));
    // Right behind the JPEG: the tag, format 3, version 1 and the family.
    JpegDecoder decoder;
    JpegMemorySource source(file.data(), static_cast<uint32_t>(file.size()));
    SizeTarget discard(1, 1);
    // Decode returns how many bytes the JPEG took, which is the offset of the trailer. The decoded
    // pixels do not matter here.
    const uint32_t jpeg = decoder.Decode(source, discard);
    ASSERT_GT(jpeg, 0u);
    // Tag, format and version take 12 bytes, the family's length 4 and "Lion" another 4, which
    // makes 20. The 8 more are the signature that opens the map; the comparison below covers its
    // first four letters, hence 24 bytes. Numbers are stored with the lowest byte first.
    ASSERT_GE(file.size(), jpeg + 20u + 8u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + jpeg, file.begin() + jpeg + 24),
              (std::vector<uint8_t>{0x78, 0x45, 0x6E, 0x41, 3,   0,   0,   0,   1,   0,   0,  0, 4,
                                    0,    0,    0,    'L',  'i', 'o', 'n', 'K', 'R', 'B', 'I'}));

    auto items = List();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetDisplayName(), "Bob");
    // The first listed picture gets an id with just the top bit set, far away from the GUIDs that
    // count up from 501, so the two do not collide in the store.
    EXPECT_EQ(items[0]->GetImageId(), 0x80000000u);
    auto* listed = dynamic_cast<Picture*>(store.GetThumbnail(0x80000000u).Get());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->width, 128u);

    // Getting the counter's first value also shows that neither the export nor the listing drew an
    // id.
    const uint32_t guid = items[0]->Import();
    EXPECT_EQ(guid, 501u);
    KRIntrusivePointer<IKRPropertyContainer> imported =
        store.FindEntityInstance(StringToken("Lions_Exhibit"), guid);
    ASSERT_NE(imported, nullptr);
    const KRUnicodeString* name =
        KRPropertyMap::FindValue<KRUnicodeString>(*imported, StringToken("AnimalDisplayName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name->CStr()), u"Bob");
    float scale = 0.0f;
    EXPECT_TRUE(KRPropertyMap::GetFloat(*imported, StringToken("EntityScale"), scale));
    EXPECT_FLOAT_EQ(scale, 1.25f);
    // The half-size portrait went to the store under the new GUID.
    auto* thumbnail = dynamic_cast<Picture*>(store.GetThumbnail(guid).Get());
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->width, 128u);
    EXPECT_EQ(thumbnail->height, 128u);

    // Dropping the list drops its pictures.
    items.clear();
    EXPECT_FALSE(store.HasThumbnail(0x80000000u));

    // A second export replaces the first.
    KRPropertyMap::SetFloat(*bob, StringToken("EntityScale"), 2.0f);
    // The file is named after the animal, so a changed scale lands in the same Bob.jpeg. Comparing
    // the whole folder would also show a temporary file left behind.
    ASSERT_TRUE(exporter.Export(bob.Get(), &portrait));
    EXPECT_EQ(FileNames(Folder()), (std::vector<std::string>{"Bob.jpeg"}));
}

// A file from outside may carry a backstory of any length: the imported animal keeps what a
// typed one may be, so that the zoo's save still fits.
TEST_F(AnimalFiles, AnImportedBackstoryIsCutToTheTypedBound) {
    KRIntrusivePointer<KRPropertyMap> bob = Animal(u"Bob");
    // One repeated letter lets a single comparison check both length and content. The 20000 must
    // stay above kMaxBackstoryLength, or nothing would be cut.
    KRPropertyMap::SetUnicodeString(*bob, StringToken("AnimalDisplayBackstory"),
                                    KRUnicodeString(std::u16string(20000, u'a').c_str()));
    ASSERT_TRUE(exporter.Export(bob.Get(), &portrait));
    auto items = List();
    ASSERT_EQ(items.size(), 1u);
    const uint32_t guid = items[0]->Import();
    ASSERT_NE(guid, 0u);
    KRIntrusivePointer<IKRPropertyContainer> imported =
        store.FindEntityInstance(StringToken("Lions_Exhibit"), guid);
    ASSERT_NE(imported, nullptr);
    const KRUnicodeString* story =
        KRPropertyMap::FindValue<KRUnicodeString>(*imported, StringToken("AnimalDisplayBackstory"));
    ASSERT_NE(story, nullptr);
    EXPECT_EQ(std::u16string(story->CStr()),
              std::u16string(AnimalInfoScreen::kMaxBackstoryLength, u'a'));
}

// So is a name: the file is listed by its own short name, whatever name the animal inside
// carries, and the zoo's save must still fit once the animal is in.
TEST_F(AnimalFiles, AnImportedNameIsCutToItsBound) {
    // The emoji takes two UTF-16 units, at index kMaxNameLength - 1 and kMaxNameLength, so the
    // bound falls between its halves. A plain cut at the bound would keep a lone first half; the
    // name must therefore end one unit below the bound.
    const std::u16string longName = std::u16string(AnimalFileCodec::kMaxNameLength - 1, u'n') +
                                    u"\U0001F43E" + std::u16string(20000, u'n');
    ASSERT_TRUE(exporter.Export(Animal(longName).Get(), &portrait));
    // FileNameOf is asked for the exported name because it need not match the animal's name letter
    // for letter: "a:b", for one, becomes "a_b.jpeg".
    std::filesystem::rename(Folder() + AnimalExporter::FileNameOf(Animal(longName).Get()),
                            Folder() + "Long.jpeg");
    auto items = List();
    ASSERT_EQ(items.size(), 1u);
    const uint32_t guid = items[0]->Import();
    ASSERT_NE(guid, 0u);
    KRIntrusivePointer<IKRPropertyContainer> imported =
        store.FindEntityInstance(StringToken("Lions_Exhibit"), guid);
    ASSERT_NE(imported, nullptr);
    const KRUnicodeString* name =
        KRPropertyMap::FindValue<KRUnicodeString>(*imported, StringToken("AnimalDisplayName"));
    ASSERT_NE(name, nullptr);
    // The pair across the bound goes whole or not at all.
    EXPECT_EQ(std::u16string(name->CStr()),
              std::u16string(AnimalFileCodec::kMaxNameLength - 1, u'n'));
}

// The size goes into the animal's world matrix: a file's size that is no size at all leaves the
// imported animal at the default one; any real size is kept.
TEST_F(AnimalFiles, AnImportedSizeThatIsNoSizeIsLeftToTheDefault) {
    // The flag says whether the imported map has an EntityScale at all. A refused value leaves the
    // key out instead of storing some default number, so GetFloat returns false for it. Zero is
    // refused along with the negative, infinite and NaN values.
    const struct {
        float stored;
        bool kept;
    } cases[] = {{std::numeric_limits<float>::quiet_NaN(), false},
                 {std::numeric_limits<float>::infinity(), false},
                 {-2.0f, false},
                 {0.0f, false},
                 {0.5f, true}};
    for (const auto& c : cases) {
        KRIntrusivePointer<KRPropertyMap> animal = Animal(u"Sized");
        KRPropertyMap::SetFloat(*animal, StringToken("EntityScale"), c.stored);
        ASSERT_TRUE(exporter.Export(animal.Get(), &portrait));
        // Imports straight from the path, without a list. Each round writes Sized.jpeg anew and
        // gets its own GUID, so the animals of earlier rounds do not get in the way.
        const uint32_t guid = exporter.Import(Folder() + "Sized.jpeg", StringToken("Lion"));
        ASSERT_NE(guid, 0u) << c.stored;
        KRIntrusivePointer<IKRPropertyContainer> imported =
            store.FindEntityInstance(StringToken("Lions_Exhibit"), guid);
        ASSERT_NE(imported, nullptr);
        float scale = -1.0f;
        EXPECT_EQ(KRPropertyMap::GetFloat(*imported, StringToken("EntityScale"), scale), c.kept)
            << c.stored;
        if (c.kept) {
            EXPECT_FLOAT_EQ(scale, c.stored);
        }
    }
}

TEST_F(AnimalFiles, OnlySoundExportsOfTheFamilyAreListed) {
    ASSERT_TRUE(exporter.Export(Animal(u"Bob").Get(), &portrait));
    ASSERT_TRUE(exporter.Export(Animal(u"Zed", "Tiger").Get(), &portrait));
    // 50 characters with ".jpeg" are listed, 51 are not, whatever their bytes.
    ASSERT_TRUE(exporter.Export(Animal(std::u16string(45, u'\u00e9')).Get(), &portrait));
    ASSERT_TRUE(exporter.Export(Animal(std::u16string(46, u'x')).Get(), &portrait));
    const std::vector<uint8_t> good = ReadFile(Folder() + "Bob.jpeg");
    // A plain photo, a file cut in its trailer, a wrong tag, a family longer than the file,
    // a damaged map and no JPEG at all.
    const std::vector<uint8_t> plain = EncodeToBytes(RgbImage(64, 64, false), 70);
    WriteBytesTo(Folder() + "Photo.jpeg", plain);
    // The three missing bytes come off the end of the trailer, so the JPEG, tag and family are
    // still whole and the reader has to notice the short map.
    std::vector<uint8_t> cut(good.begin(), good.end() - 3);
    WriteBytesTo(Folder() + "Cut.jpeg", cut);
    std::vector<uint8_t> damaged = good;
    const std::string signature = "KRBINARY";
    const auto at = std::search(damaged.begin(), damaged.end(), signature.begin(), signature.end());
    ASSERT_NE(at, damaged.end());
    // The signature is 8 letters long, so this overwrites what follows it, starting with the count
    // that the next case lowers.
    std::fill(at + 8, at + 12, 0xff);
    WriteBytesTo(Folder() + "Map.jpeg", damaged);
    // A map count that came short would read a part of the animal.
    std::vector<uint8_t> shortMap = good;
    const auto count =
        std::search(shortMap.begin(), shortMap.end(), signature.begin(), signature.end()) + 8;
    // The count has to be above 1 before it is set to 1, or the file would not come short and the
    // case would test nothing. The animal sets four properties.
    ASSERT_GT(*count, 1);
    *count = 1;
    WriteBytesTo(Folder() + "Short.jpeg", shortMap);
    std::vector<uint8_t> tagged = plain;
    // Format 3 and version 1 are as in a proper export; the fourth byte of the tag is 0x42 where
    // an export has 0x41.
    for (uint8_t b : {0x78, 0x45, 0x6E, 0x42, 3, 0, 0, 0, 1, 0, 0, 0}) {
        tagged.push_back(b);
    }
    WriteBytesTo(Folder() + "Tag.jpeg", tagged);
    std::vector<uint8_t> longFamily = plain;
    // The last four bytes give a family length of 0x7fffffff, or 2147483647, with nothing behind
    // them. The length has to be held against the bytes that are left before it is used; adding it
    // to an offset in signed 32-bit arithmetic could overflow.
    for (uint8_t b : {0x78, 0x45, 0x6E, 0x41, 3, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f}) {
        longFamily.push_back(b);
    }
    WriteBytesTo(Folder() + "Family.jpeg", longFamily);
    WriteBytesTo(Folder() + "Text.jpeg", std::vector<uint8_t>(100, 'a'));

    auto items = List();
    std::vector<std::string> names;
    for (const auto& item : items) {
        names.push_back(item->GetDisplayName());
    }
    // Comparing the whole vector fixes the order as well, and shows that the tiger and the name of
    // 46 letters are left out along with the damaged files.
    EXPECT_EQ(names, (std::vector<std::string>{"Bob", ToUtf8(std::u16string(45, u'\u00e9'))}));
    // The tigers see their own.
    EXPECT_EQ(List("Tiger").size(), 1u);
    // Nothing that is not listed imports either.
    for (const char* name : {"Photo.jpeg", "Cut.jpeg", "Tag.jpeg", "Family.jpeg", "Text.jpeg",
                             "Map.jpeg", "Short.jpeg"}) {
        EXPECT_EQ(exporter.Import(Folder() + name, StringToken("Lion")), 0u) << name;
    }
    // The player's damaged file stays as it was.
    EXPECT_EQ(ReadFile(Folder() + "Short.jpeg"), shortMap);
    // The file is sound, but its family is not the one asked for. Import checks this itself, so a
    // path given directly does not get round the list's filter.
    EXPECT_EQ(exporter.Import(Folder() + "Bob.jpeg", StringToken("Tiger")), 0u);
}

TEST_F(AnimalFiles, NoNameNoPictureOrAFailedWriteExportsNothing) {
    EXPECT_FALSE(exporter.Export(Animal(u"").Get(), &portrait));
    EXPECT_FALSE(exporter.Export(nullptr, &portrait));
    EXPECT_FALSE(exporter.Export(Animal(u"Bob").Get(), nullptr));
    EXPECT_FALSE(exporter.Exists(Animal(u"").Get()));
    // A width of 0 is enough to make a picture without pixels, whatever its height, and it is
    // refused like a missing one.
    const RgbImage empty(0, 10, false);
    EXPECT_FALSE(exporter.Export(Animal(u"Bob").Get(), &empty));
    // None of the four refused exports may leave a file behind, not even a partial one.
    EXPECT_TRUE(FileNames(Folder()).empty());
    EXPECT_EQ(exporter.FileNameOf(Animal(u"a:b").Get()), "a_b.jpeg");
}

// The game's own texture loader over the CPU device on a headless window.
struct TextureWorld {
    // The steps build on each other: the window gives the device its handle, the loader takes the
    // device, and the exporter takes the loader.
    TextureWorld() : store(InstanceDataStore::Services{}) {
        // SDL reads this variable when its video part starts, so it has to be set before the
        // window opens. The dummy driver needs no display, and the 1 replaces a value already in
        // the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        EXPECT_TRUE(window.Open("AnimalFilesTest", 64, 48, false));
        RALWindowContext context;
        context.window = window.GetSdlWindow();
        RALDeviceSettings settings;
        settings.backBufferWidth = 64;
        settings.backBufferHeight = 48;
        settings.vsync = false;
        device = std::make_unique<RALDeviceD3D>();
        EXPECT_EQ(device->Init(&context, &settings, false), RALStatus::Ok);
        loader = std::make_unique<ImageTextureLoader>(device.get(), nullptr, &decoder);
        exporter = std::make_unique<AnimalExporter>(folder / "Ambervale Demo", Schema(),
                                                    loader.get(), &store, &guids);
        store.AddInstance(StringToken("Lions_Exhibit"), UnicodeStringToken(u"Settings/Lions.xml"));
        store.SetCurrentInstance(StringToken("Lions_Exhibit"));
    }
    // Takes things down against the order of setup: the exporter goes before the loader it points
    // to, the thumbnail call is made while the device still stands, and the window closes after
    // the device that was set up on it is released.
    ~TextureWorld() {
        exporter.reset();
        store.DropThumbnail(0);
        device->Release();
        window.Close();
    }
    // Widens the name char by char, which is right for ASCII names like those in the table. A
    // UTF-8 name with longer characters would come out garbled.
    KRIntrusivePointer<KRPropertyMap> Animal(const char* name) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        const std::string narrow(name);
        KRPropertyMap::SetUnicodeString(
            *map, StringToken("AnimalDisplayName"),
            KRUnicodeString(std::u16string(narrow.begin(), narrow.end()).c_str()));
        KRPropertyMap::SetStringToken(*map, StringToken("AnimalFamily"), StringToken("Lion"));
        return map;
    }

    TempFolder folder;
    amv::os::Window window;
    std::unique_ptr<RALDeviceD3D> device;
    JpegDecoder decoder;
    // Declared after the device and the decoder it is given, so it is destroyed before both.
    std::unique_ptr<ImageTextureLoader> loader;
    CountingIds guids;
    InstanceDataStore store;
    std::unique_ptr<AnimalExporter> exporter;
};

TEST(ImportPictures, AreThumbnailsWhateverSizeTheFileClaimsAndEachFileIsReadOnce) {
    TextureWorld world;
    // Half size holds while the result stays within 256 a side: 300x100 gives 150x50. Half of 2048
    // would be 1024, so that picture is taken down to an eighth. The banner goes to a sixteenth,
    // 4096 to 256 and 512 to 32, with both sides divided alike so that its shape is kept.
    const struct {
        const char* name;
        uint32_t width, height;
        uint32_t shownWidth, shownHeight;
    } cases[] = {
        // The editor's portraits come back at half size, as they always did.
        {"Portrait", 256, 256, 128, 128},
        {"Wide", 300, 100, 150, 50},
        // Larger ones are shrunk to the thumbnail's size, not kept at half of theirs.
        {"Large", 2048, 2048, 256, 256},
        {"Banner", 4096, 512, 256, 32},
    };
    for (const auto& c : cases) {
        const RgbImage picture(c.width, c.height, false);
        ASSERT_TRUE(world.exporter->Export(world.Animal(c.name).Get(), &picture)) << c.name;
    }
    std::vector<std::unique_ptr<ImportItem>> items;
    world.exporter->ListImports(StringToken("Lion"), items);
    ASSERT_EQ(items.size(), std::size(cases));
    for (const auto& item : items) {
        // Rows are matched by name because the list comes in its own order, not in that of the
        // table.
        const auto* c = std::find_if(std::begin(cases), std::end(cases), [&](const auto& each) {
            return item->GetDisplayName() == each.name;
        });
        ASSERT_NE(c, std::end(cases)) << item->GetDisplayName();
        auto* texture =
            dynamic_cast<ProceduralTexture*>(world.store.GetThumbnail(item->GetImageId()).Get());
        ASSERT_NE(texture, nullptr) << c->name;
        EXPECT_EQ(texture->GetDesc().width, c->shownWidth) << c->name;
        EXPECT_EQ(texture->GetDesc().height, c->shownHeight) << c->name;
        // The whole picture, shrunk: its gradient runs dark to bright across the thumbnail.
        int32_t pitch = 0;
        // A pixel takes four bytes, and the third byte of the first and last pixel is compared; at
        // width 128 the last one is at 127 * 4 + 2 = 510. Both lie in the top row, so the pitch is
        // not needed. They are copied out before Unlock, after which the pointer must not be used.
        const auto* pixels = static_cast<const uint8_t*>(texture->Lock(0, &pitch));
        ASSERT_NE(pixels, nullptr);
        const uint8_t left = pixels[2];
        const uint8_t right = pixels[(c->shownWidth - 1) * 4 + 2];
        texture->Unlock();
        // The bounds leave room for JPEG loss and for the averaging of pixels. A crop of the left
        // 256 columns of a picture 2048 wide would reach about an eighth of the gradient and fail
        // the upper one.
        EXPECT_LT(left, 24) << c->name;
        EXPECT_GT(right, 230) << c->name;
        // The animal the list read carries that same picture: no second one, no second read.
        KRIntrusivePointer<IKRPropertyContainer> animal = item->TakeAnimal();
        ASSERT_NE(animal, nullptr) << c->name;
        const auto* holder = animal->Get(StringToken("Thumbnail"));
        ASSERT_NE(holder, nullptr) << c->name;
        EXPECT_EQ(item->TakeAnimal(), nullptr) << c->name;
    }
}

TEST_F(AnimalFiles, AListHoldsAtMostItsBudgetOfAnimals) {
    ASSERT_TRUE(exporter.Export(Animal(u"Bob").Get(), &portrait));
    const std::vector<uint8_t> bob = ReadFile(Folder() + "Bob.jpeg");
    // Together with Bob this makes six files more than the budget. Starting at 1000 keeps the
    // numbers equally long, so that sorting by name is also sorting by number.
    for (size_t i = 0; i < AnimalExporter::kMaxListedImports + 5; ++i) {
        WriteBytesTo(Folder() + "Copy" + std::to_string(1000 + i) + ".jpeg", bob);
    }
    // Cleared here so that the count below covers the listing alone.
    reader.loads = 0;
    const auto items = List();
    EXPECT_EQ(items.size(), AnimalExporter::kMaxListedImports);
    // Only what is listed is read, each file once.
    EXPECT_EQ(reader.loads, static_cast<int>(AnimalExporter::kMaxListedImports));
    // "Bob" sorts before "Copy1000", so the list has to be cut at the end of the sorted names and
    // not at the front.
    EXPECT_EQ(items.front()->GetDisplayName(), "Bob");
}

// Writes down each refresh, with whether the store held the animal by then.
class RecordingRefresh final : public IInstanceStoreRefresh {
public:
    explicit RecordingRefresh(InstanceDataStore& store) : m_store(store) {}
    // The store is searched during the call itself. A refresh sent before the animal was added
    // would be logged as "Lions_Exhibit 501", without " held", and fail the comparison.
    void RefreshInstance(const StringToken& instance, uint32_t guid) override {
        calls.push_back(std::string(instance.CStr()) + " " + std::to_string(guid) +
                        (m_store.FindEntityInstance(instance, guid) != nullptr ? " held" : ""));
    }
    std::vector<std::string> calls;

private:
    // Borrowed: the store has to outlive this object. In the test it belongs to the fixture, which
    // does.
    InstanceDataStore& m_store;
};

TEST_F(AnimalFiles, AnImportRefreshesTheStoreOnceTheAnimalIsIn) {
    RecordingRefresh refresh(store);
    exporter.SetStoreRefresh(&refresh);
    ASSERT_TRUE(exporter.Export(Animal(u"Bob").Get(), &portrait));
    // Another family and a missing file are both failed imports, and neither may announce a
    // refresh, since the store has not changed.
    EXPECT_EQ(exporter.Import(Folder() + "Bob.jpeg", StringToken("Tiger")), 0u);
    EXPECT_EQ(exporter.Import(Folder() + "Missing.jpeg", StringToken("Lion")), 0u);
    EXPECT_TRUE(refresh.calls.empty());
    const uint32_t guid = exporter.Import(Folder() + "Bob.jpeg", StringToken("Lion"));
    ASSERT_NE(guid, 0u);
    EXPECT_EQ(refresh.calls,
              std::vector<std::string>{"Lions_Exhibit " + std::to_string(guid) + " held"});
    // The recorder is a local that dies before the fixture's exporter, so the exporter must not
    // keep pointing to it.
    exporter.SetStoreRefresh(nullptr);
}

// A backslash is an ordinary character in a file name here, not a folder's end: a file the
// player named so lists under its whole name and imports from where it lies.
TEST_F(AnimalFiles, AListedNameWithABackslashImportsFromItsOwnFile) {
    ASSERT_TRUE(exporter.Export(Animal(u"Bob").Get(), &portrait));
    // The literal holds a single backslash. Code that took it for a folder's end would list this
    // file as "b" and then look for b.jpeg, which does not exist, and Import would return 0.
    std::filesystem::rename(Folder() + "Bob.jpeg", Folder() + "Bo\\b.jpeg");
    auto items = List();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetDisplayName(), "Bo\\b");
    EXPECT_NE(items[0]->Import(), 0u);
}

// Whatever name the player gave, the animal comes back: a name that begins with a dot makes a
// file the folder listing would otherwise pass over as hidden.
TEST_F(AnimalFiles, EveryExportedNameListsAndImportsBack) {
    // The name ".." becomes the file "...jpeg", so removing exactly the ".jpeg" ending must give
    // ".." back. The other names cover a hidden file, a letter of two UTF-8 bytes and an emoji of
    // four.
    const std::u16string names[] = {u".Luna", u"..", u"Zo\u00eb", u"\U0001F43E"};
    for (const std::u16string& name : names) {
        ASSERT_TRUE(exporter.Export(Animal(name).Get(), &portrait));
    }
    auto items = List();
    std::vector<std::string> listed;
    for (const auto& item : items) {
        listed.push_back(item->GetDisplayName());
        const uint32_t guid = item->Import();
        ASSERT_NE(guid, 0u) << item->GetDisplayName();
        KRIntrusivePointer<IKRPropertyContainer> imported =
            store.FindEntityInstance(StringToken("Lions_Exhibit"), guid);
        ASSERT_NE(imported, nullptr);
        const KRUnicodeString* name =
            KRPropertyMap::FindValue<KRUnicodeString>(*imported, StringToken("AnimalDisplayName"));
        ASSERT_NE(name, nullptr);
        // Looks at the name stored inside the animal, while the list below checks the names taken
        // from the files.
        EXPECT_NE(std::find(std::begin(names), std::end(names), std::u16string(name->CStr())),
                  std::end(names));
    }
    // This is the order of the UTF-8 bytes: a dot sorts before "L", both dotted names before "Z",
    // and the emoji's first byte 0xf0 after them all.
    EXPECT_EQ(listed, (std::vector<std::string>{"..", ".Luna", "Zo\xc3\xab", "\xf0\x9f\x90\xbe"}));
}

TEST(ExportFolder, IsNotUsedThroughALinkOutOfTheDataFolder) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "data");
    std::filesystem::create_directories(folder / "outside");
    // The exporter's own root is the link here. An export that followed it would make its
    // sub-folder in "outside", so the emptiness check catches a created folder as well as a
    // written file.
    std::filesystem::create_symlink(folder / "outside", folder / "data/Ambervale Demo");
    PictureReader reader;
    CountingIds guids;
    InstanceDataStore store{InstanceDataStore::Services{}};
    AnimalExporter exporter(folder / "data/Ambervale Demo", Schema(), &reader, &store, &guids);
    KRIntrusivePointer<KRPropertyMap> bob(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*bob, StringToken("AnimalDisplayName"),
                                    KRUnicodeString(u"Bob"));
    const RgbImage portrait(16, 16, false);
    EXPECT_FALSE(exporter.Export(bob.Get(), &portrait));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "outside"));
    // A sub-folder that is itself a link out is refused too.
    std::filesystem::remove(folder / "data/Ambervale Demo");
    // Removing the link leaves its target in place, so "outside" is still there for the second
    // case. The root is now a real folder, and the way out lies one level deeper.
    std::filesystem::create_directories(folder / "data/Ambervale Demo");
    std::filesystem::create_symlink(folder / "outside",
                                    folder / "data/Ambervale Demo/My Amv Animals");
    // A new exporter, so that the outcome cannot rest on anything the first one found out about
    // its folder.
    AnimalExporter second(folder / "data/Ambervale Demo", Schema(), &reader, &store, &guids);
    EXPECT_FALSE(second.Export(bob.Get(), &portrait));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "outside"));
}

} // namespace
