/*
 * Checks how a folder kind is turned into a path, with an override in place of the real documents
 * folder. The helper seeds the output string, so a kind that leaves it alone can be told from one
 * that clears it.
 */
#include "core/platform/SpecialFolder.h"

#include "core/strings/KRUnicodeString.h"
#include "platform/os/SpecialFolders.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SpecialFolder : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so no override leaks into the next test.
    void TearDown() override { amv::os::SetDocumentsFolderOverride(nullptr); }

    static std::u16string Folder(int32_t kind, const char16_t* before) {
        KRUnicodeString out(before);
        GetSpecialFolder(kind, out);
        return out.CStr();
    }
};

} // namespace

TEST_F(SpecialFolder, DocumentKindsGiveTheFolderAndOtherKindsChangeNothing) {
    amv::os::SetDocumentsFolderOverride("/home/keeper/Documents/");
    // The trailing slash of the override is dropped.
    EXPECT_EQ(Folder(2, u"old"), u"/home/keeper/Documents");
    EXPECT_EQ(Folder(3, u"old"), u"/home/keeper/Documents");
    for (int32_t kind : {-1, 0, 1, 4, 5, 40}) {
        EXPECT_EQ(Folder(kind, u"old"), u"old") << kind;
    }
}

TEST_F(SpecialFolder, PathIsConvertedFromUtf8AndEmptyWhenUnknown) {
    amv::os::SetDocumentsFolderOverride("/home/zo\xC3\xAB/Dokumente");
    EXPECT_EQ(Folder(2, u""), u"/home/zo\u00EB/Dokumente");

    amv::os::SetDocumentsFolderOverride("");
    // Starting from a text that isn't empty proves that the call clears it.
    KRUnicodeString out(u"old");
    GetSpecialFolder(3, out);
    EXPECT_TRUE(out.IsEmpty());
}
