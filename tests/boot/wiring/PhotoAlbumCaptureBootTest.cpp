// The photo camera as start-up wires it to the player's album: the exhibit's limit and the
// photographs' size.
#include "boot/camera/PhotoCaptureBoot.h"
#include "boot/progression/PhotoBoot.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A picture of noise, which compresses badly; or of one grey.
class Picture final : public ISnapshotImage {
public:
    Picture(uint32_t width, uint32_t height, bool noisy)
        : m_width(width), m_height(height), m_noisy(noisy) {}
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    void GetPixel(uint32_t x, uint32_t y, uint8_t& red, uint8_t& green,
                  uint8_t& blue) const override {
        // Mixes the pixel's index into pseudo-random bits with wrapping unsigned arithmetic, so a
        // pixel has the same colour whenever it is read. Pixel 0, 0 starts at 12345, becomes 12344
        // after the shift and xor, and ends as red 200, green 176, blue 194.
        uint32_t state = (y * m_width + x) * 2654435761u + 12345u;
        state ^= state >> 13;
        state *= 1664525u;
        red = m_noisy ? static_cast<uint8_t>(state >> 24) : 128;
        green = m_noisy ? static_cast<uint8_t>(state >> 16) : 128;
        blue = m_noisy ? static_cast<uint8_t>(state >> 8) : 128;
    }

private:
    uint32_t m_width;
    uint32_t m_height;
    bool m_noisy;
};

class Views final : public ISnapshotSource {
public:
    KRIntrusivePointer<ISnapshotImage> Capture(uint32_t width, uint32_t height) override {
        // Snapshots are plain grey at whatever size is requested, so they compress well and the
        // limit tests do not fail because of a photograph's size.
        return KRIntrusivePointer<ISnapshotImage>(new Picture(width, height, false));
    }
};

class PhotoConfigFile final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t) override {
        // Just this one name is answered. Any other property map request gets null, as XML
        // requests do.
        if (name != UnicodeStringToken(u"Config/Photos/PhotoConfig.xml")) {
            return nullptr;
        }
        // Hands out the map held below, so values a test puts in it before building the Park are
        // the ones the album reads.
        return KRIntrusivePointer<IKRPropertyContainer>(map.Get());
    }
    KRIntrusivePointer<KRPropertyMap> map{new KRPropertyMap()};
};

class Answers final : public KRUListener {
public:
    // Listens for the two possible outcomes of a photograph, so whatever arrives that is not
    // PhotoTaken counts as a failure.
    explicit Answers(KRMessageManager* messages) : KRUListener(messages) {
        messages->Subscribe(MsgType::PhotoTaken, this);
        messages->Subscribe(MsgType::PhotoFailed, this);
    }
    void OnMessage(KRMessage* message) override {
        (message->GetTypeId() == MsgType::PhotoTaken ? taken : failed) += 1;
    }
    int taken = 0;
    int failed = 0;
};

// The album, the capture over it and the game's messages.
struct Park {
    // Without a configuration the album runs on its default settings.
    explicit Park(IResourceRequester* config = nullptr)
        : answers(&messages), album(&messages, config), sides(&album),
          camera(&messages, nullptr, &sides, &views, &album.store) {}
    void Send(int32_t type) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        messages.Send(message.Get());
    }
    // One press of the camera tool, and the photo screen's freeze frame after it.
    void Photograph() {
        KRIntrusivePointer<KRMessage> take(new IntMessage(MsgType::TakePhoto, 0));
        messages.Send(take.Get());
        Send(MsgType::PhotoFreezeEnded);
    }

    // Members are built in this order, whatever the initialiser list says. The camera comes last
    // because it takes pointers to the messages, sides, views and the album's store.
    KRMessageManager messages;
    Answers answers;
    Views views;
    PhotoAlbumStep album;
    AlbumCaptureServices sides;
    PhotoCaptureStep camera;
};

TEST(PhotoAlbumCaptureBootTest, AnExhibitTakesItsOwnLimitOfPhotographsEachVisit) {
    Park park;
    AlbumPhotoBrowser browser(&park.album, nullptr);
    // Older photographs of the album are no exhibit's.
    for (int i = 0; i < 5; ++i) {
        // Taken before any setting is activated, so these five fill places in the album but do not
        // count towards a visit's limit.
        park.Photograph();
    }
    park.Send(MsgType::SettingActivated);
    for (int i = 0; i < 12; ++i) {
        // Of the twelve presses ten succeed and two fail, which makes 5 + 10 = 15 photographs in
        // the store.
        park.Photograph();
    }
    EXPECT_EQ(park.answers.taken, 15);
    EXPECT_EQ(park.answers.failed, 2);
    EXPECT_EQ(park.album.store.Count(), 15);
    EXPECT_EQ(park.album.exhibitLimit.GetCurrentCount(), 10u);
    EXPECT_EQ(browser.GetExhibitPhotoLimit(), 10);
    EXPECT_EQ(park.camera.capture->GetAlbumPhotoCount(1), 10);
    // Deleting one of the visit's photographs gives its place back.
    park.album.remover.Remove(park.album.store.At(14)->GetId());
    park.Photograph();
    EXPECT_EQ(park.answers.taken, 16);
    park.Photograph();
    EXPECT_EQ(park.answers.failed, 3);
    // The next visit may take its own ten, as far as the gallery's 44 places go.
    park.Send(MsgType::SettingActivated);
    // More presses than a visit allows: ten are accepted and the store grows from 15 to 25.
    for (int i = 0; i < 25; ++i) {
        park.Photograph();
    }
    EXPECT_EQ(park.album.store.Count(), 25);
    park.Send(MsgType::SettingActivated);
    for (int i = 0; i < 25; ++i) {
        park.Photograph();
    }
    EXPECT_EQ(park.album.store.Count(), 35);
    park.Send(MsgType::SettingActivated);
    for (int i = 0; i < 25; ++i) {
        park.Photograph();
    }
    // The store held 35, so nine more fill the 44 places before the visit's own limit of ten is
    // reached.
    EXPECT_EQ(park.album.store.Count(), 44);
    // The limit shown drops to what this visit could really take: the nine photographs it has,
    // with no free place left.
    EXPECT_EQ(browser.GetExhibitPhotoLimit(), 9);
}

TEST(PhotoAlbumCaptureBootTest, AnOutOfRangePhotoSizeKeepsItsDefaultForEncoderAndFileAlike) {
    // One size below the accepted range and one above it. Both must be rejected in the same way.
    for (const int32_t size : {0, 2000000}) {
        SCOPED_TRACE(size);
        PhotoConfigFile file;
        // Has to be set before the Park is built, because the album reads its configuration then.
        KRPropertyMap::SetInt(*file.map, StringToken("MaxCompressedPhotoSize"), size);
        Park park(&file);
        EXPECT_EQ(park.album.settings.initialCapacity, 20480u);
        EXPECT_NE(park.album.Describe().find("\"MaxCompressedPhotoSize\" out of range"),
                  std::string::npos);
        EXPECT_NE(park.album.Describe().find("in 20480 bytes"), std::string::npos);
        EXPECT_EQ(park.camera.capture->GetConfig().maxCompressedPhotoSize, 20480u);
        ASSERT_NE(park.sides.GetSaveElements(), nullptr);
        // The save file's size must be worked out from the default of 20480 bytes, not from the
        // rejected value. Otherwise the file and the encoder would disagree about how large a
        // photograph may be.
        EXPECT_EQ(park.sides.GetSaveElements()->GetFileSize(),
                  PhotoAlbumElements::FileSizeFor(54, 20480));
        // The encoder's window is the same 20480 bytes: a picture of noise is made to fit.
        std::unique_ptr<IJpegEncoder> encoder(park.album.encoders.Create(70));
        ASSERT_NE(encoder, nullptr);
        // At three bytes per pixel this picture is 230400 bytes, more than eleven times the
        // window, and noise is hard to compress. It therefore tests whether the encoder really
        // keeps to the limit.
        Picture noise(320, 240, true);
        ByteBuffer out(0, 13);
        ASSERT_TRUE(encoder->Encode(ImageRowReader(noise), out));
        EXPECT_GT(out.GetSize(), 0u);
        EXPECT_LE(out.GetSize(), 20480u);
        // Finishes with an ordinary photograph, to show that capture still works after the
        // configured size was refused.
        park.Photograph();
        EXPECT_EQ(park.answers.taken, 1);
    }
}

} // namespace
