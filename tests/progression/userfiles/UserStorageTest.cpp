#include "UserFilesTestSupport.h"

#include "StepClock.h"

#include "app/StartupConfig.h"
#include "platform/os/AtomicFile.h"
#include "progression/userfiles/SaveSlots.h"
#include "properties/KRPropertyVector.h"
#include "world/setting/InstanceRecordTable.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Storage : public ::testing::Test {
protected:
    Storage() : errors(&manager), storage(&manager, folder / "Ambervale Demo") {}

    std::string Path(const char* name) const { return storage.GetFolder() + "/" + name; }

    TempFolder folder;
    KRMessageManager manager;
    ErrorRequests errors;
    UserStorage storage;
};

TEST_F(Storage, EnsureFilesCreatesOnlyWhatIsMissing) {
    storage.RegisterFile("One", 64);
    storage.RegisterFile("Two", 2048);
    // The first run makes the folder and both files, full size, cleared.
    ASSERT_TRUE(storage.EnsureFiles());
    EXPECT_EQ(std::filesystem::file_size(Path("One")), 64u);
    EXPECT_EQ(std::filesystem::file_size(Path("Two")), 2048u);
    MemoryFileBuffer cleared(64);
    EXPECT_EQ(FileBytes(Path("One")),
              std::vector<uint8_t>(cleared.GetData(), cleared.GetData() + 64));
    // One file gone, the other holding the player's data: only the gone one is made again.
    std::filesystem::remove(Path("One"));
    WriteBytes(Path("Two"), std::vector<uint8_t>(100, 'x'));
    // A killed writer's leftover is swept.
    WriteBytes(Path(".Two.tmp-AbC123"), {1});
    ASSERT_TRUE(storage.EnsureFiles());
    EXPECT_EQ(std::filesystem::file_size(Path("One")), 64u);
    EXPECT_EQ(FileBytes(Path("Two")), std::vector<uint8_t>(100, 'x'));
    EXPECT_FALSE(std::filesystem::exists(Path(".Two.tmp-AbC123")));
    EXPECT_EQ(errors.count, 0);
}

TEST_F(Storage, AFolderThatCannotBeMadeFailsAndTellsThePlayer) {
    WriteBytes(folder / "blocked", {0});
    UserStorage blocked(&manager, folder / "blocked/Ambervale Demo");
    blocked.RegisterFile("One", 64);
    EXPECT_FALSE(blocked.EnsureFiles());
    EXPECT_EQ(errors.count, 1);
    MemoryFileBuffer buffer(64);
    EXPECT_FALSE(blocked.WriteFile("One", buffer));
    EXPECT_EQ(errors.count, 2);
    // Names are plain file names, never paths.
    ASSERT_TRUE(storage.EnsureFiles());
    EXPECT_FALSE(storage.WriteFile("../Escape", buffer));
    EXPECT_FALSE(std::filesystem::exists(folder / "Escape"));
}

TEST_F(Storage, AFileErrorAsksTheDialogOnceWithItsFixedRequest) {
    MemoryFileBuffer buffer(64);
    ASSERT_TRUE(storage.EnsureFiles());
    EXPECT_FALSE(storage.ReadFile("Missing", buffer));
    ASSERT_EQ(errors.count, 1);
    const KRPropertyMap& request = *errors.last;
    const int32_t* key = request.GetValueOrDefault<int32_t>(StringToken("IntValue"), nullptr);
    const bool* blocking = request.GetValueOrDefault<bool>(StringToken("BoolValue"), nullptr);
    const bool* icon = request.GetValueOrDefault<bool>(StringToken("ShowSavingIcon"), nullptr);
    const uint32_t* slot = request.GetValueOrDefault<uint32_t>(StringToken("SlotIndex"), nullptr);
    const KRUnicodeString* text =
        request.GetValueOrDefault<KRUnicodeString>(StringToken("ErrorText"), nullptr);
    ASSERT_TRUE(key && blocking && icon && slot && text);
    EXPECT_EQ(*key, 1);
    EXPECT_TRUE(*blocking);
    EXPECT_FALSE(*icon);
    EXPECT_EQ(*slot, 1u);
    EXPECT_EQ(text->Compare(u"{id:PLPC_FILEERROR}"), 0);
    KRIntrusivePointer<KRPropertyVector> buttons;
    EXPECT_TRUE(request.GetVectorOr(buttons, StringToken("GUIActionToForceParameters"), nullptr));
    EXPECT_EQ(buttons->Count(), 0);
    // An empty file reads nothing either.
    WriteBytes(Path("Empty"), {});
    EXPECT_FALSE(storage.ReadFile("Empty", buffer));
    EXPECT_EQ(errors.count, 2);
}

TEST_F(Storage, AShortFileLeavesZerosBehindWhatItHeld) {
    ASSERT_TRUE(storage.EnsureFiles());
    WriteBytes(Path("Short"), {'K', 'R', '0', '1', 4, 0});
    MemoryFileBuffer buffer(64);
    std::fill(buffer.GetData(), buffer.GetData() + 64, 0xAB);
    ASSERT_TRUE(storage.ReadFile("Short", buffer));
    std::vector<uint8_t> expected(64, 0);
    const uint8_t head[] = {'K', 'R', '0', '1', 4, 0};
    std::copy(std::begin(head), std::end(head), expected.begin());
    EXPECT_EQ(std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + 64), expected);
}

// The slot files over a folder, a number standing for the token balance.
struct BalanceSaves {
    explicit BalanceSaves(const std::string& folder)
        : errors(&manager), storage(&manager, folder), table(nullptr, nullptr) {
        UserFilesRoot::Services services;
        services.messages = &manager;
        services.storage = &storage;
        services.schema = &GameSchema();
        services.clock = &clock;
        services.economy = &balance;
        services.snapshots = &table;
        services.config = &config;
        root = std::make_unique<UserFilesRoot>(services);
        clock.SetRunningTime(1000);
    }
    bool SaveBalance(int32_t value) {
        balance.value = value;
        KRMessage force(MsgType::ForceSaveGame);
        manager.Send(&force);
        root->Save(true, nullptr);
        return true;
    }
    int32_t LoadBalance() {
        balance.value = -1;
        root->GetSlots().Load();
        return balance.value;
    }

    KRMessageManager manager;
    ErrorRequests errors;
    UserStorage storage;
    StepClock clock;
    NumberTarget balance;
    InstanceRecordTable table;
    StartupConfig config;
    std::unique_ptr<UserFilesRoot> root;
};

struct KillPoint {
    amv::os::AtomicWriteStage stage;
    // For the temporary file: 0, 1, half (-2) or all (-1) of its bytes.
    int64_t written;
};

KillPoint g_kill;

void KillHere(amv::os::AtomicWriteStage stage, std::size_t written, std::size_t total) {
    if (stage != g_kill.stage) {
        return;
    }
    if (stage == amv::os::AtomicWriteStage::TemporaryWritten) {
        const std::size_t at = g_kill.written == -1   ? total
                               : g_kill.written == -2 ? total / 2
                                                      : static_cast<std::size_t>(g_kill.written);
        if (written != at) {
            return;
        }
    }
    // Only the information file: the index goes first and must get through.
    std::raise(SIGKILL);
}

TEST(KilledSave, TheSlotIsTheOldSaveBeforeTheRenameAndTheNewOneAfter) {
    using Stage = amv::os::AtomicWriteStage;
    const struct {
        const char* what;
        KillPoint point;
        bool renamed;
    } cases[] = {
        {"no byte written", {Stage::TemporaryWritten, 0}, false},
        {"one byte written", {Stage::TemporaryWritten, 1}, false},
        {"half written", {Stage::TemporaryWritten, -2}, false},
        {"all written", {Stage::TemporaryWritten, -1}, false},
        {"synced", {Stage::Synced, 0}, false},
        {"renamed", {Stage::Renamed, 0}, true},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        std::vector<uint8_t> before;
        {
            BalanceSaves saves(folder.Path());
            ASSERT_TRUE(saves.storage.EnsureFiles());
            saves.SaveBalance(100);
            before = FileBytes(folder / "ZooInfo0");
        }
        std::vector<uint8_t> after;
        {
            // The bytes the new save writes, made in a folder of their own.
            TempFolder other;
            BalanceSaves saves(other.Path());
            saves.storage.EnsureFiles();
            saves.SaveBalance(100);
            saves.SaveBalance(250);
            after = FileBytes(other / "ZooInfo0");
        }
        ASSERT_NE(before, after);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            BalanceSaves saves(folder.Path());
            saves.root->GetSlots().Load();
            g_kill = c.point;
            // The index is written first; the information file is the one killed.
            amv::os::SetAtomicWriteHook([](Stage stage, std::size_t written, std::size_t total) {
                if (total == 1032192) {
                    KillHere(stage, written, total);
                }
            });
            saves.SaveBalance(250);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.what;
        EXPECT_EQ(FileBytes(folder / "ZooInfo0"), c.renamed ? after : before) << c.what;
        BalanceSaves next(folder.Path());
        ASSERT_TRUE(next.storage.EnsureFiles());
        EXPECT_EQ(next.LoadBalance(), c.renamed ? 250 : 100) << c.what;
        // The next save goes through, and leaves no temporary file behind.
        next.SaveBalance(300);
        EXPECT_EQ(next.LoadBalance(), 300) << c.what;
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, 4u) << c.what;
    }
}

TEST(FullDisk, ASaveThatCannotBeWrittenKeepsTheOldOneAndTellsThePlayerOnce) {
    TempFolder folder;
    std::vector<uint8_t> before;
    {
        BalanceSaves saves(folder.Path());
        ASSERT_TRUE(saves.storage.EnsureFiles());
        saves.SaveBalance(100);
        before = FileBytes(folder / "ZooInfo0");
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Files may not grow past 100 KB: the information file (1 MB) cannot be written.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100 * 1024, 100 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        BalanceSaves saves(folder.Path());
        saves.balance.value = 250;
        const bool written = saves.root->GetInfoFile().Save();
        ::_exit(!written && saves.errors.count == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FileBytes(folder / "ZooInfo0"), before);
    BalanceSaves next(folder.Path());
    EXPECT_EQ(next.LoadBalance(), 100);
}

} // namespace
