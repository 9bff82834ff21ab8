// The photo capture as start-up builds it before the player's album exists.
#include "boot/camera/PhotoCaptureBoot.h"
#include "input/records/PhotoRecords.h"
#include "messages/KRMessageManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Comes back as a bare new pointer: the test hands each one straight to the store's Add and never
// deletes it itself.
PhotoImageSource* Record(int32_t id) {
    return new PhotoImageSource(id, nullptr, std::make_unique<UnicodeNameHolder>());
}

TEST(PhotoCaptureBootTest, TheGuiFindsPhotographsByIdAndTheGalleryCountsTheStore) {
    KRMessageManager messages;
    PhotoCaptureStep step(&messages, nullptr);
    ASSERT_NE(step.capture, nullptr);
    EXPECT_FALSE(step.capture->CanEncode());
    PhotoImageStore& store = step.capture->GetImageStore();
    store.Add(Record(3));
    store.Add(Record(5));
    // The photograph was added through the capture's store and is looked up through step.photos,
    // so both have to work on one store.
    EXPECT_EQ(step.photos->GetPhoto(3), store.Find(3));
    EXPECT_EQ(step.photos->GetPhoto(4), nullptr);
    EXPECT_EQ(step.photos->GetPhoto(0), nullptr);
    // 0x80000000 is one more than the largest int32_t, the type a photograph's id has here.
    EXPECT_EQ(step.photos->GetPhoto(0x80000000u), nullptr);
    IPhotoAlbum* gallery = step.capture->GetReceivingAlbum();
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(gallery->GetPhotoCount(), 2);
    // Two photographs stored and room for 42 more make 44 places.
    EXPECT_EQ(gallery->GetRoom(), 42);
    EXPECT_EQ(step.capture->GetAlbumPhotoCount(0), 2);
    EXPECT_EQ(step.capture->GetAlbumPhotoCount(2), 0);
    EXPECT_FALSE(step.capture->HasPendingPhoto());
}

} // namespace
