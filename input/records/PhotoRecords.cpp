/*
 * Holds one photograph of the album in memory and hands it out in three forms: fields for the save
 * file, textures at full or half size, and a bare JPEG stream. The photograph passes each request
 * on to its picture or caption and gives a neutral answer where that part is null. The picture
 * keeps only the encoded bytes, so every image request decodes them again.
 */
#include "input/records/PhotoRecords.h"

#include "render/scene/ITextureResource.h"
#include "resources/images/JpegDecoder.h"
#include "resources/images/PhotoEncoding.h"

#include <algorithm>
#include <limits>

namespace {

// Takes every pixel and keeps none; at 1 x 1 the codec decodes at its smallest scale.
class DiscardingImage final : public IJpegTargetImage {
public:
    uint32_t GetWidth() const override { return 1; }
    uint32_t GetHeight() const override { return 1; }
    void SetPixel(uint32_t, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t) override {}
};

} // namespace

// One instance serves all records without a caption, which works because its setters change
// nothing.
NullPhotoCaption& NullPhotoCaption::Shared() {
    static NullPhotoCaption none;
    return none;
}

PhotoJpegData::PhotoJpegData(ByteBuffer* encoded, IPhotoImageDecoder* images, JpegDecoder* codec)
    : m_encoded(encoded), m_images(images), m_codec(codec) {}

PhotoJpegData::~PhotoJpegData() = default;

// A missing buffer counts as 0 bytes, so callers that have seen a length above 0 can use m_encoded
// without a null check.
uint32_t PhotoJpegData::Length() const {
    if (m_encoded == nullptr) {
        return 0;
    }
    // The save file counts in 32 bits; a larger picture is never made.
    return static_cast<uint32_t>(
        std::min<size_t>(m_encoded->GetSize(), std::numeric_limits<uint32_t>::max()));
}

// Without a buffer the count of 0 is still written, so the order of fields stays the same.
void PhotoJpegData::Write(IPhotoObjectWriter& writer) {
    const uint32_t length = Length();
    writer.WriteInt(static_cast<int32_t>(length));
    writer.WriteBytes(m_encoded != nullptr ? m_encoded->GetData() : nullptr, length);
}

// Replaces out only after a successful decode; otherwise it keeps what the caller passed in.
void PhotoJpegData::Image(uint32_t divisor, KRIntrusivePointer<ITextureResource>& out) {
    if (m_images == nullptr || Length() == 0) {
        return;
    }
    KRIntrusivePointer<ITextureResource> image =
        m_images->Decode(m_encoded->GetData(), Length(), divisor);
    if (image != nullptr) {
        out = image;
    }
}

void PhotoJpegData::GetFullImage(KRIntrusivePointer<ITextureResource>& out) {
    Image(1, out);
}

void PhotoJpegData::GetHalfImage(KRIntrusivePointer<ITextureResource>& out) {
    Image(2, out);
}

// The codec runs only to learn where the stream ends. If the buffer holds 5000 bytes and the codec
// consumes 4800, the sink gets the first 4800. The cap keeps a larger count from reaching past the
// buffer.
void PhotoJpegData::WriteJpeg(IPhotoByteSink& sink) {
    const uint32_t length = Length();
    uint32_t consumed = 0;
    if (m_codec != nullptr && length > 0) {
        JpegMemorySource source(m_encoded->GetData(), length);
        DiscardingImage discard;
        consumed = std::min(m_codec->Decode(source, discard), length);
    }
    sink.Write(m_encoded != nullptr ? m_encoded->GetData() : nullptr, consumed);
}

KRIntrusivePointer<ByteBuffer> PhotoJpegData::GetData() const {
    return m_encoded;
}

void UnicodeNameHolder::Write(IPhotoObjectWriter& writer) {
    writer.WriteBool(m_favorite);
    writer.WriteString(m_text);
}

// Setting the caption's own text returns early, before AssignChars would read from the string it
// is changing.
void UnicodeNameHolder::SetText(const KRUnicodeString& text) {
    if (&text == &m_text) {
        return;
    }
    m_text.AssignChars(text.CStr(), text.GetLength());
}

PhotoImageSource::PhotoImageSource(int32_t id, std::unique_ptr<PhotoJpegData> picture,
                                   std::unique_ptr<UnicodeNameHolder> caption)
    : m_id(id), m_picture(std::move(picture)), m_caption(std::move(caption)) {}

PhotoImageSource::~PhotoImageSource() = default;

IPhotoCaption& PhotoImageSource::GetCaption() {
    if (m_caption != nullptr) {
        return *m_caption;
    }
    return NullPhotoCaption::Shared();
}

const IPhotoCaption& PhotoImageSource::GetCaption() const {
    if (m_caption != nullptr) {
        return *m_caption;
    }
    return NullPhotoCaption::Shared();
}

// A null part writes nothing, not even a placeholder.
void PhotoImageSource::Write(IPhotoObjectWriter& writer) {
    writer.WriteInt(m_id);
    if (m_picture != nullptr) {
        writer.WriteObject(*m_picture);
    }
    if (m_caption != nullptr) {
        writer.WriteObject(*m_caption);
    }
}

void PhotoImageSource::GetFullImage(KRIntrusivePointer<ITextureResource>& out) {
    if (m_picture != nullptr) {
        m_picture->GetFullImage(out);
    }
}

void PhotoImageSource::GetHalfImage(KRIntrusivePointer<ITextureResource>& out) {
    if (m_picture != nullptr) {
        m_picture->GetHalfImage(out);
    }
}

// The sink gets one call even without a picture, with length 0.
void PhotoImageSource::WriteJpeg(IPhotoByteSink& sink) {
    if (m_picture != nullptr) {
        m_picture->WriteJpeg(sink);
    } else {
        sink.Write(nullptr, 0);
    }
}

KRIntrusivePointer<ByteBuffer> PhotoImageSource::GetData() const {
    return m_picture != nullptr ? m_picture->GetData() : KRIntrusivePointer<ByteBuffer>();
}
