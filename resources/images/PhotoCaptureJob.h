#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "resources/images/PhotoEncoding.h"

#include <cstdint>

// The photo system's record of one photograph (its image source).
class IPhotoImageSource : public KRURefCounted {};

// Renders the present view into a picture of the given size; null when it cannot.
class ISnapshotSource {
public:
    virtual ~ISnapshotSource() = default;
    virtual KRIntrusivePointer<ISnapshotImage> Capture(uint32_t width, uint32_t height) = 0;
};

// Makes the record of a photograph from its encoded bytes and the store's own values.
class IPhotoImageStore {
public:
    virtual ~IPhotoImageStore() = default;
    virtual KRIntrusivePointer<IPhotoImageSource> MakeSource(ByteBuffer& encoded) = 0;
};

// Where finished photographs go.
class IPhotoReceiver {
public:
    virtual ~IPhotoReceiver() = default;
    virtual void Receive(IPhotoImageSource& photo) = 0;
};

// Takes one photograph: captures the view at the settings' size, encodes it, has the store
// make its record and hands that to the receiver.
class PhotoCaptureJob {
public:
    // Nothing is owned.
    PhotoCaptureJob(IPhotoImageStore& store, ISnapshotSource& snapshots,
                    ImageEncodingService& encoder, IPhotoReceiver& receiver,
                    const PhotoSettings& settings)
        : m_store(store), m_snapshots(snapshots), m_encoder(encoder), m_receiver(receiver),
          m_settings(settings) {}

    // The photograph's record, or null when no picture, encoding or record could be had (the
    // receiver hears only of photographs that exist).
    KRIntrusivePointer<IPhotoImageSource> Run();

private:
    IPhotoImageStore& m_store;
    ISnapshotSource& m_snapshots;
    ImageEncodingService& m_encoder;
    IPhotoReceiver& m_receiver;
    PhotoSettings m_settings;
};

// Makes the photo system's record from a store value and two further values.
class IPhotoImageSourceMaker {
public:
    virtual ~IPhotoImageSourceMaker() = default;
    virtual KRIntrusivePointer<IPhotoImageSource> Make(uint32_t storeValue, uint32_t first,
                                                       uint32_t second) = 0;
};

// Gathers the three values of a photo record, then makes it.
class PhotoImageSourceBuilder {
public:
    explicit PhotoImageSourceBuilder(IPhotoImageSourceMaker& maker) : m_maker(maker) {}

    void SetFirst(uint32_t value) { m_first = value; }
    void SetSecond(uint32_t value) { m_second = value; }
    void SetThird(uint32_t value) { m_third = value; }
    // A record made from the third value (the store's), the first and the second; all three
    // start again from 0.
    KRIntrusivePointer<IPhotoImageSource> Take();

private:
    IPhotoImageSourceMaker& m_maker;
    uint32_t m_first = 0;
    uint32_t m_second = 0;
    uint32_t m_third = 0;
};
