// The album as the photo browser and the tool well read it.
#include "boot/progression/PhotoBoot.h"
#include "core/strings/KRUnicodeString.h"
#include "input/records/PhotoRecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

PhotoImageSource* Photograph(int32_t id, const char16_t* label = u"", bool favorite = false) {
    auto caption = std::make_unique<UnicodeNameHolder>();
    caption->SetText(KRUnicodeString(label));
    caption->SetFavorite(favorite);
    return new PhotoImageSource(id, nullptr, std::move(caption));
}

class RecordingExporter final : public PhotoExporter {
public:
    RecordingExporter() : PhotoExporter(std::string()) {}
    bool Export(PhotoImageSource& photo) override {
        exported.push_back(photo.GetId());
        return true;
    }
    std::vector<int32_t> exported;
};

TEST(PhotoBrowserBootTest, TheBrowserListsCountsAndExportsTheAlbumsPhotographs) {
    PhotoAlbumStep album(nullptr, nullptr);
    RecordingExporter exporter;
    AlbumPhotoBrowser browser(&album, &exporter);
    const IPhotoAlbumCounts& counts = album.counter;
    EXPECT_EQ(browser.Count(), 0);
    EXPECT_EQ(counts.GetPhotoCount(), 0);
    album.store.Add(Photograph(5, u"ant"));
    album.store.Add(Photograph(3, u"Zebra", true));
    // The tool well sees what the camera stored without anyone refreshing the counter.
    EXPECT_EQ(counts.GetPhotoCount(), 2);
    EXPECT_EQ(counts.GetSlotCount(), 44);
    ASSERT_EQ(browser.Count(), 2);
    const auto* first = static_cast<const IBrowserPhoto*>(browser.At(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPhotoId(), 3);
    EXPECT_EQ(std::u16string(first->GetDisplayName().CStr()), u"Zebra");
    EXPECT_TRUE(first->IsFlagged());
    // Photographs carry no score: the later one ranks higher.
    EXPECT_LT(first->GetValue(), browser.At(1)->GetValue());
    EXPECT_FALSE(browser.At(1)->IsFlagged());
    EXPECT_EQ(browser.At(2), nullptr);
    EXPECT_EQ(browser.At(-1), nullptr);
    // The exhibit may take its own ten until the gallery has less room than that.
    EXPECT_EQ(browser.GetGalleryPhotoMax(), 44);
    EXPECT_EQ(browser.GetExhibitPhotoLimit(), 10);
    for (int32_t id = 10; id < 48; ++id) {
        album.store.Add(Photograph(id));
    }
    EXPECT_EQ(browser.GetExhibitPhotoLimit(), 4);
    EXPECT_TRUE(browser.IsExportAvailable());
    EXPECT_TRUE(browser.Export(5));
    EXPECT_FALSE(browser.Export(4));
    EXPECT_FALSE(browser.Export(0));
    EXPECT_EQ(exporter.exported, std::vector<int32_t>{5});
    album.store.Remove(5);
    EXPECT_EQ(counts.GetPhotoCount(), 39);
    AlbumPhotoBrowser without(&album, nullptr);
    EXPECT_FALSE(without.IsExportAvailable());
    EXPECT_FALSE(without.Export(3));
}

} // namespace
