/*
 * Follows a failed file read from the storage to the player: the storage reports on the bus, the
 * dialog queues the request and calls its movie, and a journal records those calls in order. A
 * button press goes back over the same bus and takes the request out of the queue. The last case
 * leaves the dialog aside and looks up its two text ids in the string tables that come with the
 * data.
 */
#include "../../ui/screens/ScreenTestSupport.h"
#include "UserFilesTestSupport.h"

#include "ui/KRUITextLocalizer.h"
#include "ui/screens/ErrorMessageDialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The error dialog over a recording movie, with the storage that asks for it. The dialog is
// open exactly while its queue holds a request (the GUI messages' types are the interface's,
// which this program does not register).
struct DialogWorld {
    DialogWorld() : movie("ErrorMessage", &journal), storage(&bus, folder / "Ambervale Demo") {
        directory.movies["ErrorMessage"] = &movie;
        // Made after the movie is entered in the directory, so that the dialog can find it by
        // name.
        dialog = std::make_unique<ErrorMessageDialog>(&bus, &directory);
    }
    // Sends what the movie would send when the player picks a button; the button is its index, 0
    // for the single one the dialog sets.
    void Press(int32_t button) {
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::ErrorMessageGUIAction));
        KRPropertyMap::SetStringToken(*message->GetPayload(), StringToken("UIAction"),
                                      StringToken("ButtonSelected"));
        KRPropertyMap::SetInt(*message->GetPayload(), StringToken("IntValue"), button);
        bus.Send(message.Get());
    }

    TempFolder folder;
    KRMessageManager bus;
    screen_test::Journal journal;
    screen_test::RecordingMovie movie;
    screen_test::MovieDirectory directory;
    UserStorage storage;
    std::unique_ptr<ErrorMessageDialog> dialog;
};

TEST(FileErrorDialog, AFailedReadOpensTheDialogWithAButtonThatClosesIt) {
    DialogWorld world;
    ASSERT_TRUE(world.storage.EnsureFiles());
    // The file exists but is far larger than 64 bytes, so the read fails for want of room and not
    // for want of a file.
    MemoryFileBuffer buffer(64);
    EXPECT_FALSE(world.storage.ReadFile("ZooInfo0", buffer));
    EXPECT_EQ(world.journal.lines,
              (std::vector<std::string>{"call setMessageText {id:PLPC_FILEERROR}",
                                        "call setButton 0,{id:UI_ERROR_OK},YesIcon.gfx",
                                        "call updateUI"}));
    ASSERT_EQ(world.dialog->GetQueue().size(), 1u);
    // A second failure while it shows is the same request.
    EXPECT_FALSE(world.storage.ReadFile("ZooInfo0", buffer));
    EXPECT_EQ(world.dialog->GetQueue().size(), 1u);
    // Emptied so that the check after the press sees just what closing does, which is no movie
    // call at all.
    world.journal.lines.clear();
    world.Press(0);
    EXPECT_TRUE(world.dialog->GetQueue().empty());
    EXPECT_TRUE(world.journal.lines.empty());
}

TEST(FileErrorDialog, EverySampleLanguageHasTheDialogsTexts) {
    // Four levels above the fixtures is the root of the tree. The dots are resolved in the text
    // alone, without asking the disk.
    const std::string root = std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..")
                                 .lexically_normal()
                                 .string();
    for (const char* language : {"US", "UK"}) {
        // Read as binary, since the table is parsed byte by byte and must not go through line-end
        // translation.
        std::ifstream file(root + "/data/data/Retail/UI/Text/" + language + "/Retail/Common.stb",
                           std::ios::binary);
        ASSERT_TRUE(file.good()) << language;
        std::stringstream bytes;
        bytes << file.rdbuf();
        const std::string table = bytes.str();
        KRUIStringTable strings;
        ASSERT_TRUE(strings.Load(reinterpret_cast<const uint8_t*>(table.data()), table.size()));
        for (const char* id : {"PLPC_FILEERROR", "UI_ERROR_OK"}) {
            std::u16string text;
            EXPECT_TRUE(strings.Lookup(StringToken(id), text)) << language << " " << id;
            // An id with an empty text would be found and still leave the dialog blank, so both
            // are checked.
            EXPECT_FALSE(text.empty()) << language << " " << id;
        }
    }
}

} // namespace
