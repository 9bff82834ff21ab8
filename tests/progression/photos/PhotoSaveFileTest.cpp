/*
 * Saves a zoo with its photographs to real files and loads it again, checking that the two files
 * belong together but fail separately. Each world wires a complete user-files root to its own
 * store, counter and message manager, so a second world on the same folder knows only what the
 * first one wrote. The tests change, swap or remove files between two worlds and then look at the
 * store, the number of error requests and the copies set aside as ".bad". The full-album tests
 * check that the photo file's size has room for the largest album its bounds allow.
 */
#include "../userfiles/UserFilesTestSupport.h"
#include "ByteVectorStream.h"
#include "LittleEndianBytes.h"
#include "PhotoTestSupport.h"

#include "input/PhotoImageStore.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "progression/economy/ProgressionData.h"
#include "progression/userfiles/PhotoAlbum.h"
#include "progression/userfiles/SaveSlots.h"
#include "world/setting/InstanceRecordTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace photo_test;

namespace {

// The user-files root with the photo camera's photographs beside the zoo's sections.
class PhotoWorld {
public:
    // Without a codec every picture is taken as it is.
    PhotoWorld(const std::string& folder, JpegDecoder* codec)
        : errors(&manager), storage(&manager, folder), table(nullptr, nullptr), zoo(nullptr),
          counter(&limits, &store), elements(store, PhotoConfig(), nullptr, codec, &counter) {
        // The root gets plain pointers to the members, so they must outlive it.
        UserFilesRoot::Services services;
        services.messages = &manager;
        services.storage = &storage;
        services.schema = &GameSchema();
        services.economy = &economy;
        services.zoo = &zoo;
        services.photoCounter = &counter;
        services.snapshots = &table;
        services.photos = &elements;
        root = std::make_unique<UserFilesRoot>(services);
        storage.EnsureFiles();
    }
    std::vector<int32_t> Ids() { return photo_test::PhotoIds(store); }

    KRMessageManager manager;
    // Stands before the storage, so it is already there to count errors when the storage is built.
    ErrorRequests errors;
    UserStorage storage;
    NumberTarget economy;
    InstanceRecordTable table;
    ZooRecord zoo;
    PhotoImageStore store;
    PhotoAlbumLimits limits;
    PhotoCounter counter;
    PhotoAlbumElements elements;
    // Declared last so that it is destroyed first, while the services it points to still exist.
    std::unique_ptr<UserFilesRoot> root;
};

class PhotoSaveFile : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return folder / name; }
    // A zoo of economy 100 with photographs 3 (favourite) and 7 ("Lion"), saved.
    void SaveZoo(const std::string& where) {
        // The world ends with this function, so whatever a later world shows has come from the
        // files.
        PhotoWorld world(where, &codec);
        world.economy.value = 100;
        world.store.Add(MakePhoto(3, u"", &codec));
        world.store.Add(MakePhoto(7, u"Lion", &codec));
        world.store.Find(3)->GetCaption().SetFavorite(true);
        world.root->Save(false, nullptr);
    }

    TempFolder folder;
    JpegDecoder codec;
};

TEST_F(PhotoSaveFile, PhotographsSavedWithTheZooComeBackAsTheyWere) {
    SaveZoo(folder.Path());
    PhotoWorld next(folder.Path(), &codec);
    // The file has its full size from the start, not the size of its content: two photographs take
    // as much room on disk as an album without a free place.
    EXPECT_EQ(std::filesystem::file_size(Path("ZooPhoto0")), next.elements.GetFileSize());
    // Room for a full album: 54 places of 20480 bytes and a caption each.
    EXPECT_GE(next.elements.GetFileSize(), 54u * 20480u);
    ASSERT_TRUE(next.root->GetSlots().Load());
    EXPECT_EQ(next.economy.value, 100);
    EXPECT_EQ(next.Ids(), (std::vector<int32_t>{3, 7}));
    EXPECT_TRUE(next.store.Find(3)->GetCaption().IsFavorite());
    EXPECT_FALSE(next.store.Find(7)->GetCaption().IsFavorite());
    EXPECT_EQ(std::u16string(next.store.Find(7)->GetCaption().GetText().CStr()), u"Lion");
    EXPECT_EQ(next.counter.GetCount(), 2u);
    EXPECT_EQ(next.errors.count, 0);
    // Nothing changed, nothing to write; a caption's change is one.
    EXPECT_FALSE(next.root->GetPhotoFile()->HasContent());
    EXPECT_FALSE(next.root->WillSave(true));
    // The change is made on the caption itself, without telling the root. The photo file notices
    // it by itself, and WillSave follows.
    next.store.Find(7)->GetCaption().SetText(KRUnicodeString(u"Tiger"));
    EXPECT_TRUE(next.root->GetPhotoFile()->HasContent());
    EXPECT_TRUE(next.root->WillSave(true));
}

TEST_F(PhotoSaveFile, AFullAlbumWithLongCaptionsFitsItsFile) {
    std::vector<uint8_t> picture(20480);
    for (size_t i = 0; i < picture.size(); ++i) {
        // The values run 7, 138, 13 and so on, and are no JPEG. That is accepted because these
        // worlds have no codec to decode with.
        picture[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    // The longest label the file's size allows for, given to all 54 photographs, so that each
    // place is used to its end.
    const std::u16string label(PhotoAlbumElements::kLabelRoom, u'x');
    {
        // The scope ends the writing world before the next one opens the same files.
        PhotoWorld world(folder.Path(), nullptr);
        for (int32_t id = 1; id <= 54; ++id) {
            KRIntrusivePointer<ByteBuffer> bytes(new ByteBuffer(20480, 13));
            bytes->Append(picture.data(), picture.size());
            auto caption = std::make_unique<UnicodeNameHolder>();
            caption->SetText(KRUnicodeString(label.c_str(), static_cast<uint32_t>(label.size())));
            world.store.Add(new PhotoImageSource(
                id, std::make_unique<PhotoJpegData>(bytes.Get(), nullptr, nullptr),
                std::move(caption)));
        }
        world.root->Save(false, nullptr);
        EXPECT_EQ(world.errors.count, 0);
    }
    PhotoWorld next(folder.Path(), nullptr);
    ASSERT_TRUE(next.root->GetSlots().Load());
    ASSERT_EQ(next.store.Count(), 54);
    // The last photograph is the one that would be cut or lost if the places before it took more
    // room than planned.
    EXPECT_EQ(next.store.At(53)->GetData()->GetSize(), 20480u);
}

TEST_F(PhotoSaveFile, ACaptionTypedAtAnyLengthIsKeptAtItsBoundAndTheFullAlbumStillSaves) {
    std::vector<uint8_t> picture(20480);
    for (size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    // The movie hands the caption over as UTF-8; the last kept character is a pair's first half
    // in the second case, which goes with its pair.
    const std::string plain(20000, 'x');
    // The four bytes at the end are one character that takes two UTF-16 units. Only the first unit
    // would still fit the bound, so the whole character goes and the caption ends one unit short.
    const std::string paired = std::string(kMaxPhotoCaptionLength - 1, 'y') + "\xF0\x9F\x90\xBE";
    const struct {
        const char* text;
        std::u16string kept;
    } cases[] = {{plain.c_str(), std::u16string(kMaxPhotoCaptionLength, u'x')},
                 {paired.c_str(), std::u16string(kMaxPhotoCaptionLength - 1, u'y')}};
    for (const auto& c : cases) {
        // A folder for each case, so the second case cannot load what the first one saved.
        TempFolder slot;
        {
            PhotoWorld world(slot.Path(), nullptr);
            PhotoRemover remover(&world.store);
            // The captions must pass through this listener, because it is the step that cuts them.
            // It comes after the world and the remover, so it is gone before either of them.
            PhotoActionListener actions(&world.manager, &world.store, &remover);
            for (int32_t id = 1; id <= 54; ++id) {
                KRIntrusivePointer<ByteBuffer> bytes(new ByteBuffer(20480, 13));
                bytes->Append(picture.data(), picture.size());
                world.store.Add(new PhotoImageSource(
                    id, std::make_unique<PhotoJpegData>(bytes.Get(), nullptr, nullptr),
                    std::make_unique<UnicodeNameHolder>()));
                KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
                KRPropertyMap::SetStringToken(*payload, StringToken("UIAction"),
                                              StringToken("SavePhotoLabel"));
                KRPropertyMap::SetInt(*payload, StringToken("PhotoID"), id);
                KRPropertyMap::SetStringToken(*payload, StringToken("PhotoLabel"),
                                              StringToken(c.text));
                KRPropertyMapMessage message(MsgType::PhotoAction, payload.Get());
                world.manager.Send(&message);
            }
            // Checked before the save as well as after the load: the cut is made when the caption
            // is typed, not left to the file.
            EXPECT_EQ(std::u16string(world.store.Find(54)->GetCaption().GetText().CStr()), c.kept);
            world.root->Save(false, nullptr);
            EXPECT_EQ(world.errors.count, 0);
        }
        PhotoWorld next(slot.Path(), nullptr);
        ASSERT_TRUE(next.root->GetSlots().Load());
        ASSERT_EQ(next.store.Count(), 54);
        EXPECT_EQ(std::u16string(next.store.Find(54)->GetCaption().GetText().CStr()), c.kept);
        EXPECT_EQ(next.errors.count, 0);
    }
}

// A photo file is the player's and may say anything: a caption longer than the album keeps
// comes back at the bound, so that the full album still fits its file afterwards.
TEST_F(PhotoSaveFile, ACaptionReadLongerThanItsBoundIsKeptAtTheBound) {
    std::vector<uint8_t> picture(20480);
    for (size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    // Sets the caption directly on its holder and so goes around the listener's bound; the lambda
    // can put a caption of any length into the store.
    auto addPhoto = [&picture](PhotoWorld& world, int32_t id, const std::u16string& caption) {
        KRIntrusivePointer<ByteBuffer> bytes(new ByteBuffer(20480, 13));
        bytes->Append(picture.data(), picture.size());
        auto holder = std::make_unique<UnicodeNameHolder>();
        holder->SetText(KRUnicodeString(caption.c_str(), static_cast<uint32_t>(caption.size())));
        world.store.Add(new PhotoImageSource(
            id, std::make_unique<PhotoJpegData>(bytes.Get(), nullptr, nullptr), std::move(holder)));
    };
    {
        // Written past the album's own bound, as no caption the player types can be.
        PhotoWorld world(folder.Path(), nullptr);
        // A single caption of this length still fits, because the other 53 places of the file are
        // empty. That is why this save reports no error.
        addPhoto(world, 1, std::u16string(60000, u'z'));
        world.root->Save(false, nullptr);
        ASSERT_EQ(world.errors.count, 0);
    }
    PhotoWorld next(folder.Path(), nullptr);
    ASSERT_TRUE(next.root->GetSlots().Load());
    ASSERT_EQ(next.store.Count(), 1);
    const std::u16string read(next.store.Find(1)->GetCaption().GetText().CStr());
    // The reader cuts to the same bound as the listener, and the check below shows that what
    // remains is the caption's own text.
    EXPECT_EQ(read.size(), static_cast<size_t>(kMaxPhotoCaptionLength));
    EXPECT_EQ(read.find_first_not_of(u'z'), std::u16string::npos);
    // Ids 2 to 54 fill the album around the shortened photograph. Kept at 60000 characters, its
    // caption would need far more than its share of the file.
    for (int32_t id = 2; id <= 54; ++id) {
        addPhoto(next, id, u"");
    }
    next.root->Save(false, nullptr);
    EXPECT_EQ(next.errors.count, 0);
    // A third world proves that the second save is complete on disk and not only free of errors.
    PhotoWorld last(folder.Path(), nullptr);
    ASSERT_TRUE(last.root->GetSlots().Load());
    EXPECT_EQ(last.store.Count(), 54);
}

TEST_F(PhotoSaveFile, ADamagedOrUnreadablePhotoFileCostsThePhotographsNeverTheZoo) {
    const struct {
        const char* what;
        bool folderInPlace;
    } cases[] = {{"garbage", false}, {"a folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder slot;
        SaveZoo(slot.Path());
        const std::string file = slot / "ZooPhoto0";
        // The garbage gets the original length, so the reader cannot turn the file down for its
        // size and has to notice the content.
        const size_t size = std::filesystem::file_size(file);
        std::filesystem::remove(file);
        if (c.folderInPlace) {
            std::filesystem::create_directory(file);
        } else {
            WriteBytes(file, std::vector<uint8_t>(size, 0x5a));
        }
        PhotoWorld next(slot.Path(), &codec);
        // Load still answers true: the zoo stands in its own file, and a lost photo file must not
        // cost it.
        ASSERT_TRUE(next.root->GetSlots().Load());
        EXPECT_EQ(next.economy.value, 100);
        EXPECT_EQ(next.store.Count(), 0);
        // The counter has to follow the empty album, although two photographs were saved with this
        // zoo.
        EXPECT_EQ(next.counter.GetCount(), 0u);
        EXPECT_GE(next.errors.count, 1);
        EXPECT_TRUE(std::filesystem::exists(slot / "ZooPhoto0.bad"));
        // The next save writes a sound file; the player's copy stays aside.
        next.store.Add(MakePhoto(1, u"new", &codec));
        next.root->Save(true, nullptr);
        // In the folder case this can hold only if the directory was moved out of the way, since a
        // file cannot be written over it.
        ASSERT_TRUE(std::filesystem::is_regular_file(file));
        PhotoWorld after(slot.Path(), &codec);
        ASSERT_TRUE(after.root->GetSlots().Load());
        EXPECT_EQ(after.Ids(), std::vector<int32_t>{1});
        EXPECT_TRUE(std::filesystem::exists(slot / "ZooPhoto0.bad"));
    }
}

// Where each element of the payload container starts (the payload stands behind the magic and
// the header element).
std::vector<size_t> PayloadElements(const std::vector<uint8_t>& bytes) {
    // An element starts with ten bytes: type (2), size (4) and version (4). The size counts from
    // behind itself, version included, so an element ends at its start + 6 + size.
    const size_t container = 18;
    const size_t end = container + 6 + U32At(bytes, container + 2);
    std::vector<size_t> at;
    // With a container size of 100 the end is 18 + 6 + 100 = 124 and the first element starts at
    // 28. If its size is 20, the next starts at 28 + 6 + 20 = 54. The loop stops when fewer than
    // the ten header bytes remain.
    for (size_t next = container + 10; next + 10 <= end; next += 6 + U32At(bytes, next + 2)) {
        at.push_back(next);
    }
    return at;
}

TEST_F(PhotoSaveFile, APhotographDamagedInsideTheFileSetsTheFileAsideAndIsToldNeverLostSilently) {
    // Photographs 1 to 3, the second one's size field damaged: longer than the file holds, and
    // shorter than its own body.
    const struct {
        // The change is added to the stored size: the first case makes it about a million bytes
        // too large, the second 64 bytes too small, so that the element would end inside its
        // picture.
        const char* what;
        int32_t change;
    } cases[] = {{"size past the container", 0x100000}, {"size inside its body", -64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder slot;
        {
            PhotoWorld world(slot.Path(), &codec);
            world.economy.value = 100;
            for (int32_t id = 1; id <= 3; ++id) {
                world.store.Add(MakePhoto(id, u"", &codec));
            }
            world.root->Save(false, nullptr);
        }
        const std::string file = slot / "ZooPhoto0";
        std::vector<uint8_t> bytes = ReadFile(file);
        const std::vector<size_t> elements = PayloadElements(bytes);
        // The pair stamp, then the three photographs.
        ASSERT_EQ(elements.size(), 4u);
        // Index 0 is the stamp and 1 the first photograph. The two checks below confirm type 11
        // and id 2, so the damage is sure to hit the photograph meant.
        const size_t second = elements[2];
        ASSERT_EQ(bytes[second], 11);
        ASSERT_EQ(U32At(bytes, second + 10), 2u);
        // Added as a signed 64-bit number, because the change may be negative while the stored
        // size is unsigned.
        PutU32At(bytes, second + 2,
                 static_cast<uint32_t>(static_cast<int64_t>(U32At(bytes, second + 2)) + c.change));
        WriteBytesTo(file, bytes);

        PhotoWorld next(slot.Path(), &codec);
        ASSERT_TRUE(next.root->GetSlots().Load());
        EXPECT_EQ(next.economy.value, 100);
        // What stood before the damage is read; the player is told and the file is kept whole.
        EXPECT_EQ(next.Ids(), std::vector<int32_t>{1});
        // Photograph 3 is intact but stands behind the damage, where its start can no longer be
        // relied on, so it is not read. The whole file counts as one error, not one for each
        // photograph lost.
        EXPECT_EQ(next.errors.count, 1);
        EXPECT_EQ(ReadFile(slot / "ZooPhoto0.bad"), bytes);
        // One more photograph and a save: the file is sound again, the player's copy stays.
        next.store.Add(MakePhoto(9, u"", &codec));
        // This save writes only photographs 1 and 9. The copy set aside is now the one place that
        // still holds 2 and 3, so it must not be overwritten.
        next.root->Save(true, nullptr);
        EXPECT_EQ(ReadFile(slot / "ZooPhoto0.bad"), bytes);
        PhotoWorld after(slot.Path(), &codec);
        ASSERT_TRUE(after.root->GetSlots().Load());
        // The photograph read before the damage is kept through the new save, and the file then
        // loads without an error.
        EXPECT_EQ(after.Ids(), (std::vector<int32_t>{1, 9}));
        EXPECT_EQ(after.errors.count, 0);
    }
}

TEST_F(PhotoSaveFile, AnInformationFileThatDoesNotReadKeepsItsPhotoFileAsideToo) {
    SaveZoo(folder.Path());
    // Both files are kept in memory as they were, to be compared with the copies set aside byte by
    // byte.
    const std::vector<uint8_t> photos = ReadFile(Path("ZooPhoto0"));
    std::vector<uint8_t> info = ReadFile(Path("ZooInfo0"));
    // The payload's size runs past the file: no save, and nothing names the photo file.
    PutU32At(info, 20, 0x7fffff00);
    // Byte 20 is the size field of the payload container, which starts at 18 behind its two type
    // bytes.
    WriteBytesTo(Path("ZooInfo0"), info);
    PhotoWorld next(folder.Path(), &codec);
    // Here the zoo itself is lost, so Load answers false. The photo file is undamaged but has no
    // zoo to belong to, and both go aside under a single error.
    EXPECT_FALSE(next.root->GetSlots().Load());
    EXPECT_EQ(next.store.Count(), 0);
    EXPECT_EQ(next.errors.count, 1);
    EXPECT_EQ(ReadFile(Path("ZooInfo0.bad")), info);
    EXPECT_EQ(ReadFile(Path("ZooPhoto0.bad")), photos);
    // The new zoo's first save writes its own photo file; the player's photographs stay aside.
    next.store.Add(MakePhoto(1, u"", &codec));
    next.root->Save(false, nullptr);
    // The file in place now belongs to the new zoo. Had the old one not been moved, this save
    // would have destroyed the player's photographs.
    EXPECT_NE(ReadFile(Path("ZooPhoto0")), photos);
    EXPECT_EQ(ReadFile(Path("ZooPhoto0.bad")), photos);
}

TEST_F(PhotoSaveFile, AnotherSavesPhotosAreNotReadAndADeletedSlotKeepsNone) {
    // A second folder gives a second save with its own pair of files, whose photo file is sound
    // but belongs to another zoo.
    TempFolder other;
    SaveZoo(folder.Path());
    {
        PhotoWorld world(other.Path(), &codec);
        world.store.Add(MakePhoto(50, u"", &codec));
        world.root->Save(false, nullptr);
    }
    // The file now in place is valid in itself and holds photograph 50. It must be turned down
    // only because it was not written together with this information file.
    std::filesystem::copy_file(other / "ZooPhoto0", Path("ZooPhoto0"),
                               std::filesystem::copy_options::overwrite_existing);
    // A waiting file that the information file does not name goes.
    std::filesystem::copy_file(other / "ZooPhoto0", Path("ZooPhoto0.new"));
    PhotoWorld next(folder.Path(), &codec);
    // Put in before the load, to show that loading empties the album first: neither 9 nor the
    // foreign 50 may be there afterwards.
    next.store.Add(MakePhoto(9, u"", &codec));
    ASSERT_TRUE(next.root->GetSlots().Load());
    EXPECT_EQ(next.economy.value, 100);
    EXPECT_EQ(next.store.Count(), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("ZooPhoto0.new")));

    // Saves both files anew, so they belong together again and the second half starts from a slot
    // that loads.
    SaveZoo(folder.Path());
    PhotoWorld again(folder.Path(), &codec);
    ASSERT_TRUE(again.root->GetSlots().Load());
    ASSERT_EQ(again.store.Count(), 2);
    // Clears the slot on disk and the album in memory. The next world, which has only the files,
    // shows that the photographs are gone there too.
    again.root->GetSlots().Clear();
    EXPECT_EQ(again.store.Count(), 0);
    PhotoWorld cleared(folder.Path(), &codec);
    cleared.root->GetSlots().Load();
    EXPECT_EQ(cleared.store.Count(), 0);
}

TEST_F(PhotoSaveFile, AFileReadsNoMorePhotographsThanTheAlbumHasPlaces) {
    PhotoImageStore store;
    // Two gallery places and one for the exhibit make three in all, against 54 in the default
    // configuration.
    PhotoConfig small;
    small.maxGalleryPhotos = 2;
    small.maxExhibitPhotos = 1;
    PhotoAlbumElements writer(store, PhotoConfig(), nullptr, &codec);
    for (int32_t id = 1; id <= 5; ++id) {
        store.Add(MakePhoto(id, u"", &codec));
    }
    // The camera's last id reads back; one it never gives is no photograph.
    store.Add(MakePhoto(kMaxPhotoId, u"", &codec));
    // The store now holds seven photographs: 1 to 5, the highest valid id and the one above it.
    store.Add(MakePhoto(kMaxPhotoId + 1, u"", &codec));
    ByteVectorStream out;
    BinaryStreamWriter stream(out);
    ASSERT_TRUE(writer.WritePhotos(stream));
    const struct {
        PhotoConfig config;
        std::vector<int32_t> ids;
    } cases[] = {{small, {1, 2, 3}}, {PhotoConfig(), {1, 2, 3, 4, 5, kMaxPhotoId}}};
    // The same bytes are read under both configurations. The small one keeps the first three in
    // file order; the default has room for all of them and drops only the id above the maximum,
    // which leaves six.
    for (const auto& c : cases) {
        PhotoImageStore loaded;
        PhotoAlbumElements reader(loaded, c.config, nullptr, &codec);
        ByteVectorStream in(out.bytes);
        BinaryStreamReader elements(in);
        // BeginRead supplies the handlers for the elements and EndRead closes the reading, so the
        // store is looked at only after both.
        elements.ReadElements(reader.BeginRead(), 1);
        reader.EndRead();
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < loaded.Count(); ++i) {
            ids.push_back(loaded.At(i)->GetId());
        }
        EXPECT_EQ(ids, c.ids);
        // The add counter counts the photographs that were kept, not those found in the file.
        EXPECT_EQ(reader.GetAddCounter().GetCount(), c.ids.size());
    }
}

} // namespace
