/*
 * Checks what photo records write out, which picture sizes they ask for and how much of their JPEG
 * data they pass on. A helper builds each record around a shared byte buffer, and three doubles
 * take its output: a writer that flattens calls into text lines, a decoder that notes sizes
 * without making a texture, and a sink that keeps the bytes. Valid JPEG streams come from the
 * encoder in the test support code, so the decoder double has true headers to read.
 */
#include "input/records/PhotoRecords.h"

#include "render/scene/ITextureResource.h"
#include "resources/images/JpegDecoder.h"
#include "resources/images/PhotoEncoding.h"
#include "tests/support/JpegTestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Writes each call as one line; objects write their type id, then their fields.
class RecordingWriter final : public IPhotoObjectWriter {
public:
    void WriteInt(int32_t value) override { lines.push_back("int " + std::to_string(value)); }
    void WriteBool(bool value) override { lines.push_back(value ? "bool true" : "bool false"); }
    void WriteString(const KRUnicodeString& text) override {
        lines.push_back("string " + std::to_string(text.GetLength()));
    }
    void WriteBytes(const uint8_t*, uint32_t length) override {
        lines.push_back("bytes " + std::to_string(length));
    }
    // Passes this same writer down, so a nested object's fields follow its id in one flat list and
    // the order across objects can be compared.
    void WriteObject(IPhotoWritable& object) override {
        lines.push_back("object " + std::to_string(object.GetTypeId()));
        object.Write(*this);
    }
    std::vector<std::string> lines;
};

// Reads the picture's size and records the size it was asked for; makes no texture.
class SizingDecoder final : public IPhotoImageDecoder {
public:
    KRIntrusivePointer<ITextureResource> Decode(const uint8_t* data, uint32_t size,
                                                uint32_t divisor) override {
        JpegDecoder codec;
        JpegMemorySource source(data, size);
        JpegImageInfo info;
        // Unreadable data records no size. Otherwise the division is on integers: 64x32 with
        // divisor 2 gives "32x16".
        if (codec.ReadHeader(source, info)) {
            sizes.push_back(std::to_string(info.width / divisor) + "x" +
                            std::to_string(info.height / divisor));
        }
        return {};
    }
    std::vector<std::string> sizes;
};

class KeepingSink final : public IPhotoByteSink {
public:
    void Write(const uint8_t* data, uint32_t length) override {
        ++calls;
        // Replaces earlier bytes, so only the last call's data remains; calls tells whether there
        // was more than one.
        bytes.assign(data, data + length);
    }
    int calls = 0;
    std::vector<uint8_t> bytes;
};

KRIntrusivePointer<ByteBuffer> Buffer(const std::vector<uint8_t>& bytes) {
    KRIntrusivePointer<ByteBuffer> buffer(new ByteBuffer(static_cast<uint32_t>(bytes.size()), 13));
    buffer->Append(bytes.data(), bytes.size());
    return buffer;
}

std::unique_ptr<PhotoImageSource> Record(int32_t id, const std::vector<uint8_t>& bytes,
                                         IPhotoImageDecoder* images, JpegDecoder* codec) {
    // This pointer is gone when the function returns, leaving the buffer to the record. The
    // decoder and codec are raw pointers, so callers declare them before the record.
    KRIntrusivePointer<ByteBuffer> buffer = Buffer(bytes);
    return std::make_unique<PhotoImageSource>(
        id, std::make_unique<PhotoJpegData>(buffer.Get(), images, codec),
        std::make_unique<UnicodeNameHolder>());
}

} // namespace

TEST(PhotoRecordsTest, ARecordWritesItsIdPictureAndCaptionInOrder) {
    JpegDecoder codec;
    SizingDecoder images;
    const std::vector<uint8_t> jpeg = amv_test::EncodeJpeg(16, 8, amv_test::QuadrantPicture(16, 8));
    std::unique_ptr<PhotoImageSource> record = Record(3, jpeg, &images, &codec);
    EXPECT_EQ(record->GetId(), 3);
    EXPECT_EQ(record->GetTypeId(), 11);
    EXPECT_EQ(record->GetName(), nullptr);
    EXPECT_TRUE(record->GetCaption().GetText().IsEmpty());
    EXPECT_FALSE(record->GetCaption().IsFavorite());

    RecordingWriter writer;
    record->Write(writer);
    const std::string bytes = "bytes " + std::to_string(jpeg.size());
    // The picture writes its byte count before the bytes, and the caption its flag before its
    // text.
    EXPECT_EQ(writer.lines,
              (std::vector<std::string>{"int 3", "object 12", "int " + std::to_string(jpeg.size()),
                                        bytes, "object 13", "bool false", "string 0"}));

    record->GetCaption().SetFavorite(true);
    record->GetCaption().SetText(KRUnicodeString(u"Meadow"));
    // The label given back to itself stays as it is.
    record->GetCaption().SetText(record->GetCaption().GetText());
    record->GetCaption().SetMarker();
    RecordingWriter again;
    record->Write(again);
    // "Meadow" has six characters. The text is the last line written and the flag the one before
    // it.
    EXPECT_EQ(again.lines.back(), "string 6");
    EXPECT_EQ(again.lines[again.lines.size() - 2], "bool true");
    // The picture's bytes come back with one more reference.
    KRIntrusivePointer<ByteBuffer> data = record->GetData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetSize(), jpeg.size());
    // One reference is the record's, the other is data's own.
    EXPECT_EQ(data->GetRefCount(), 2);
}

TEST(PhotoRecordsTest, ImagesAreAskedAtFullAndHalfSize) {
    JpegDecoder codec;
    SizingDecoder images;
    std::unique_ptr<PhotoImageSource> record =
        Record(1, amv_test::EncodeJpeg(64, 32, amv_test::QuadrantPicture(64, 32)), &images, &codec);
    KRIntrusivePointer<ITextureResource> image;
    record->GetFullImage(image);
    record->GetHalfImage(image);
    EXPECT_EQ(images.sizes, (std::vector<std::string>{"64x32", "32x16"}));
    EXPECT_EQ(image, nullptr);
}

TEST(PhotoRecordsTest, TheJpegStreamIsWrittenWithoutWhatFollowsIt) {
    JpegDecoder codec;
    const std::vector<uint8_t> jpeg =
        amv_test::EncodeJpeg(40, 24, amv_test::QuadrantPicture(40, 24));
    std::vector<uint8_t> padded = jpeg;
    for (int i = 0; i < 300; ++i) {
        // Since 7 is odd, i * 7 cut to a byte takes all 256 values within the first 256 steps,
        // including the 0xFF that starts JPEG markers.
        padded.push_back(static_cast<uint8_t>(i * 7));
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t written;
    };
    const Case cases[] = {
        {"the stream alone", jpeg, jpeg.size()},
        {"the stream and garbage", padded, jpeg.size()},
        {"garbage", std::vector<uint8_t>(200, 0x5a), 0},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) {
        SizingDecoder images;
        std::unique_ptr<PhotoImageSource> record = Record(2, c.bytes, &images, &codec);
        KeepingSink sink;
        record->WriteJpeg(sink);
        // The sink is called once even when there is no stream, with a length of 0.
        EXPECT_EQ(sink.calls, 1) << c.name;
        EXPECT_EQ(sink.bytes.size(), c.written) << c.name;
        // An empty range compares equal, so for the last two cases the size check above does the
        // work.
        EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.end(), jpeg.begin())) << c.name;
        KRIntrusivePointer<ITextureResource> image;
        record->GetFullImage(image);
        // Null for the valid streams too, since SizingDecoder never returns a texture.
        EXPECT_EQ(image, nullptr) << c.name;
    }
}

TEST(PhotoRecordsTest, ARecordWithoutPartsAnswersTheNullCaption) {
    PhotoImageSource bare(9, nullptr, nullptr);
    // No caption was given, yet GetCaption returns a usable object, on which the setters have no
    // effect.
    bare.GetCaption().SetFavorite(true);
    bare.GetCaption().SetText(KRUnicodeString(u"x"));
    EXPECT_FALSE(bare.GetCaption().IsFavorite());
    EXPECT_TRUE(bare.GetCaption().GetText().IsEmpty());
    RecordingWriter writer;
    bare.Write(writer);
    // Absent parts write nothing, not even their type ids.
    EXPECT_EQ(writer.lines, (std::vector<std::string>{"int 9"}));
    KeepingSink sink;
    bare.WriteJpeg(sink);
    EXPECT_EQ(sink.bytes.size(), 0u);
    EXPECT_EQ(bare.GetData(), nullptr);
}
