/*
 * Exports photographs as JPEG files into a temporary folder and checks the names and bytes found
 * on disk. The fixture makes a new photograph for each call, and the exporter turns its label into
 * a file name, adds a number if that name is taken, and writes the picture. Failures are provoked
 * with real means: a file size limit in a child process, and a plain file where a folder is
 * needed. The last test follows a label from a browser message through the store to the exported
 * name.
 */
#include "PhotoTestSupport.h"
#include "TempFolder.h"

#include "input/PhotoImageStore.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "platform/os/OpenAddress.h"
#include "progression/userfiles/PhotoAlbum.h"
#include "progression/userfiles/PhotoFiles.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace photo_test;

namespace {

class PhotoExport : public ::testing::Test {
protected:
    // Ends in a slash, so a file name can be appended directly.
    std::string Folder() const { return folder / "Ambervale Demo/My Amv Animals/Photos/"; }
    // Each call takes a new id, so two exports with one label differ in id and clash by name
    // alone.
    bool Export(const std::u16string& label) {
        KRIntrusivePointer<PhotoImageSource> photo(MakePhoto(++id, label, &codec));
        return exporter.Export(*photo);
    }

    // Must stay above the exporter, whose initializer builds its path from it.
    TempFolder folder;
    JpegDecoder codec;
    PhotoExporter exporter{folder / "Ambervale Demo"};
    int32_t id = 0;
};

TEST_F(PhotoExport, SameLabelIsNumberedAndTheFileHoldsExactlyTheJpeg) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Export(u"Lion"));
    }
    EXPECT_EQ(FileNames(Folder()),
              (std::vector<std::string>{"Lion.jpeg", "Lion1.jpeg", "Lion2.jpeg"}));
    EXPECT_EQ(exporter.GetLastName(), "Lion2.jpeg");
    const std::vector<uint8_t> bytes = ReadFile(Folder() + "Lion1.jpeg");
    // The export adds nothing and encodes nothing anew: the file equals a separate encoding of the
    // same picture at quality 70.
    EXPECT_EQ(bytes, EncodeToBytes(RgbImage(32, 24, false), 70));
    EXPECT_TRUE(DecodesAs(bytes.data(), bytes.size(), 32, 24));
}

TEST_F(PhotoExport, LabelsBecomeSafeFileNames) {
    const struct {
        std::u16string label;
        std::string file;
    } cases[] = {
        {u"a:b", "a_b.jpeg"},
        {u"com1", "com1_.jpeg"},
        {u"AUX", "AUX_.jpeg"},
        {u"../x", ".._x.jpeg"},
        {u"L\u00f6we", "L\xc3\xb6we.jpeg"},
        // No label, and no tables: the plain photo text, never the text id.
        {u"", "Photo.jpeg"},
    };
    // The labels give different names, so no number is added and the name shows the replacement
    // alone. In "../x" the dots stay but the slash becomes an underscore, which keeps the file
    // inside the folder.
    for (const auto& c : cases) {
        ASSERT_TRUE(Export(c.label));
        EXPECT_EQ(exporter.GetLastName(), c.file);
        EXPECT_TRUE(std::filesystem::exists(Folder() + c.file)) << c.file;
    }
}

TEST(SanitizeFileNameTest, DeviceNamesControlCharactersAndLength) {
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"nul", u"nul_"},        {u"Prn", u"Prn_"},      {u"con", u"con_"},
        {u"LPT9", u"LPT9_"},      {u"COM10", u"COM10"},   {u"COMX", u"COMX"},
        {u"AUXX", u"AUXX"},       {u"a\tb\x7f", u"a_b_"}, {u"*?<>|\"\\/", u"________"},
        {u"x\u00e9", u"x\u00e9"},
    };
    // A device name counts in any letter case but only as a whole: COM and LPT need exactly one
    // digit, so COM10 and COMX stay. A forbidden character becomes one underscore, so the length
    // does not change.
    for (const auto& c : cases) {
        EXPECT_EQ(SanitizeFileName(c.in), c.out);
    }
    // 200 bytes of UTF-8 at most, never cutting a character: 99 two-byte letters and a
    // three-byte one do not fit, 100 two-byte letters do.
    std::u16string longName(99, u'\u00e9');
    // 99 letters take 198 bytes and the euro sign three more, 201 in all, so the sign is dropped
    // whole and 198 bytes remain.
    longName += u"\u20ac";
    EXPECT_EQ(SanitizeFileName(longName), std::u16string(99, u'\u00e9'));
    EXPECT_EQ(SanitizeFileName(std::u16string(150, u'\u00e9')), std::u16string(100, u'\u00e9'));
    EXPECT_EQ(ToUtf8(SanitizeFileName(std::u16string(300, u'a'))).size(), 200u);
}

TEST_F(PhotoExport, NumberingStopsAfter9999AndAnExistingFileIsNeverReplaced) {
    // The folder has to exist first, since the streams below create files but no directories.
    ASSERT_TRUE(exporter.GetFolder().EnsureOpen());
    // Takes up the plain name and the numbers 1 to 9999, 10000 files, which leaves the exporter no
    // name to try.
    for (int i = 0; i <= 9999; ++i) {
        std::ofstream(Folder() + "Lion" + (i == 0 ? std::string() : std::to_string(i)) + ".jpeg")
            << "old";
    }
    EXPECT_FALSE(Export(u"Lion"));
    EXPECT_EQ(FileNames(Folder()).size(), 10000u);
    EXPECT_EQ(ReadFile(Folder() + "Lion.jpeg"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(PhotoExport, AWriteThatFailsLeavesNoFileAndAnswersFalse) {
    ASSERT_TRUE(exporter.GetFolder().EnsureOpen());
    // The limit is set in a child because it holds for the whole process, and a lowered hard limit
    // cannot be raised again without privileges. The folder was made before, so only the write can
    // fail.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Files may not grow past 100 bytes: the photo cannot be written whole.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // process.
        rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(Export(u"Lion") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exit by signal would mean the failed write was not handled. Status 0 stands for an export
    // that answered false.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(FileNames(Folder()).empty());

    // A folder that cannot be made: nothing exported.
    std::ofstream(folder / "blocked") << "x";
    // A plain file has the name of the exporter's root, so no directory can be made below it.
    PhotoExporter blocked(folder / "blocked");
    KRIntrusivePointer<PhotoImageSource> photo(MakePhoto(1, u"Lion", &codec));
    EXPECT_FALSE(blocked.Export(*photo));
}

const char* g_opened = nullptr;
std::string g_openedPath;
bool RecordOpen(const char* address) {
    // Copies the address, as the caller's string need not outlive the call.
    g_openedPath = address;
    g_opened = g_openedPath.c_str();
    return false;
}

TEST_F(PhotoExport, TheFolderOpensInTheFileManager) {
    amv::os::SetAddressOpener(RecordOpen);
    EXPECT_FALSE(exporter.OpenInShell());
    // A desktop that cannot show it still names the folder, for the player to be told.
    std::string folder;
    EXPECT_FALSE(exporter.OpenInShell(folder));
    // The opener is set outside the fixture and would stay for later tests, so it is taken out
    // before the checks.
    amv::os::SetAddressOpener(nullptr);
    EXPECT_EQ(g_openedPath, Folder());
    EXPECT_EQ(folder, Folder());
    EXPECT_TRUE(std::filesystem::is_directory(Folder()));
}

TEST_F(PhotoExport, ALabelTypedInTheBrowserIsExportedAsUtf8) {
    KRMessageManager manager;
    PhotoImageStore store;
    PhotoRemover remover(&store);
    PhotoActionListener listener(&manager, &store, &remover);
    store.Add(MakePhoto(7, u"", &codec));
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*payload, StringToken("UIAction"), StringToken("SavePhotoLabel"));
    KRPropertyMap::SetInt(*payload, StringToken("PhotoID"), 7);
    // "Zèbre ☺" typed in the movie, with one broken byte after it.
    KRPropertyMap::SetStringToken(*payload, StringToken("PhotoLabel"),
                                  StringToken("Z\xc3\xa8"
                                              "bre \xe2\x98\xba\xff"));
    KRPropertyMapMessage message(MsgType::PhotoAction, payload.Get());
    listener.OnMessage(&message);
    EXPECT_EQ(std::u16string(store.Find(7)->GetCaption().GetText().CStr()),
              u"Z\u00e8bre \u263a\ufffd");
    ASSERT_TRUE(exporter.Export(*store.Find(7)));
    // The broken byte FF became U+FFFD in the caption, which is EF BF BD in UTF-8. The literal is
    // split because the b of "bre" would otherwise be read as another hex digit of the escape.
    EXPECT_EQ(exporter.GetLastName(), "Z\xc3\xa8"
                                      "bre \xe2\x98\xba\xef\xbf\xbd.jpeg");
}

} // namespace
