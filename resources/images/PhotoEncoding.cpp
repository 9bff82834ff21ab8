/*
 * Turns a snapshot of the view into encoded bytes and those into a photo record. Run captures a
 * picture and passes it to Encode, where the encoder gets its rows through ImageRowReader and
 * fills a new buffer, which then goes to the store. A step that yields nothing ends the run with
 * null, before the receiver is told.
 */
#include "resources/images/PhotoEncoding.h"

#include "resources/images/PhotoCaptureJob.h"

#include <new>
#include <utility>

// rgb must have room for three bytes per pixel of the image's width: a 100-pixel row fills 300.
void ImageRowReader::ReadRow(uint32_t y, uint8_t* rgb) const {
    const uint32_t width = m_image.GetWidth();
    for (uint32_t x = 0; x < width; ++x, rgb += 3) {
        m_image.GetPixel(x, y, rgb[0], rgb[1], rgb[2]);
    }
}

ImageEncodingService::ImageEncodingService(IJpegEncoderFactory& factory,
                                           const PhotoSettings& settings)
    : m_encoder(factory.Create(settings.quality)), m_initialCapacity(settings.initialCapacity) {}

ImageEncodingService::~ImageEncodingService() = default;

KRIntrusivePointer<ByteBuffer>
ImageEncodingService::Encode(KRIntrusivePointer<ISnapshotImage> image, int32_t allocationLabel) {
    if (!image || m_encoder == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<ByteBuffer> buffer(new (std::nothrow)
                                              ByteBuffer(m_initialCapacity, allocationLabel));
    if (!buffer) {
        return nullptr;
    }
    const ImageRowReader rows(*image);
    // An encoder that reports success but leaves the buffer empty counts as failed, so a non-null
    // result has bytes in it.
    if (!m_encoder->Encode(rows, *buffer) || buffer->GetSize() == 0) {
        return nullptr;
    }
    return buffer;
}

KRIntrusivePointer<IPhotoImageSource> PhotoCaptureJob::Run() {
    KRIntrusivePointer<ISnapshotImage> image =
        m_snapshots.Capture(m_settings.captureWidth, m_settings.captureHeight);
    if (!image) {
        return nullptr;
    }
    KRIntrusivePointer<ByteBuffer> encoded =
        m_encoder.Encode(std::move(image), kPhotoAllocationLabel);
    if (!encoded) {
        return nullptr;
    }
    KRIntrusivePointer<IPhotoImageSource> photo = m_store.MakeSource(*encoded);
    if (photo) {
        m_receiver.Receive(*photo);
    }
    return photo;
}

KRIntrusivePointer<IPhotoImageSource> PhotoImageSourceBuilder::Take() {
    KRIntrusivePointer<IPhotoImageSource> made = m_maker.Make(m_third, m_first, m_second);
    // Cleared even when Make returned null, so a retry must set the values again.
    m_first = 0;
    m_second = 0;
    m_third = 0;
    return made;
}
