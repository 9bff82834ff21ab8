#include "JpegTestImages.h"

#include "resources/images/JpegDecoder.h"
#include "resources/images/PhotoCaptureJob.h"
#include "resources/images/PhotoEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A picture whose pixel (x, y) is (x modulo 256, y, y / 2); tells when it is deleted.
class PatternImage final : public ISnapshotImage {
public:
    // The counter belongs to someone else and is raised in the destructor, so it has to outlive
    // the picture.
    PatternImage(uint32_t width, uint32_t height, int* deleted)
        : m_width(width), m_height(height), m_deleted(deleted) {}
    ~PatternImage() override { ++*m_deleted; }

    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    void GetPixel(uint32_t x, uint32_t y, uint8_t& red, uint8_t& green,
                  uint8_t& blue) const override {
        // The cast keeps the low eight bits, so red starts again at 0 every 256 pixels: x = 300
        // gives 44.
        red = static_cast<uint8_t>(x);
        green = static_cast<uint8_t>(y);
        blue = static_cast<uint8_t>(y / 2);
    }

private:
    uint32_t m_width;
    uint32_t m_height;
    int* m_deleted;
};

class RecordingSnapshots final : public ISnapshotSource {
public:
    // The request is noted before the failure check, so a failed capture still shows up in
    // requests. The picture gets a pointer to this object's counter and must not outlive it.
    KRIntrusivePointer<ISnapshotImage> Capture(uint32_t width, uint32_t height) override {
        requests.push_back(std::to_string(width) + "x" + std::to_string(height));
        if (fail) {
            return nullptr;
        }
        return KRIntrusivePointer<ISnapshotImage>(new PatternImage(width, height, &deleted));
    }
    std::vector<std::string> requests;
    bool fail = false;
    int deleted = 0;
};

// Writes "JPEG" and the picture's rows, or fails when told.
class RecordingEncoder final : public IJpegEncoder {
public:
    // Holds a pointer to the factory's flag, not its value, so the flag is looked at when Encode
    // runs.
    explicit RecordingEncoder(const bool* fail) : m_fail(fail) {}
    bool Encode(const ImageRowReader& rows, ByteBuffer& out) override {
        if (*m_fail) {
            return false;
        }
        const uint8_t tag[4] = {'J', 'P', 'E', 'G'};
        out.Append(tag, 4);
        // Three bytes a pixel in the order red, green, blue. After the four-byte tag the rows
        // follow without padding, so pixel (x, y) starts at 4 + (y * width + x) * 3.
        std::vector<uint8_t> row(static_cast<size_t>(rows.GetWidth()) * 3);
        for (uint32_t y = 0; y < rows.GetHeight(); ++y) {
            rows.ReadRow(y, row.data());
            out.Append(row.data(), row.size());
        }
        return true;
    }

private:
    const bool* m_fail;
};

// Encodes for real through the system's libjpeg.
class LibjpegEncoder final : public IJpegEncoder {
public:
    explicit LibjpegEncoder(int32_t quality) : m_quality(quality) {}
    bool Encode(const ImageRowReader& rows, ByteBuffer& out) override {
        // EncodeJpeg wants the whole picture at once, so the rows are first gathered into one
        // buffer, row y starting at y * width * 3.
        std::vector<uint8_t> rgb(static_cast<size_t>(rows.GetWidth()) * rows.GetHeight() * 3);
        for (uint32_t y = 0; y < rows.GetHeight(); ++y) {
            rows.ReadRow(y, rgb.data() + static_cast<size_t>(y) * rows.GetWidth() * 3);
        }
        const std::vector<uint8_t> file =
            amv_test::EncodeJpeg(rows.GetWidth(), rows.GetHeight(), rgb, m_quality);
        out.Append(file.data(), file.size());
        return true;
    }

private:
    int32_t m_quality;
};

class EncoderFactory final : public IJpegEncoderFactory {
public:
    explicit EncoderFactory(bool real = false) : m_real(real) {}
    // Logs the quality before choosing the encoder. The factory keeps no pointer to what it
    // creates, so releasing the encoder is up to the caller.
    IJpegEncoder* Create(int32_t quality) override {
        qualities.push_back(quality);
        if (m_real) {
            return new LibjpegEncoder(quality);
        }
        return new RecordingEncoder(&fail);
    }
    std::vector<int32_t> qualities;
    bool fail = false;

private:
    bool m_real;
};

class Photo final : public IPhotoImageSource {
public:
    // The order of values follows the arguments of Maker::Make: the store's value, then first,
    // then second.
    Photo(uint32_t store, uint32_t first, uint32_t second, std::vector<uint8_t> bytes)
        : values{store, first, second}, encoded(std::move(bytes)) {}
    uint32_t values[3];
    std::vector<uint8_t> encoded;
};

class RecordingStore final : public IPhotoImageStore {
public:
    // Label and capacity are noted even when the store is told to fail, which lets a test see that
    // it was asked. The bytes are copied, so the photo does not depend on the buffer afterwards.
    KRIntrusivePointer<IPhotoImageSource> MakeSource(ByteBuffer& bytes) override {
        labels.push_back(bytes.GetLabel());
        capacities.push_back(bytes.GetCapacity());
        if (fail) {
            return nullptr;
        }
        return KRIntrusivePointer<IPhotoImageSource>(new Photo(
            9, 0, 0, std::vector<uint8_t>(bytes.GetData(), bytes.GetData() + bytes.GetSize())));
    }
    std::vector<int32_t> labels;
    std::vector<size_t> capacities;
    bool fail = false;
};

class RecordingReceiver final : public IPhotoReceiver {
public:
    // Keeps a bare pointer and takes no reference, so an entry is good for comparing while the
    // test itself holds the photo.
    void Receive(IPhotoImageSource& photo) override { received.push_back(&photo); }
    std::vector<IPhotoImageSource*> received;
};

class Maker final : public IPhotoImageSourceMaker {
public:
    KRIntrusivePointer<IPhotoImageSource> Make(uint32_t storeValue, uint32_t first,
                                               uint32_t second) override {
        return KRIntrusivePointer<IPhotoImageSource>(new Photo(storeValue, first, second, {}));
    }
};

struct Rig {
    // The service is built on the factory, so factory has to stay declared before service.
    explicit Rig(bool real = false) : factory(real), service(factory, PhotoSettings()) {}
    // The job works on the rig's members, so the rig has to outlive it; the photo that Run hands
    // back is kept alive by its own pointer.
    PhotoCaptureJob Job() { return PhotoCaptureJob(store, snapshots, service, receiver, {}); }

    RecordingSnapshots snapshots;
    EncoderFactory factory;
    ImageEncodingService service;
    RecordingStore store;
    RecordingReceiver receiver;
};

TEST(PhotoCaptureTest, APhotographIsAQualitySeventyJpegOfTheViewAtThreeTwentyByTwoForty) {
    Rig rig;
    KRIntrusivePointer<IPhotoImageSource> photo = rig.Job().Run();
    ASSERT_TRUE(photo);

    // Quality 70 and the 320x240 request are not set by the test; the rig passes default
    // PhotoSettings.
    EXPECT_EQ(rig.factory.qualities, std::vector<int32_t>{70});
    EXPECT_EQ(rig.snapshots.requests, std::vector<std::string>{"320x240"});
    EXPECT_EQ(rig.store.labels, std::vector<int32_t>{13});
    EXPECT_GE(rig.store.capacities.at(0), 20480u);
    ASSERT_EQ(rig.receiver.received.size(), 1u);
    EXPECT_EQ(rig.receiver.received[0], photo.Get());
    EXPECT_EQ(rig.snapshots.deleted, 1) << "the captured picture is released once";

    // The encoder saw every row of the picture, left to right.
    const std::vector<uint8_t>& encoded = static_cast<Photo*>(photo.Get())->encoded;
    ASSERT_EQ(encoded.size(), 4u + 320 * 240 * 3);
    // Pixel (300, 239) is in the last row and past the point where red wraps, so a lost row or a
    // shifted column would change it. Expected are 300 % 256 = 44, 239 and 239 / 2 = 119.
    const uint8_t* pixel = encoded.data() + 4 + (239 * 320 + 300) * 3;
    EXPECT_EQ(pixel[0], 300 % 256);
    EXPECT_EQ(pixel[1], 239);
    EXPECT_EQ(pixel[2], 239 / 2);
}

TEST(PhotoCaptureTest, TheReceiverHearsOnlyOfPhotographsThatExist) {
    {
        // No picture: the run ends before anything reaches the store.
        Rig rig;
        rig.snapshots.fail = true;
        EXPECT_FALSE(rig.Job().Run());
        EXPECT_TRUE(rig.store.labels.empty());
    }
    {
        // The picture exists but the encoder fails. The store must not be asked, and the captured
        // picture still has to be released.
        Rig rig;
        rig.factory.fail = true;
        EXPECT_FALSE(rig.Job().Run());
        EXPECT_TRUE(rig.store.labels.empty()) << "an encoding that failed is no photograph";
        EXPECT_TRUE(rig.receiver.received.empty());
        EXPECT_EQ(rig.snapshots.deleted, 1);
    }
    {
        // Encoding works and the store fails, so the last step, telling the receiver, must not
        // happen.
        Rig rig;
        rig.store.fail = true;
        EXPECT_FALSE(rig.Job().Run());
        EXPECT_TRUE(rig.receiver.received.empty());
        EXPECT_EQ(rig.snapshots.deleted, 1);
    }
}

TEST(PhotoCaptureTest, AnEncodedPhotographDecodesBackToTheView) {
    Rig rig(true);
    KRIntrusivePointer<IPhotoImageSource> photo = rig.Job().Run();
    ASSERT_TRUE(photo);
    const std::vector<uint8_t>& encoded = static_cast<Photo*>(photo.Get())->encoded;

    JpegMemorySource source(encoded.data(), static_cast<uint32_t>(encoded.size()));
    JpegImageInfo info;
    ASSERT_TRUE(JpegDecoder().ReadHeader(source, info));
    EXPECT_EQ(info.width, 320u);
    EXPECT_EQ(info.height, 240u);

    // Red runs with x (away from its wrap) and green with y.
    class Check final : public IJpegTargetImage {
    public:
        // The target has the size of the photograph, so nothing is shrunk and each pixel can be
        // compared with its own coordinates.
        uint32_t GetWidth() const override { return 320; }
        uint32_t GetHeight() const override { return 240; }
        void SetPixel(uint32_t x, uint32_t y, uint8_t red, uint8_t green, uint8_t /*blue*/,
                      uint8_t /*alpha*/) override {
            // Stays 8 pixels away from the picture's edges and from x = 256, where red drops from
            // 255 to 0. A jump that sharp is blurred by JPEG and would swamp the error being
            // measured.
            if (x >= 8 && x < 248 && y >= 8 && y < 232) {
                worst = std::max({worst, std::abs(red - static_cast<int>(x)),
                                  std::abs(green - static_cast<int>(y))});
            }
        }
        int worst = 0;
    } check;
    // A second source, so that decoding starts at the first byte again and not where the header
    // reading stopped.
    JpegMemorySource again(encoded.data(), static_cast<uint32_t>(encoded.size()));
    // Also guards the next check: worst would stay 0 if no pixel were ever set.
    EXPECT_EQ(JpegDecoder().Decode(again, check), encoded.size());
    EXPECT_LE(check.worst, 12);
}

TEST(PhotoCaptureTest, TheBuilderMakesARecordFromTheThirdFirstAndSecondValuesThenStartsAgain) {
    Maker maker;
    PhotoImageSourceBuilder builder(maker);
    // The setters run in the order 11, 22, 33, but Take passes the third value first, so the
    // record holds 33, 11, 22.
    builder.SetFirst(11);
    builder.SetSecond(22);
    builder.SetThird(33);
    KRIntrusivePointer<IPhotoImageSource> made = builder.Take();
    ASSERT_TRUE(made);
    const auto* photo = static_cast<const Photo*>(made.Get());
    EXPECT_EQ(photo->values[0], 33u);
    EXPECT_EQ(photo->values[1], 11u);
    EXPECT_EQ(photo->values[2], 22u);

    // Take clears the builder, so a second call without setters makes a record of three zeros.
    KRIntrusivePointer<IPhotoImageSource> again = builder.Take();
    const auto* empty = static_cast<const Photo*>(again.Get());
    EXPECT_EQ(empty->values[0] + empty->values[1] + empty->values[2], 0u);
}

} // namespace
