/*
 * Runs the sample game's photo features from end to end. One case captures a park photo, encodes
 * it and exports it; another exports an animal with a portrait and imports it back; the last sends
 * camera requests until the exhibit's limit is reached. Captures are framed by two DrawFrames
 * calls, one with true before and one with false after. Small helpers in the file stand in for the
 * photo receiver, the decoder's target image and the listener for answers. The tests work on the
 * suite's game and take out what they put in its store and album.
 */
#include "SampleGameTest.h"

#include "boot/progression/PhotoBoot.h"
#include "input/records/PhotoRecords.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "progression/userfiles/UserStorage.h"
#include "properties/KRPropertyMap.h"
#include "render/scene/ProceduralTexture.h"
#include "resources/images/JpegDecoder.h"
#include "resources/images/PhotoCaptureJob.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

namespace {

// The photo camera's part: the encoded bytes become an album photograph.
class AlbumRecords final : public IPhotoImageStore, public IPhotoReceiver {
public:
    KRIntrusivePointer<IPhotoImageSource> MakeSource(ByteBuffer& encoded) override {
        // The encoded bytes are copied into a buffer of the photo's own, so it does not depend on
        // the caller's buffer after this call.
        KRIntrusivePointer<ByteBuffer> bytes(
            new ByteBuffer(static_cast<uint32_t>(encoded.GetSize()), encoded.GetLabel()));
        bytes->Append(encoded.GetData(), encoded.GetSize());
        last = KRIntrusivePointer<PhotoImageSource>(
            new PhotoImageSource(1, std::make_unique<PhotoJpegData>(bytes.Get(), nullptr, &decoder),
                                 std::make_unique<UnicodeNameHolder>()));
        // The same photo is returned and kept in last, where the test can reach its data and
        // caption.
        return KRIntrusivePointer<IPhotoImageSource>(last.Get());
    }
    void Receive(IPhotoImageSource&) override { ++received; }

    // Photos made here hold this decoder's address, so the object must outlive them. Being
    // declared before last, the decoder is destroyed after it.
    JpegDecoder decoder;
    KRIntrusivePointer<PhotoImageSource> last;
    int received = 0;
};

// Counts the colours of the decoded picture.
class Colours final : public IJpegTargetImage {
public:
    // The size equals the capture size of 320 by 240, on which the pixel count check relies.
    uint32_t GetWidth() const override { return 320; }
    uint32_t GetHeight() const override { return 240; }
    void SetPixel(uint32_t, uint32_t, uint8_t r, uint8_t g, uint8_t b, uint8_t) override {
        ++pixels;
        // Red, green and blue are packed into one number, so 1, 2, 3 becomes 0x010203. The set
        // keeps each colour once; position and the last byte are ignored.
        seen.insert((uint32_t{r} << 16) | (uint32_t{g} << 8) | b);
    }
    uint32_t pixels = 0;
    std::set<uint32_t> seen;
};

// Adds nothing of its own; it gives these tests their own suite name on top of the shared game
// setup.
class PhotoGame : public SampleGameSuite {};

TEST_F(PhotoGame, APhotoOfTheParkFitsTheAlbumDecodesAndIsExported) {
    ParkPicturesStep* pictures = Game()->GetParkPictures();
    UserExportsStep* exports = Game()->GetUserExports();
    ASSERT_NE(pictures, nullptr);
    ASSERT_NE(exports, nullptr);
    const PhotoSettings& settings = pictures->album.settings;
    // The data's config holds the defaults.
    EXPECT_EQ(settings.captureWidth, 320u);
    EXPECT_EQ(settings.initialCapacity, 20480u);
    EXPECT_TRUE(pictures->album.configLoaded);

    AlbumRecords records;
    ImageEncodingService encoding(pictures->album.encoders, settings);
    // The records object is passed in two roles: as the store that makes a photo from the bytes
    // and as the receiver that counts it.
    PhotoCaptureJob job(records, pictures->snapshots.renderer, encoding, records, settings);
    // Only the photo's view is drawn, off screen.
    DrawFrames(*Game(), true);
    KRIntrusivePointer<IPhotoImageSource> photo = job.Run();
    // Called before the assertions, because a failing ASSERT returns from the test and would skip
    // it.
    DrawFrames(*Game(), false);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(records.received, 1);
    const KRIntrusivePointer<ByteBuffer> bytes = records.last->GetData();
    ASSERT_NE(bytes, nullptr);
    EXPECT_GT(bytes->GetSize(), 0u);
    // The bound is the initial buffer capacity from the settings checked above.
    EXPECT_LE(bytes->GetSize(), 20480u);
    JpegDecoder decoder;
    JpegMemorySource source(bytes->GetData(), static_cast<uint32_t>(bytes->GetSize()));
    Colours colours;
    ASSERT_GT(decoder.Decode(source, colours), 0u);
    // A full picture is 76800 pixels, so a decode that stops early or writes some twice is
    // noticed.
    EXPECT_EQ(colours.pixels, 320u * 240u);
    // The park, not a cleared target: many colours.
    EXPECT_GT(colours.seen.size(), 50u);

    // The caption becomes the file name, so this text has to match Park.jpeg below.
    records.last->GetCaption().SetText(KRUnicodeString(u"Park"));
    ASSERT_TRUE(exports->photos.Export(*records.last));
    std::string userFolder;
    ASSERT_TRUE(UserStorage::GetDefaultFolder(userFolder));
    const std::string file = userFolder + "/My Amv Animals/Photos/Park.jpeg";
    // A file that cannot be opened reads as empty and then differs from the encoded bytes, so it
    // needs no check of its own. The comparison also shows that export writes the photo without
    // encoding it again.
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, std::vector<uint8_t>(bytes->GetData(), bytes->GetData() + bytes->GetSize()));
}

TEST_F(PhotoGame, AnAnimalExportsWithItsPortraitAndImportsBackWithAHalfSizeTexture) {
    ParkPicturesStep* pictures = Game()->GetParkPictures();
    UserExportsStep* exports = Game()->GetUserExports();
    ASSERT_NE(pictures, nullptr);
    ASSERT_NE(exports, nullptr);
    DrawFrames(*Game(), true);
    // The portrait is taken at 256 by 256, which is why the half-size texture below must measure
    // 128 each way.
    KRIntrusivePointer<ISnapshotImage> portrait = pictures->snapshots.renderer.Capture(256, 256);
    DrawFrames(*Game(), false);
    ASSERT_NE(portrait, nullptr);
    KRIntrusivePointer<KRPropertyMap> animal(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*animal, StringToken("AnimalDisplayName"),
                                    KRUnicodeString(u"Rosie"));
    KRPropertyMap::SetStringToken(*animal, StringToken("AnimalFamily"), StringToken("Lion"));
    ASSERT_TRUE(exports->animals.Export(animal.Get(), portrait.Get()));
    EXPECT_TRUE(exports->animals.Exists(animal.Get()));

    std::vector<std::unique_ptr<ImportItem>> items;
    exports->animals.ListImports(StringToken("Lion"), items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetDisplayName(), "Rosie");
    // The step's texture loader keeps the portrait at half size on the game's device.
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadWholeFile(items[0]->GetPath(), AnimalFileCodec::kMaxFileBytes, file));
    KRIntrusivePointer<KRURefCounted> image;
    ASSERT_TRUE(
        exports->animals.GetCodec().Check(file.data(), file.size(), StringToken("Lion"), &image));
    // The codec returns the picture as a general counted object; the cast gives null if it is not
    // a procedural texture, and the next line stops the test there.
    auto* texture = dynamic_cast<ProceduralTexture*>(image.Get());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetDesc().width, 128u);
    EXPECT_EQ(texture->GetDesc().height, 128u);
    // The animal joins the current setting instance (one of the park's, for this case) with a
    // fresh GUID and its portrait; the case takes it out again.
    auto* store =
        dynamic_cast<InstanceDataStore*>(Game()->GetSettingManager()->GetInstanceDataStore());
    ASSERT_NE(store, nullptr);
    std::vector<StringToken> names;
    store->GetInstanceNames(names);
    ASSERT_FALSE(names.empty());
    // The current instance is changed only for the import and put back before the assertion, so a
    // failed import does not leave the game in another instance.
    const StringToken current = store->GetCurrentInstance();
    store->SetCurrentInstance(names[0]);
    const uint32_t guid = items[0]->Import();
    store->SetCurrentInstance(current);
    ASSERT_NE(guid, 0u);
    KRIntrusivePointer<IKRPropertyContainer> imported = store->FindEntityInstance(names[0], guid);
    ASSERT_NE(imported, nullptr);
    const KRUnicodeString* name =
        KRPropertyMap::FindValue<KRUnicodeString>(*imported, StringToken("AnimalDisplayName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name->CStr()), u"Rosie");
    EXPECT_TRUE(store->HasThumbnail(guid));
    // The animal and its thumbnail are removed by separate calls, and both are needed to undo the
    // import.
    store->RemoveEntityInstanceAnywhere(guid);
    store->DropThumbnail(guid);
    // The list's pictures go with the list.
    const uint32_t listed = items[0]->GetImageId();
    exports->animals.FreeImportList(items);
    EXPECT_FALSE(store->HasThumbnail(listed));
}

} // namespace

namespace {

class PhotoAnswers final : public KRUListener {
public:
    explicit PhotoAnswers(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::PhotoTaken, this);
        bus->Subscribe(MsgType::PhotoFailed, this);
    }
    // Whatever is not PhotoTaken counts as failed. This holds because the constructor subscribes
    // to just these two types; a third subscription would be counted as a failure.
    void OnMessage(KRMessage* message) override {
        (message->GetTypeId() == MsgType::PhotoTaken ? taken : failed) += 1;
    }
    int taken = 0;
    int failed = 0;
};

TEST_F(PhotoGame, TheCameraToolRefusesAPhotographOnceTheExhibitHoldsItsTen) {
    ParkPicturesStep* pictures = Game()->GetParkPictures();
    ASSERT_NE(pictures, nullptr);
    PhotoAlbumStep& album = pictures->album;
    KRMessageManager* bus = Game()->GetMessageManager();
    // The park's loading began the visit: none of its photographs yet.
    ASSERT_EQ(album.exhibitLimit.GetCurrentCount(), 0u);
    ASSERT_EQ(album.limits.maxExhibitPhotos, 10);
    // The album may already hold photos, so the check below compares with this count plus ten.
    const int32_t before = album.store.Count();
    PhotoAnswers answers(bus);
    DrawFrames(*Game(), true);
    // Twelve requests against a limit of ten: the first ten must be taken and the last two
    // refused. Each request is followed by the message that ends its freeze, also for the refused
    // ones.
    for (int i = 0; i < 12; ++i) {
        KRIntrusivePointer<KRMessage> take(new IntMessage(MsgType::TakePhoto, 0));
        bus->Send(take.Get());
        KRIntrusivePointer<KRMessage> ended(new KRMessage(MsgType::PhotoFreezeEnded));
        bus->Send(ended.Get());
    }
    DrawFrames(*Game(), false);
    EXPECT_EQ(answers.taken, 10);
    EXPECT_EQ(answers.failed, 2);
    EXPECT_EQ(album.store.Count(), before + 10);
    // The exhibit's own count stops at 10 and not 12, so refused requests use up no place, and 10
    // of 10 leaves 0 free.
    EXPECT_EQ(album.exhibitLimit.GetCurrentCount(), 10u);
    EXPECT_EQ(album.exhibitLimit.GetFreePlaces(), 0u);
    // Empties the whole album, including photos that were there before this test.
    album.store.Clear();
}

} // namespace
