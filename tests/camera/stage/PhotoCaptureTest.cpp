/*
 * Drives PhotoCapture by messages against in-memory doubles and checks what it stores, announces
 * and refuses. A Camera wires the doubles into the services; Make() builds the capture, Take()
 * sends the button press and FreezeEnds() lets the next press through. The picture goes from Views
 * through the four-byte encoder into the image store, Gallery objects say whether there is room,
 * and PhotoMessages collects the outcome. Limits can be changed between presses, but a settings
 * file has to be in Albums before Make(). The last tests check how the two listeners read names,
 * families and resources from a setting's map.
 */
#include "StageDoubles.h"

#include "app/flow/SettingServices.h"
#include "camera/PhotoCapture.h"
#include "camera/SettingPhotoCaptureListener.h"
#include "input/records/PhotoRecords.h"
#include "messages/ValueMessages.h"

#include <memory>
#include <optional>

using namespace camera_test;

namespace {

// One grey everywhere is enough, because the encoder double never reads a row.
class FlatPicture final : public ISnapshotImage {
public:
    FlatPicture(uint32_t w, uint32_t h) : m_width(w), m_height(h) {}
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    void GetPixel(uint32_t, uint32_t, uint8_t& r, uint8_t& g, uint8_t& b) const override {
        r = g = b = 128;
    }

private:
    uint32_t m_width;
    uint32_t m_height;
};

// Pictures of the asked size, or none when told so; remembers the size asked for.
class Views final : public ISnapshotSource {
public:
    KRIntrusivePointer<ISnapshotImage> Capture(uint32_t width, uint32_t height) override {
        // Noted before the delivery check, so a refused capture still leaves the size that was
        // asked for.
        asked = {width, height};
        if (!delivers) {
            return {};
        }
        return KRIntrusivePointer<ISnapshotImage>(new FlatPicture(width, height));
    }
    bool delivers = true;
    std::pair<uint32_t, uint32_t> asked{0, 0};
};

// Ignores the picture and appends a fixed four bytes, so a stored size of 4 proves that the
// encoder's output is what reached the store.
class FourBytes final : public IJpegEncoder {
public:
    bool Encode(const ImageRowReader&, ByteBuffer& out) override {
        const uint8_t bytes[4] = {0xFF, 0xD8, 0xFF, 0xD9};
        out.Append(bytes, sizeof(bytes));
        return true;
    }
};

class FourByteEncoders final : public IJpegEncoderFactory {
public:
    IJpegEncoder* Create(int32_t q) override {
        quality = q;
        // Nothing here keeps the pointer, so the caller takes ownership of the encoder.
        return new FourBytes();
    }
    // Stays -1 until an encoder is asked for, which no quality used in these tests matches.
    int32_t quality = -1;
};

// Works out its room on each call from the live store and a limit held by reference. With limit 1
// and one photo there is room for 0; raising the limit to 2 gives 1 at once, without building a
// new album.
class Gallery final : public IPhotoAlbum {
public:
    Gallery(PhotoImageStore& store, int32_t& limit) : m_store(store), m_limit(limit) {}
    int32_t GetPhotoCount() const override { return m_store.Count(); }
    int32_t GetRoom() const override { return m_limit - m_store.Count(); }

private:
    PhotoImageStore& m_store;
    // Refers to a field of Albums, so the Albums object has to outlive this album.
    int32_t& m_limit;
};

class ConfigFile final : public IPhotoConfigReader {
public:
    explicit ConfigFile(std::optional<PhotoConfig> file) : m_file(file) {}
    bool Read(PhotoConfig& config) override {
        if (!m_file) {
            // Without a file the config is left untouched, so whatever the caller had filled in
            // stays.
            return false;
        }
        config = *m_file;
        return true;
    }

private:
    std::optional<PhotoConfig> m_file;
};

class Albums final : public IPhotoAlbumServices {
public:
    std::unique_ptr<IPhotoConfigReader> MakeConfigReader() override {
        // Copies the file as it is now; a change to the field afterwards does not reach a reader
        // already made.
        return std::make_unique<ConfigFile>(file);
    }
    std::unique_ptr<IPhotoAlbum> MakeGallery(PhotoImageStore& store,
                                             const PhotoConfig& config) override {
        // Overwrites any limit set earlier, so a test that wants another gallery limit has to
        // change it after this call or put it in the file. The exhibit limit is not taken from the
        // config.
        limit = config.maxGalleryPhotos;
        return std::make_unique<Gallery>(store, limit);
    }
    std::unique_ptr<IPhotoAlbum> MakeExhibitAlbum(PhotoImageStore& store,
                                                  const PhotoConfig&) override {
        return std::make_unique<Gallery>(store, exhibitLimit);
    }
    std::unique_ptr<IPhotoActionListener> MakeActionListener(PhotoImageStore&) override {
        // With null here and for the element handlers, the capture runs without either part.
        return nullptr;
    }
    std::unique_ptr<IPhotoElementHandlers> MakeElementHandlers(PhotoImageStore&, const PhotoConfig&,
                                                               IPhotoImageDecoder*,
                                                               JpegDecoder*) override {
        return nullptr;
    }
    // The flag is looked at on each call, so clearing it makes the factory disappear without
    // touching the other services.
    IJpegEncoderFactory* GetEncoderFactory() override { return encoders ? &factory : nullptr; }

    std::optional<PhotoConfig> file;
    int32_t limit = 0;
    // High enough not to get in the way, so a failure comes from the exhibit only when a test
    // lowers this.
    int32_t exhibitLimit = 1000;
    bool encoders = true;
    FourByteEncoders factory;
};

// The photo messages heard, by name; the cursor animation with its cursor and player.
class PhotoMessages final : public KRUListener {
public:
    explicit PhotoMessages(KRMessageManager* messages) : KRUListener(messages) {
        for (int32_t type :
             {MsgType::PhotoTaken, MsgType::PhotoFailed, MsgType::PlayCursorAnimation}) {
            messages->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        if (type == MsgType::PhotoTaken) {
            heard.emplace_back("PhotoTaken");
        } else if (type == MsgType::PhotoFailed) {
            heard.emplace_back("PhotoFailed");
        } else if (auto* map = dynamic_cast<KRPropertyMapMessage*>(message)) {
            // The cursor and player are added to the text so that one string comparison checks
            // both: "CameraAnimation" and player 2 give "PlayCursorAnimation CameraAnimation 2". A
            // message of this type that carries no property map is not recorded.
            StringToken cursor;
            int32_t player = -1;
            KRPropertyMap::GetStringToken(*map->GetPayload(), "CursorName", cursor);
            KRPropertyMap::GetInt(*map->GetPayload(), "PlayerID", player);
            heard.push_back(std::string("PlayCursorAnimation ") + cursor.CStr() + " " +
                            std::to_string(player));
        }
    }
    // Hands over the messages heard so far and empties the list, so the next check sees only what
    // came after this call.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(heard);
        return taken;
    }
    std::vector<std::string> heard;
};

struct Camera {
    // With no albums the service pointer is null, which also takes away the encoder factory, since
    // that is reached through the albums.
    explicit Camera(bool withAlbums = true) : heard(&messages) {
        services.messages = &messages;
        services.snapshots = &views;
        services.albums = withAlbums ? &albums : nullptr;
        services.log = &log;
    }
    // Replaces any earlier capture, so a reference from a previous call must not be used after
    // another one.
    PhotoCapture& Make() {
        capture = std::make_unique<PhotoCapture>(services);
        return *capture;
    }
    void Take(int32_t player) {
        // The player number is the message's value and comes back in the cursor animation. The
        // tests look at the result straight after Send, so the press has to be handled within that
        // call.
        KRIntrusivePointer<KRMessage> take(new IntMessage(MsgType::TakePhoto, player));
        messages.Send(take.Get());
    }
    void FreezeEnds() {
        KRIntrusivePointer<KRMessage> ended(new KRMessage(MsgType::PhotoFreezeEnded));
        messages.Send(ended.Get());
    }
    // The order of the members matters. The message manager comes before the listener that
    // subscribes to it, and the capture comes last so that it is destroyed first, while the
    // services it was given still exist.
    KRMessageManager messages;
    PhotoMessages heard;
    Views views;
    Albums albums;
    Lines log;
    PhotoCapture::Services services;
    std::unique_ptr<PhotoCapture> capture;
};

} // namespace

TEST(PhotoCapture, APhotoIsStoredAnnouncedAndWaitsForTheFreezeFrame) {
    Camera camera;
    PhotoCapture& capture = camera.Make();
    camera.Take(2);
    // The order is checked too: the photo is announced before the cursor animation, and player 2
    // is carried over from the press.
    EXPECT_EQ(camera.heard.Take(),
              (std::vector<std::string>{"PhotoTaken", "PlayCursorAnimation CameraAnimation 2"}));
    // No settings file was given, so 320 by 240 and quality 70 are the defaults.
    EXPECT_EQ(camera.views.asked, (std::pair<uint32_t, uint32_t>{320, 240}));
    EXPECT_EQ(camera.albums.factory.quality, 70);
    ASSERT_EQ(capture.GetImageStore().Count(), 1);
    ASSERT_NE(capture.GetPendingPhoto(), nullptr);
    EXPECT_EQ(capture.GetPendingPhoto()->GetId(), 1);
    EXPECT_EQ(capture.GetPendingPhoto()->GetData()->GetSize(), 4u);
    // The photo is already stored, yet the capture stays closed until the freeze frame ends.
    EXPECT_FALSE(capture.IsReady());
    // A second press before the photo screen's freeze frame ends does nothing at all.
    camera.Take(0);
    EXPECT_TRUE(camera.heard.Take().empty());
    EXPECT_EQ(capture.GetImageStore().Count(), 1);
    camera.FreezeEnds();
    camera.Take(0);
    EXPECT_EQ(camera.heard.Take().front(), "PhotoTaken");
    EXPECT_EQ(capture.GetPendingPhoto()->GetId(), 2);
}

TEST(PhotoCapture, AFullAlbumFailsAndLetsTheToolTryAgain) {
    Camera camera;
    PhotoConfig file;
    // Room for one photo: the first press fills the album and the second finds 1 - 1 = 0 places.
    file.maxGalleryPhotos = 1;
    camera.albums.file = file;
    PhotoCapture& capture = camera.Make();
    camera.Take(0);
    camera.FreezeEnds();
    // Throws away the first photo's messages, so the next check sees the failure alone.
    camera.heard.Take();
    camera.Take(0);
    EXPECT_EQ(camera.heard.Take(), std::vector<std::string>{"PhotoFailed"});
    // A failure leads to no freeze frame, so the capture has to be ready again without waiting for
    // one to end.
    EXPECT_TRUE(capture.IsReady());
    // The album reads this field by reference, so the same capture now finds one free place.
    camera.albums.limit = 2;
    camera.Take(0);
    EXPECT_EQ(camera.heard.Take().front(), "PhotoTaken");
    EXPECT_EQ(capture.GetImageStore().Count(), 2);
}

TEST(PhotoCapture, AFullExhibitOrNoIdLeftFailsLikeAFullAlbumAndNeverWraps) {
    Camera camera;
    PhotoCapture& capture = camera.Make();
    PhotoImageStore& store = capture.GetImageStore();
    // The gallery has room, the exhibit has none.
    camera.albums.exhibitLimit = 0;
    camera.Take(0);
    EXPECT_EQ(camera.heard.Take(), std::vector<std::string>{"PhotoFailed"});
    // The exhibit's refusal must come before anything is stored, or a failed press would leave a
    // photo behind.
    EXPECT_EQ(store.Count(), 0);
    EXPECT_TRUE(capture.IsReady());
    camera.albums.exhibitLimit = 1000;

    // The last id is taken, then the camera refuses: the next would not be read back.
    store.Add(new PhotoImageSource(kMaxPhotoId - 1, nullptr, nullptr));
    camera.Take(0);
    EXPECT_EQ(camera.heard.Take().front(), "PhotoTaken");
    ASSERT_NE(capture.GetPendingPhoto(), nullptr);
    // The new id follows the highest one stored. Counting photos or filling the lowest gap would
    // have given a small number here instead.
    EXPECT_EQ(capture.GetPendingPhoto()->GetId(), kMaxPhotoId);
    camera.FreezeEnds();
    // Zero means that no id is left, so it can't be used as the id of a photo.
    EXPECT_EQ(NextPhotoId(store), 0);
    camera.Take(0);
    EXPECT_EQ(camera.heard.Take(), std::vector<std::string>{"PhotoFailed"});
    // The photo added by hand and the one taken; the refused press added nothing.
    EXPECT_EQ(store.Count(), 2);
    EXPECT_TRUE(capture.IsReady());
    // Deleting the top photograph frees its id again.
    store.Remove(kMaxPhotoId);
    camera.Take(0);
    EXPECT_EQ(camera.heard.Take().front(), "PhotoTaken");
    EXPECT_EQ(capture.GetPendingPhoto()->GetId(), kMaxPhotoId);
}

TEST(PhotoCapture, NoPictureEncodingOrAlbumMeansFailureAndNothingStored) {
    // One row takes one service away, so that each failure has a known cause.
    struct Case {
        const char* name;
        bool delivers;
        bool encoders;
        bool albums;
    };
    const Case cases[] = {{"no picture", false, true, true},
                          {"no encoder", true, false, true},
                          {"no album", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh camera for each row, so that no stored photo or heard message carries over to
        // the next.
        Camera camera(c.albums);
        camera.views.delivers = c.delivers;
        camera.albums.encoders = c.encoders;
        PhotoCapture& capture = camera.Make();
        camera.Take(0);
        EXPECT_EQ(camera.heard.Take(), std::vector<std::string>{"PhotoFailed"});
        EXPECT_EQ(capture.GetImageStore().Count(), 0);
        // Nothing may be left pending, as no photo came about for the photo screen to show.
        EXPECT_EQ(capture.GetPendingPhoto(), nullptr);
        EXPECT_TRUE(capture.IsReady());
    }
}

TEST(PhotoCapture, SettingsComeFromTheFileWithinTheirRanges) {
    Camera missing;
    EXPECT_EQ(missing.Make().GetConfig().photoWidth, 320u);
    // A missing file is a normal case: the defaults apply and nothing is logged.
    EXPECT_TRUE(missing.log.lines.empty());

    Camera read;
    PhotoConfig file;
    // These values lie within the ranges, so they must reach the snapshot, the encoder and the
    // gallery unchanged.
    file.photoWidth = 64;
    file.photoHeight = 48;
    file.compressionQuality = 50;
    file.maxGalleryPhotos = 3;
    read.albums.file = file;
    read.Make();
    read.Take(0);
    EXPECT_EQ(read.views.asked, (std::pair<uint32_t, uint32_t>{64, 48}));
    EXPECT_EQ(read.albums.factory.quality, 50);
    EXPECT_EQ(read.albums.limit, 3);

    Camera bad;
    // Four values out of range: width and height at opposite ends, quality and compressed size
    // just over 100 and 1 << 20. Each falls back to its default instead of the nearest bound, so
    // 101 becomes 70 and not 100. The gallery size of 3 stays valid, which leaves four log lines.
    file.photoWidth = 0;
    file.photoHeight = 4096;
    file.compressionQuality = 101;
    file.maxCompressedPhotoSize = (1u << 20) + 1;
    bad.albums.file = file;
    const PhotoConfig& config = bad.Make().GetConfig();
    EXPECT_EQ(config.photoWidth, 320u);
    EXPECT_EQ(config.photoHeight, 240u);
    EXPECT_EQ(config.compressionQuality, 70);
    EXPECT_EQ(config.maxCompressedPhotoSize, 20480u);
    EXPECT_EQ(bad.log.lines.size(), 4u);
}

namespace {

class Exhibit final : public IPhotoExhibitSource {
public:
    // The pointer stays owned by the map member, so it is good only as long as this double lives.
    IKRPropertyContainer* GetExhibitMap() override { return map.Get(); }
    StringToken GetCurrentSettingName() override { return StringToken("Meadow"); }
    KRIntrusivePointer<IKRPropertyContainer> RequestExhibitResource(const StringToken&) override {
        return {};
    }
    Desc map;
};

} // namespace

TEST(PhotoCaptureListener, ReadsTheCurrentExhibit) {
    Exhibit exhibit;
    PhotoCaptureListener listener(&exhibit);
    // The map has no "ExhibitTypes" yet, and a missing entry counts as no nursery.
    EXPECT_FALSE(listener.IsNursery());
    EXPECT_TRUE(listener.GetDisplayName().IsEmpty());
    EXPECT_EQ(std::string(listener.GetCurrentSettingName().CStr()), "Meadow");
    KRIntrusivePointer<KRPropertyVector> types(new KRPropertyVector());
    types->AppendValue(KRPropertyType::StringToken, MakeTokenValue(StringToken("Nursery")));
    exhibit.map->Set(StringToken("ExhibitTypes"), MakeRefCountedValue(types.Get()));
    // The same listener gives a new answer, so it reads the exhibit's map at each call and keeps
    // no copy.
    EXPECT_TRUE(listener.IsNursery());
    // No exhibit source at all must also be answered, with false.
    PhotoCaptureListener outside(nullptr);
    EXPECT_FALSE(outside.IsNursery());
}

namespace {

class SettingFiles final : public ISettingResources {
public:
    bool RunLoadStep() override { return true; }
    // Knows a single path. A map entry with another path, such as "Hints/None.xml", therefore
    // stands for a resource that can't be found.
    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const UnicodeStringToken& name) override {
        return name == UnicodeStringToken(u"Stats/Pen.xml")
                   ? KRIntrusivePointer<IKRPropertyContainer>(stats.Get())
                   : KRIntrusivePointer<IKRPropertyContainer>();
    }
    KRIntrusivePointer<KRURefCounted> RequestResource(const UnicodeStringToken&, int32_t) override {
        return {};
    }
    void ClearEntityDescriptions() override {}
    void PurgeExpired() override {}
    Desc stats;
};

} // namespace

// A setting's own listener names the setting by its saved instance, else by its "SettingID",
// and loads only what the map names.
TEST(SettingPhotoCaptureListener, NamesItsSettingAndLoadsWhatItsMapNames) {
    SettingFiles files;
    Desc map;
    map.Token("SettingID", "Meadow");
    KRPropertyMap::SetUnicodeString(*map.Get(), StringToken("StatResource"),
                                    KRUnicodeString(u"Stats/Pen.xml"));
    KRPropertyMap::SetUnicodeString(*map.Get(), StringToken("HintsResource"),
                                    KRUnicodeString(u"Hints/None.xml"));
    // An empty saved name. Until the map is set there is neither a name nor a resource to give.
    SettingPhotoCaptureListener unnamed(StringToken(), &files);
    EXPECT_TRUE(unnamed.GetListener().GetCurrentSettingName().IsEmpty());
    EXPECT_EQ(unnamed.RequestResource(StringToken("StatResource")).Get(), nullptr);
    unnamed.SetSettingMap(map.Get());
    EXPECT_STREQ(unnamed.GetListener().GetCurrentSettingName().CStr(), "Meadow");
    // Two lookups in a row: the key gives "Stats/Pen.xml" from the map, and that path gives the
    // resource.
    EXPECT_EQ(unnamed.RequestResource(StringToken("StatResource")).Get(), files.stats.Get());
    // Here the key is in the map but its path leads nowhere; the next check has no such key. Both
    // give null.
    EXPECT_EQ(unnamed.RequestResource(StringToken("HintsResource")).Get(), nullptr);
    EXPECT_EQ(unnamed.RequestResource(StringToken("Missing")).Get(), nullptr);
    EXPECT_FALSE(unnamed.IsNursery());

    // The saved name wins over the map's "Meadow". With no resources to ask, even a key that the
    // map has gives null.
    SettingPhotoCaptureListener saved(StringToken("Pen_2"), nullptr);
    saved.SetSettingMap(map.Get());
    EXPECT_STREQ(saved.GetListener().GetCurrentSettingName().CStr(), "Pen_2");
    EXPECT_EQ(saved.RequestResource(StringToken("StatResource")).Get(), nullptr);
}

// The listener is the play-time tracker's and the text listener's view of the setting: the
// exhibit's family and the tables it names.
TEST(PhotoCaptureListener, GivesTheExhibitsFamilyAndTextTables) {
    class TextExhibit final : public IPhotoExhibitSource {
    public:
        IKRPropertyContainer* GetExhibitMap() override { return map.Get(); }
        StringToken GetCurrentSettingName() override { return StringToken("Meadow"); }
        KRIntrusivePointer<IKRPropertyContainer>
        RequestExhibitResource(const StringToken& key) override {
            // The same tables are returned for whatever key is asked, so the key has to be
            // recorded to be checked.
            asked.push_back(key.CStr());
            return KRIntrusivePointer<IKRPropertyContainer>(tables.Get());
        }
        Desc map;
        Desc tables;
        std::vector<std::string> asked;
    } exhibit;
    PhotoCaptureListener listener(&exhibit);
    IActiveSettingData& setting = listener;
    // Empty while the map lacks the entry; the value set next is seen without making a new
    // listener.
    EXPECT_TRUE(setting.GetAnimalFamily().IsEmpty());
    exhibit.map.Token("AnimalFamily", "Meerkats");
    EXPECT_STREQ(setting.GetAnimalFamily().CStr(), "Meerkats");
    // The container is cast to the counted base first, so that the comparison is between pointers
    // to the same base of one object.
    EXPECT_EQ(
        setting.GetLocalizedTextResource().Get(),
        dynamic_cast<KRURefCounted*>(static_cast<IKRPropertyContainer*>(exhibit.tables.Get())));
    // One request in total, so asking for the family did not request any resource.
    EXPECT_EQ(exhibit.asked, std::vector<std::string>{"GUILocalizedTextResource"});
    PhotoCaptureListener outside(nullptr);
    EXPECT_TRUE(outside.GetAnimalFamily().IsEmpty());
    EXPECT_EQ(outside.GetLocalizedTextResource().Get(), nullptr);
}
