#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "resources/images/PhotoCaptureJob.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class ByteBuffer;
class ITextureResource;
class JpegDecoder;
class UnicodeStringToken;

class IPhotoWritable;

// The photo save file's writer: the records write their fields through it in a fixed order.
class IPhotoObjectWriter {
public:
    virtual ~IPhotoObjectWriter() = default;
    virtual void WriteInt(int32_t value) = 0;
    virtual void WriteBool(bool value) = 0;
    virtual void WriteString(const KRUnicodeString& text) = 0;
    virtual void WriteBytes(const uint8_t* data, uint32_t length) = 0;
    // The object's type id, then its own fields.
    virtual void WriteObject(IPhotoWritable& object) = 0;
};

// What the save file stores: the type id tells the reader which record to rebuild.
class IPhotoWritable {
public:
    virtual ~IPhotoWritable() = default;
    virtual void Write(IPhotoObjectWriter& writer) = 0;
    virtual int32_t GetTypeId() const = 0;
    // No record has a name.
    virtual const UnicodeStringToken* GetName() const { return nullptr; }
};

// Turns a photograph's JPEG bytes into a texture of its size divided by the divisor.
class IPhotoImageDecoder {
public:
    virtual ~IPhotoImageDecoder() = default;
    // Null when the header cannot be read or nothing was decoded.
    virtual KRIntrusivePointer<ITextureResource> Decode(const uint8_t* data, uint32_t size,
                                                        uint32_t divisor) = 0;
};

// Where a bare JPEG stream goes (an exported file).
class IPhotoByteSink {
public:
    virtual ~IPhotoByteSink() = default;
    virtual void Write(const uint8_t* data, uint32_t length) = 0;
};

// A photograph's picture: images at full and half size and the JPEG stream.
class IPhotoPicture : public IPhotoWritable {
public:
    // Left empty when the picture cannot be decoded.
    virtual void GetFullImage(KRIntrusivePointer<ITextureResource>& out) = 0;
    virtual void GetHalfImage(KRIntrusivePointer<ITextureResource>& out) = 0;
    virtual void WriteJpeg(IPhotoByteSink& sink) = 0;
};

// A photograph's label and favourite mark.
class IPhotoCaption : public IPhotoWritable {
public:
    virtual const KRUnicodeString& GetText() const = 0;
    virtual bool IsFavorite() const = 0;
    virtual void SetText(const KRUnicodeString& text) = 0;
    virtual void SetFavorite(bool favorite) = 0;
    virtual void SetMarker() = 0;
};

// The caption of a record that has none: empty, never favourite, deaf to changes.
class NullPhotoCaption final : public IPhotoCaption {
public:
    static NullPhotoCaption& Shared();
    void Write(IPhotoObjectWriter&) override {}
    int32_t GetTypeId() const override { return 0; }
    const KRUnicodeString& GetText() const override { return m_empty; }
    bool IsFavorite() const override { return false; }
    void SetText(const KRUnicodeString&) override {}
    void SetFavorite(bool) override {}
    void SetMarker() override {}

private:
    KRUnicodeString m_empty;
};

// The picture of a photograph: its encoded JPEG bytes, decoded on demand.
class PhotoJpegData final : public IPhotoPicture {
public:
    static constexpr int32_t kTypeId = 12;

    // Takes a reference to the bytes; the decoders are not owned.
    PhotoJpegData(ByteBuffer* encoded, IPhotoImageDecoder* images, JpegDecoder* codec);
    ~PhotoJpegData() override;

    // The byte count, then the bytes.
    void Write(IPhotoObjectWriter& writer) override;
    int32_t GetTypeId() const override { return kTypeId; }
    void GetFullImage(KRIntrusivePointer<ITextureResource>& out) override;
    void GetHalfImage(KRIntrusivePointer<ITextureResource>& out) override;
    // Exactly the bytes the JPEG stream takes, without what may follow it in the buffer; a
    // length of 0 when the picture cannot be decoded.
    void WriteJpeg(IPhotoByteSink& sink) override;
    // The encoded bytes, with one more reference for the caller.
    KRIntrusivePointer<ByteBuffer> GetData() const;

private:
    void Image(uint32_t divisor, KRIntrusivePointer<ITextureResource>& out);
    uint32_t Length() const;

    KRIntrusivePointer<ByteBuffer> m_encoded;
    IPhotoImageDecoder* m_images;
    JpegDecoder* m_codec;
};

// A photograph's caption: the label the player typed and the favourite mark.
class UnicodeNameHolder final : public IPhotoCaption {
public:
    static constexpr int32_t kTypeId = 13;

    // The favourite mark, then the label; the marker is not stored.
    void Write(IPhotoObjectWriter& writer) override;
    int32_t GetTypeId() const override { return kTypeId; }
    const KRUnicodeString& GetText() const override { return m_text; }
    bool IsFavorite() const override { return m_favorite; }
    void SetText(const KRUnicodeString& text) override;
    void SetFavorite(bool favorite) override { m_favorite = favorite; }
    void SetMarker() override { m_marker = true; }
    bool HasMarker() const { return m_marker; }

private:
    KRUnicodeString m_text;
    bool m_favorite = false;
    bool m_marker = false;
};

// One photograph of the player's album: its id, picture and caption.
class PhotoImageSource final : public IPhotoImageSource, public IPhotoPicture {
public:
    static constexpr int32_t kTypeId = 11;

    // Owns both parts; a null part is taken as a picture or caption of nothing.
    PhotoImageSource(int32_t id, std::unique_ptr<PhotoJpegData> picture,
                     std::unique_ptr<UnicodeNameHolder> caption);
    ~PhotoImageSource() override;

    int32_t GetId() const { return m_id; }
    IPhotoCaption& GetCaption();
    const IPhotoCaption& GetCaption() const;

    // The id, then the picture and the caption as objects.
    void Write(IPhotoObjectWriter& writer) override;
    int32_t GetTypeId() const override { return kTypeId; }
    void GetFullImage(KRIntrusivePointer<ITextureResource>& out) override;
    void GetHalfImage(KRIntrusivePointer<ITextureResource>& out) override;
    void WriteJpeg(IPhotoByteSink& sink) override;
    KRIntrusivePointer<ByteBuffer> GetData() const;
    PhotoJpegData* GetPicture() const { return m_picture.get(); }

private:
    int32_t m_id;
    std::unique_ptr<PhotoJpegData> m_picture;
    std::unique_ptr<UnicodeNameHolder> m_caption;
};
