/*
 * Checks the photo album from the actions of its browser to the bytes its photographs are stored
 * as. Actions travel as property-map messages through a message manager to the listener, which
 * changes a photo store that the tests then read directly. The limits, the counter and the
 * exhibit's view are joined by pointers, so a test alters a number and simply asks again. The
 * element tests write photographs as nested binary elements and read the bytes back into a second
 * store, in some cases after damaging them.
 */
#include "ByteVectorStream.h"
#include "PhotoTestSupport.h"
#include "PropertyMapFiles.h"

#include "core/util/BinaryStream.h"
#include "input/PhotoImageStore.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "progression/userfiles/PhotoAlbum.h"
#include "progression/userfiles/UserFileFormat.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace photo_test;

namespace {

// Members are built in the order they are declared and destroyed in reverse: the remover needs the
// store's address, and the store lets go of its photographs before the codec they were made with
// is gone.
class Album : public ::testing::Test {
protected:
    // Built in the body, once the manager, store and remover it points to exist; as the last
    // member it is also the first to be destroyed.
    Album() { listener = std::make_unique<PhotoActionListener>(&manager, &store, &remover); }

    // Sends the action through the manager instead of calling the listener, so the listener's
    // registration is tested along with its answer. Without a label the PhotoLabel key is left out
    // of the payload altogether.
    void Act(const char* action, int32_t id, const char* label = nullptr) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("UIAction"), StringToken(action));
        KRPropertyMap::SetInt(*payload, StringToken("PhotoID"), id);
        if (label != nullptr) {
            KRPropertyMap::SetStringToken(*payload, StringToken("PhotoLabel"), StringToken(label));
        }
        KRPropertyMapMessage message(MsgType::PhotoAction, payload.Get());
        manager.Send(&message);
    }
    std::vector<int32_t> Ids() { return photo_test::PhotoIds(store); }

    KRMessageManager manager;
    JpegDecoder codec;
    PhotoImageStore store;
    PhotoRemover remover{&store};
    std::unique_ptr<PhotoActionListener> listener;
};

TEST_F(Album, BrowserActionsFavouriteRenameDeleteAndClear) {
    for (int32_t id = 1; id <= 3; ++id) {
        store.Add(MakePhoto(id, u"", &codec));
    }
    // Photographs put straight into the store are no action of the player's; it takes a message to
    // set the mark.
    EXPECT_FALSE(listener->HasActed());
    // An action the album does not know changes nothing but marks that the player acted.
    Act("Zoom", 1);
    EXPECT_TRUE(listener->HasActed());
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3}));

    Act("Favorite", 2);
    EXPECT_TRUE(store.Find(2)->GetCaption().IsFavorite());
    // The same action toggles: sent a second time, it takes the mark off again.
    Act("Favorite", 2);
    EXPECT_FALSE(store.Find(2)->GetCaption().IsFavorite());
    Act("SavePhotoLabel", 3, "Lion");
    EXPECT_EQ(std::u16string(store.Find(3)->GetCaption().GetText().CStr()), u"Lion");
    // An id the album does not hold meets the store's null record.
    Act("Favorite", 99);
    Act("SavePhotoLabel", 99, "x");
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3}));

    Act("Delete", 1);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2, 3}));
    // The id 0 belongs to none of the photographs; the store is emptied whatever id comes along.
    Act("DeleteAll", 0);
    EXPECT_EQ(store.Count(), 0);
}

// The test changes count between two checks, and the next call to the limit has to see the new
// number.
class ExhibitCount final : public IExhibitPhotoView {
public:
    uint32_t GetExhibitPhotoCount() const override { return count; }
    uint32_t count = 0;
};

// The expected limit is the smaller of maxExhibitPhotos and the exhibit's own photographs plus the
// free gallery places. The free places are that limit less the photographs the exhibit already
// has.
TEST_F(Album, ExhibitLimitIsTheSmallerOfItsOwnAndTheAlbumsRoom) {
    PhotoAlbumLimits limits;
    PhotoCounter counter(&limits, &store);
    ExhibitCount exhibit;
    ExhibitPhotoLimit limit(&limits, &counter, &exhibit);
    EXPECT_EQ(limit.GetLimit(), 10u);
    PhotoAddCounter added(&store);
    for (int32_t id = 1; id <= 40; ++id) {
        ASSERT_TRUE(added.Add(MakePhoto(id, u"", &codec, 8, 8)));
    }
    EXPECT_EQ(added.GetCount(), 40u);
    counter.Refresh();
    // 44 places less 40 photographs leave 4. The exhibit has none yet, so its limit is the smaller
    // of 10 and 0 + 4.
    EXPECT_EQ(counter.GetFreeGalleryPlaces(), 4u);
    EXPECT_EQ(limit.GetLimit(), 4u);
    // Three of the forty are the exhibit's: they took their places already, so the exhibit
    // still has the gallery's four free places (its own limit would allow seven).
    exhibit.count = 3;
    EXPECT_EQ(limit.GetLimit(), 7u);
    EXPECT_EQ(limit.GetFreePlaces(), 4u);
    for (int32_t id = 41; id <= 44; ++id) {
        added.Add(MakePhoto(id, u"", &codec, 8, 8));
    }
    counter.Refresh();
    // A full album: the exhibit may take none, whatever its own limit, and never wraps.
    limits.maxExhibitPhotos = 1000;
    // No place is free, so the limit is the smaller of 1000 and 3 + 0, and 3 - 3 leaves no room.
    EXPECT_EQ(limit.GetLimit(), 3u);
    EXPECT_EQ(limit.GetFreePlaces(), 0u);
    exhibit.count = 0;
    EXPECT_EQ(limit.GetLimit(), 0u);
    EXPECT_EQ(limit.GetFreePlaces(), 0u);
    // More photographs of the exhibit than the album holds in all (a smaller limit now).
    exhibit.count = 50;
    // The numbers are unsigned: taking 50 from a smaller limit would give a huge count of free
    // places instead of 0.
    EXPECT_EQ(limit.GetFreePlaces(), 0u);
    EXPECT_EQ(counter.GetPhotoCount(), 44);
    EXPECT_EQ(counter.GetSlotCount(), 44);
    // Past the maximum (a smaller limit in a later config) the free places stay 0.
    limits.maxGalleryPhotos = 40;
    // The counter reads the limits through its pointer, so the new maximum counts without another
    // Refresh. 40 - 44 must end at 0 and not wrap.
    EXPECT_EQ(counter.GetFreeGalleryPlaces(), 0u);
    PhotoLookup lookup(&store);
    EXPECT_EQ(lookup.Find(7)->GetId(), 7);
    // Unlike the store, which answers an unknown id with a null record, the lookup answers with a
    // null pointer, so its callers have to test for it.
    EXPECT_EQ(lookup.Find(700), nullptr);
}

TEST_F(Album, CounterSavesPhotoCountAndOlderSavesStartAtZero) {
    PhotoAlbumLimits limits;
    PhotoCounter counter(&limits, &store);
    const struct {
        int32_t stored;
        int32_t version;
        uint32_t count;
    } cases[] = {{5, 8, 5}, {5, 7, 0}, {-3, 9, 0}};
    // Version 8 is the first whose count is believed: 5 stays 5 there and becomes 0 in version 7.
    // A negative count becomes 0 as well, since as an unsigned number -3 would be 4294967293.
    for (const auto& c : cases) {
        KRPropertyMap map;
        KRPropertyMap::SetInt(map, StringToken("PhotoCount"), c.stored);
        counter.LoadState(map, c.version);
        EXPECT_EQ(counter.GetCount(), c.count) << c.stored << " " << c.version;
    }
    KRPropertyMap empty;
    counter.LoadState(empty, 9);
    EXPECT_EQ(counter.GetCount(), 0u);
    KRPropertyMap with;
    KRPropertyMap::SetInt(with, StringToken("PhotoCount"), 12);
    counter.LoadState(with, 8);
    KRPropertyMap saved;
    // The store is empty here, so the 12 that is written can only be the count that was loaded,
    // not a new count of the photographs.
    counter.SaveState(saved);
    int32_t written = 0;
    ASSERT_TRUE(KRPropertyMap::GetInt(saved, StringToken("PhotoCount"), written));
    EXPECT_EQ(written, 12);
}

TEST(PhotoConfigTest, KeysInTheFileReplaceDefaultsAndTheRestStay) {
    PhotoAlbumLimits limits;
    PhotoSettings settings;
    PropertyMapFiles files;
    // Without the file the answer is false and the defaults stay, so a caller can go on with both
    // structures as they are.
    EXPECT_FALSE(LoadPhotoConfig(&files, limits, settings));
    ASSERT_EQ(files.requests, (std::vector<std::string>{"Config/Photos/PhotoConfig.xml"}));
    EXPECT_EQ(settings.quality, 70);
    EXPECT_EQ(settings.initialCapacity, 20480u);
    EXPECT_EQ(settings.captureWidth, 320u);
    EXPECT_EQ(settings.captureHeight, 240u);
    EXPECT_EQ(limits.maxExhibitPhotos, 10);
    EXPECT_EQ(limits.maxGalleryPhotos, 44);
    EXPECT_EQ(limits.saveFileVersion, 1);

    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetInt(*map, StringToken("CompressionQuality"), 55);
    KRPropertyMap::SetInt(*map, StringToken("MaxGalleryPhotos"), 20);
    // A width below zero is treated like a missing key: the 320 already there stays, while the
    // valid keys of the same file still take effect.
    KRPropertyMap::SetInt(*map, StringToken("PhotoWidth"), -5);
    files.maps["Config/Photos/PhotoConfig.xml"] =
        KRIntrusivePointer<IKRPropertyContainer>(map.Get());
    EXPECT_TRUE(LoadPhotoConfig(&files, limits, settings));
    EXPECT_EQ(settings.quality, 55);
    EXPECT_EQ(limits.maxGalleryPhotos, 20);
    EXPECT_EQ(settings.captureWidth, 320u);
    EXPECT_EQ(settings.initialCapacity, 20480u);
    EXPECT_EQ(limits.maxExhibitPhotos, 10);
}

// The album's photos as the photo camera writes them: a container of photo elements.
class Elements : public Album {
protected:
    // Keeps plain pointers and no references of its own, so the photographs must be held elsewhere
    // until the container is written.
    class Container final : public IBinaryWritableElement {
    public:
        explicit Container(std::vector<PhotoImageSource*> photos) : m_photos(std::move(photos)) {}
        bool WriteBody(BinaryStreamWriter& writer) override {
            bool ok = true;
            for (PhotoImageSource* photo : m_photos) {
                PhotoElement element(*photo);
                // The write stands before "&& ok" so that it runs even after a failure: one
                // photograph that fails turns the result false but does not keep the later ones
                // from being written.
                ok = writer.WriteElement(element) && ok;
            }
            return ok;
        }
        uint16_t GetElementType() const override { return 1; }
        uint32_t GetElementVersion() const override { return 1; }

    private:
        std::vector<PhotoImageSource*> m_photos;
    };

    // Reads the bytes into a fresh store through the registered handlers.
    void Read(std::vector<uint8_t> bytes) {
        ByteVectorStream stream(std::move(bytes));
        BinaryStreamReader reader(stream);
        ElementHandlerRegistry registry(true);
        // The handlers must be registered before the read starts. They add to loaded through the
        // add counter, never to the fixture's own store, so what is found there came from the
        // bytes.
        RegisterPhotoElementHandlers(registry, builder, &codec, added);
        reader.ReadElements(registry, 3);
    }

    // Declared before the add counter, which keeps its address.
    PhotoImageStore loaded;
    PhotoRecordBuilder builder{nullptr, &codec};
    PhotoAddCounter added{&loaded};
};

TEST_F(Elements, PhotosWrittenAsElementsReadBackWithIdPictureLabelAndMark) {
    KRIntrusivePointer<PhotoImageSource> a(MakePhoto(4, u"Z\u00e8bre", &codec));
    KRIntrusivePointer<PhotoImageSource> b(MakePhoto(9, u"", &codec));
    b->GetCaption().SetFavorite(true);
    ByteVectorStream out;
    BinaryStreamWriter writer(out);
    Container container({a.Get(), b.Get()});
    ASSERT_TRUE(writer.WriteElement(container));
    // Photo 4: type 11, then its id right behind the element's size and version.
    ASSERT_GT(out.bytes.size(), 24u);
    // The container's header takes bytes 0 to 9, so the photo's type stands at 10. Its own ten
    // header bytes follow, which puts the id at 20, low byte first.
    EXPECT_EQ(out.bytes[10], 11);
    EXPECT_EQ(out.bytes[20], 4);

    Read(out.bytes);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(added.GetCount(), 2u);
    EXPECT_EQ(std::u16string(loaded.Find(4)->GetCaption().GetText().CStr()), u"Z\u00e8bre");
    EXPECT_FALSE(loaded.Find(4)->GetCaption().IsFavorite());
    EXPECT_TRUE(loaded.Find(9)->GetCaption().IsFavorite());
    const KRIntrusivePointer<ByteBuffer> original = a->GetData();
    const KRIntrusivePointer<ByteBuffer> copy = loaded.Find(4)->GetData();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(copy->GetData(), copy->GetData() + copy->GetSize()),
              std::vector<uint8_t>(original->GetData(), original->GetData() + original->GetSize()));
}

TEST_F(Elements, PhotosWhoseBytesDoNotFitOrDoNotDecodeAreSkipped) {
    KRIntrusivePointer<PhotoImageSource> good(MakePhoto(1, u"ok", &codec));
    KRIntrusivePointer<PhotoImageSource> bad(MakePhoto(2, u"bad", &codec));
    // Photo 2's picture is no JPEG.
    KRIntrusivePointer<ByteBuffer> junk = bad->GetData();
    // The photograph and junk share one buffer, so this overwrites the picture that will be
    // written. Its size stays the same, so the element is well formed and only the decoding can
    // fail.
    std::fill(const_cast<uint8_t*>(junk->GetData()),
              const_cast<uint8_t*>(junk->GetData()) + junk->GetSize(), 0x5a);
    ByteVectorStream out;
    BinaryStreamWriter writer(out);
    Container container({good.Get(), bad.Get()});
    ASSERT_TRUE(writer.WriteElement(container));
    Read(out.bytes);
    EXPECT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.Find(1)->GetId(), 1);

    // A picture's byte count past its element: that photo is skipped, the file read on.
    ByteVectorStream again;
    BinaryStreamWriter second(again);
    Container one({good.Get()});
    ASSERT_TRUE(second.WriteElement(one));
    std::vector<uint8_t> bytes = again.bytes;
    // The image element starts after the container's (10) and photo's (10) headers and the id.
    const size_t countAt = 10 + 10 + 4 + 10;
    // countAt is 34 and the image element's header starts at 24, where its type 12 must stand.
    // This stops the test if the layout moves, before a wrong byte is changed.
    ASSERT_EQ(bytes[countAt - 10], 12);
    // The count is stored low byte first, so its fourth byte is the highest: the picture now
    // claims at least 0x7f000000 bytes.
    bytes[countAt + 3] = 0x7f;
    // Photo 1 is still here from the first read; without clearing, the count of 0 below could not
    // show that it was skipped.
    loaded.Clear();
    Read(bytes);
    EXPECT_EQ(loaded.Count(), 0);
}

} // namespace
