/*
 * Checks how the editor, photo and thumbnail providers turn the parts of an image address into a
 * picture, and how the text of a part is read as an index. Split() cuts an address into parts, a
 * provider picks its index from them, and a fake source notes what it was asked for or looks it up
 * in a map. The notes show which calls reached a source, which a null result alone could not tell.
 */
#include "input/records/PhotoRecords.h"
#include "render/scene/ProceduralTexture.h"
#include "ui/GUIImageProvider.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

class Picture final : public KRURefCounted {};

class EditorThumbnails final : public IEditorThumbnailSet {
public:
    // A picture comes back for whatever index is asked, so a null from the editor provider means
    // that the set was not asked at all.
    KRIntrusivePointer<KRURefCounted> GetThumbnail(uint32_t index) override {
        asked.push_back(index);
        return KRIntrusivePointer<KRURefCounted>(new Picture());
    }
    std::vector<uint32_t> asked;
};

class Photo final : public IPhotoPicture {
public:
    // The image passed in is left as it was; just the size asked for is noted, which is why the
    // calls that reach this fake do not have their results checked.
    void GetFullImage(KRIntrusivePointer<ITextureResource>&) override { asked.push_back("full"); }
    void GetHalfImage(KRIntrusivePointer<ITextureResource>&) override { asked.push_back("half"); }
    void WriteJpeg(IPhotoByteSink&) override {}
    void Write(IPhotoObjectWriter&) override {}
    int32_t GetTypeId() const override { return 0; }
    std::vector<std::string> asked;
};

class Photos final : public IPhotoImageSet {
public:
    IPhotoPicture* GetPhoto(uint32_t index) override {
        asked.push_back(index);
        return index == 3 ? &photo : nullptr;
    }
    Photo photo;
    std::vector<uint32_t> asked;
};

class Thumbnails final : public IInstanceThumbnails {
public:
    KRIntrusivePointer<KRURefCounted> GetThumbnail(uint32_t guid) override {
        const auto it = images.find(guid);
        return it != images.end() ? it->second : KRIntrusivePointer<KRURefCounted>();
    }
    bool HasThumbnail(uint32_t guid) override { return images.count(guid) != 0; }
    void SetThumbnail(uint32_t guid, KRIntrusivePointer<KRURefCounted> image) override {
        images[guid] = image;
    }
    void DropThumbnail(uint32_t) override {}
    void DropThumbnailsOfOtherFamilies(const StringToken&) override {}
    void DropThumbnailsExceptInstance(const StringToken&) override {}
    void ClearThumbnails() override {}
    void TakeThumbnailFromMap(IKRPropertyContainer&) override {}
    void LoadThumbnailFile(const UnicodeStringToken&, const IKRPropertyContainer&) override {}
    void ReleaseThumbnails() override {}
    std::map<uint32_t, KRIntrusivePointer<KRURefCounted>> images;
};

std::vector<std::string> Split(const std::string& address) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : address + "/") {
        if (c == '/') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

// Reading stops at the first character that does not fit, so "12x" gives 12 and "2.9" gives 2.
// Negative numbers and text without digits give 0, and values too large stay at the top of the
// range instead of wrapping.
TEST(ImageProviders, AddressValuesReadAsIndices) {
    const struct {
        const char* text;
        uint32_t index;
    } cases[] = {{"7", 7},
                 {"-3", 0},
                 {"2.9", 2},
                 {"abc", 0},
                 {"", 0},
                 {"+4", 4},
                 {"4294967295", 4294967295u},
                 {"99999999999", 4294967295u},
                 {"12x", 12},
                 {"-0.5", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ParseImageIndex(c.text), c.index) << c.text;
    }
    EXPECT_EQ(ParseImageIndex(std::string(100000, '9')), 4294967295u);
}

TEST(ImageProviders, EachProviderReadsItsOwnParts) {
    EditorThumbnails editorSet;
    Photos photos;
    Thumbnails thumbnails;
    thumbnails.images[42] = KRIntrusivePointer<KRURefCounted>(new Picture());
    PlaceholderTextureRef placeholder(nullptr, nullptr);
    EditorImageProvider editor(&editorSet);
    PhotoImageProvider photo(&photos);
    ThumbnailImageProvider thumbnail(&thumbnails, &placeholder);
    EXPECT_STREQ(editor.GetName().CStr(), "editor");
    EXPECT_STREQ(photo.GetName().CStr(), "photo");
    EXPECT_STREQ(thumbnail.GetName().CStr(), "thumbnail");

    EXPECT_NE(editor.GetTexture(Split("img://editor/-3")), nullptr);
    EXPECT_NE(editor.GetImage(Split("img://editor/2.9")), nullptr);
    EXPECT_EQ(editor.GetImage(Split("img://editor")), nullptr);
    // "-3" was asked as 0 and "2.9" as 2; the address without an index did not reach the set.
    EXPECT_EQ(editorSet.asked, (std::vector<uint32_t>{0, 2}));

    EXPECT_EQ(photo.GetImage(Split("img://photo/3")), nullptr);
    photo.GetImage(Split("img://photo/3/0"));
    photo.GetImage(Split("img://photo/3/7"));
    photo.GetImage(Split("img://photo/3/-1"));
    EXPECT_EQ(photo.GetImage(Split("img://photo/9/0")), nullptr);
    // Size 0 asks for the full image and 7 for the half one. "-1" also means half, so the size is
    // not raised to 0 as a negative index would be.
    EXPECT_EQ(photos.photo.asked, (std::vector<std::string>{"full", "half", "half"}));
    // Five addresses but four lookups: the one without a size is turned down before the set is
    // asked.
    EXPECT_EQ(photos.asked, (std::vector<uint32_t>{3, 3, 3, 9}));

    KRURefCounted* pink = placeholder.GetTexture();
    // Were this null, the comparisons below would also pass for a provider that returned nothing.
    ASSERT_NE(pink, nullptr);
    EXPECT_EQ(thumbnail.GetImage(Split("img://thumbnail/42")), thumbnails.images[42]);
    EXPECT_EQ(thumbnail.GetImage(Split("img://thumbnail/43")).Get(), pink);
    // The number is held at 4294967295 and "zebra" reads as 0; neither is in the map, so both show
    // the placeholder.
    EXPECT_EQ(thumbnail.GetImage(Split("img://thumbnail/99999999999")).Get(), pink);
    EXPECT_EQ(thumbnail.GetImage(Split("img://thumbnail/zebra")).Get(), pink);
    // The parts are written out because Split() would drop the empty last one. An empty part still
    // counts as an index and gets the placeholder, while a missing part gives null.
    EXPECT_EQ(thumbnail.GetImage({"img:", "thumbnail", ""}).Get(), pink);
    EXPECT_EQ(thumbnail.GetImage(Split("img://thumbnail")), nullptr);
}

TEST(ImageProviders, MissingSourcesGiveNoPicture) {
    EditorImageProvider editor(nullptr);
    PhotoImageProvider photo(nullptr);
    ThumbnailImageProvider thumbnail(nullptr, nullptr);
    EXPECT_EQ(editor.GetImage(Split("img://editor/1")), nullptr);
    EXPECT_EQ(photo.GetImage(Split("img://photo/1/0")), nullptr);
    // With no placeholder either, there is nothing to fall back on.
    EXPECT_EQ(thumbnail.GetImage(Split("img://thumbnail/1")), nullptr);
}

} // namespace
