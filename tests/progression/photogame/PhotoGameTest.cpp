#include "SampleGameTest.h"

#include "boot/progression/PhotoBoot.h"
#include "input/records/PhotoRecords.h"
#include "progression/userfiles/UserStorage.h"
#include "resources/images/JpegDecoder.h"
#include "resources/images/PhotoCaptureJob.h"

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
        KRIntrusivePointer<ByteBuffer> bytes(
            new ByteBuffer(static_cast<uint32_t>(encoded.GetSize()), encoded.GetLabel()));
        bytes->Append(encoded.GetData(), encoded.GetSize());
        last = KRIntrusivePointer<PhotoImageSource>(
            new PhotoImageSource(1, std::make_unique<PhotoJpegData>(bytes.Get(), nullptr, &decoder),
                                 std::make_unique<UnicodeNameHolder>()));
        return KRIntrusivePointer<IPhotoImageSource>(last.Get());
    }
    void Receive(IPhotoImageSource&) override { ++received; }

    JpegDecoder decoder;
    KRIntrusivePointer<PhotoImageSource> last;
    int received = 0;
};

// Counts the colours of the decoded picture.
class Colours final : public IJpegTargetImage {
public:
    uint32_t GetWidth() const override { return 320; }
    uint32_t GetHeight() const override { return 240; }
    void SetPixel(uint32_t, uint32_t, uint8_t r, uint8_t g, uint8_t b, uint8_t) override {
        ++pixels;
        seen.insert((uint32_t{r} << 16) | (uint32_t{g} << 8) | b);
    }
    uint32_t pixels = 0;
    std::set<uint32_t> seen;
};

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
    PhotoCaptureJob job(records, pictures->snapshots.renderer, encoding, records, settings);
    // Only the photo's view is drawn, off screen.
    DrawFrames(*Game(), true);
    KRIntrusivePointer<IPhotoImageSource> photo = job.Run();
    DrawFrames(*Game(), false);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(records.received, 1);
    const KRIntrusivePointer<ByteBuffer> bytes = records.last->GetData();
    ASSERT_NE(bytes, nullptr);
    EXPECT_GT(bytes->GetSize(), 0u);
    EXPECT_LE(bytes->GetSize(), 20480u);
    JpegDecoder decoder;
    JpegMemorySource source(bytes->GetData(), static_cast<uint32_t>(bytes->GetSize()));
    Colours colours;
    ASSERT_GT(decoder.Decode(source, colours), 0u);
    EXPECT_EQ(colours.pixels, 320u * 240u);
    // The park, not a cleared target: many colours.
    EXPECT_GT(colours.seen.size(), 50u);

    records.last->GetCaption().SetText(KRUnicodeString(u"Park"));
    ASSERT_TRUE(exports->photos.Export(*records.last));
    std::string userFolder;
    ASSERT_TRUE(UserStorage::GetDefaultFolder(userFolder));
    const std::string file = userFolder + "/My Amv Animals/Photos/Park.jpeg";
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, std::vector<uint8_t>(bytes->GetData(), bytes->GetData() + bytes->GetSize()));
}

} // namespace
