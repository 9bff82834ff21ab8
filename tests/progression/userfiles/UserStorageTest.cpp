#include "UserFilesTestSupport.h"

#include "StepClock.h"

#include "app/StartupConfig.h"
#include "platform/os/AtomicFile.h"
#include "progression/userfiles/SaveSlots.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/TokenPropertyValues.h"
#include "world/setting/InstanceRecordTable.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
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
    // One button, so that the dialog can be closed.
    KRIntrusivePointer<KRPropertyVector> buttons;
    EXPECT_TRUE(request.GetVectorOr(buttons, StringToken("GUIActionToForceParameters"), nullptr));
    ASSERT_EQ(buttons->Count(), 1);
    const StringToken* label = PayloadAs<StringTokenValue>(buttons->HolderAt(0)->GetValue());
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->CStr(), "UI_ERROR_OK");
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

// Runs body in a child process that must end by itself within the time: its exit code, or
// 128 + the signal that ended it (SIGALRM when it hung).
int InChild(const std::function<int()>& body, unsigned seconds = 5) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool IsThere(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

TEST(HostileEntries, NoneBlocksTheReadAndEachIsSetAsideForTheNextSave) {
    enum class Kind { Fifo, LinkToFifo, Folder, LinkToFile };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"Locale", Kind::Fifo},     {"ZooIndex", Kind::Fifo},       {"Locale", Kind::LinkToFifo},
        {"ZooInfo0", Kind::Folder}, {"ZooInfo0", Kind::LinkToFile},
    };
    for (const auto& c : cases) {
        const std::string what =
            std::string(c.name) + " kind " + std::to_string(static_cast<int>(c.kind));
        TempFolder folder;
        const std::string saves = folder / "Ambervale Demo";
        const std::string entry = saves + "/" + c.name;
        std::filesystem::create_directories(saves);
        folder.Write("elsewhere/file", "outside");
        ASSERT_EQ(::mkfifo((folder / "elsewhere/pipe").c_str(), 0600), 0);
        switch (c.kind) {
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
            break;
        case Kind::LinkToFifo:
            std::filesystem::create_symlink(folder / "elsewhere/pipe", entry);
            break;
        case Kind::Folder:
            std::filesystem::create_directories(entry);
            break;
        case Kind::LinkToFile:
            std::filesystem::create_symlink(folder / "elsewhere/file", entry);
            break;
        }
        KRMessageManager manager;
        ErrorRequests errors(&manager);
        UserStorage storage(&manager, saves);
        // A read that waited for a writer would be ended by the alarm.
        const int code = InChild([&] {
            MemoryFileBuffer buffer(1024);
            return !storage.ReadFile(c.name, buffer) && errors.count == 1 ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << what;
        // Set aside, whatever it was, so the next save writes a file of its own.
        EXPECT_TRUE(IsThere(entry + ".bad")) << what;
        EXPECT_FALSE(IsThere(entry)) << what;
        MemoryFileBuffer fresh(1024);
        EXPECT_TRUE(storage.WriteFile(c.name, fresh)) << what;
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(entry)))
            << what;
        EXPECT_EQ(folder.Read("elsewhere/file"), "outside") << what;
    }
}

TEST(SavesFolder, ALinkIsFollowedOnlyWhereItStaysInTheDataFolder) {
    const struct {
        const char* target;
        bool used;
    } cases[] = {{"outside", false}, {"data/Moved Demo", true}};
    for (const auto& c : cases) {
        TempFolder folder;
        folder.Write("outside/ZooIndex", "not the game's");
        std::filesystem::create_directories(folder / "data/Moved Demo");
        std::filesystem::create_symlink(folder / c.target, folder / "data/Ambervale Demo");
        KRMessageManager manager;
        ErrorRequests errors(&manager);
        UserStorage storage(&manager, folder / "data/Ambervale Demo");
        storage.RegisterFile("ZooIndex", 64);
        storage.RegisterFile("Locale", 64);
        EXPECT_EQ(storage.EnsureFiles(), c.used) << c.target;
        MemoryFileBuffer buffer(64);
        EXPECT_EQ(storage.WriteFile("Locale", buffer), c.used) << c.target;
        EXPECT_EQ(storage.ReadFile("ZooIndex", buffer), c.used) << c.target;
        EXPECT_EQ(errors.count, c.used ? 0 : 3) << c.target;
        EXPECT_EQ(folder.Read("outside/ZooIndex"), "not the game's") << c.target;
        EXPECT_FALSE(folder.Exists("outside/Locale")) << c.target;
        EXPECT_EQ(folder.Exists("data/Moved Demo/Locale"), c.used) << c.target;
    }
}

TEST_F(Storage, AReadOnlyFileIsNotReplacedAndThePlayerIsToldOnce) {
    ASSERT_TRUE(storage.EnsureFiles());
    const std::vector<uint8_t> kept(64, 'x');
    WriteBytes(Path("One"), kept);
    ASSERT_EQ(::chmod(Path("One").c_str(), 0444), 0);
    MemoryFileBuffer buffer(64);
    EXPECT_FALSE(storage.WriteFile("One", buffer));
    EXPECT_EQ(errors.count, 1);
    EXPECT_EQ(FileBytes(Path("One")), kept);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(storage.GetFolder()),
                            std::filesystem::directory_iterator()),
              1);
    // Writable again, it is written as ever.
    ASSERT_EQ(::chmod(Path("One").c_str(), 0644), 0);
    EXPECT_TRUE(storage.WriteFile("One", buffer));
    EXPECT_EQ(errors.count, 1);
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

TEST(UnreadableSave, IsSetAsideAndNeverReplacedByTheNextSave) {
    TempFolder folder;
    std::vector<uint8_t> before;
    {
        BalanceSaves saves(folder.Path());
        ASSERT_TRUE(saves.storage.EnsureFiles());
        saves.SaveBalance(100);
        before = FileBytes(folder / "ZooInfo0");
    }
    // The player's files, the save made unreadable to its owner. A process of the super-user
    // reads anything: the player's part is played by an ordinary user.
    constexpr uid_t kPlayer = 65534;
    const bool super = ::geteuid() == 0;
    if (super) {
        ASSERT_EQ(::chown(folder.Path().c_str(), kPlayer, kPlayer), 0);
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            ASSERT_EQ(::chown(entry.path().c_str(), kPlayer, kPlayer), 0);
        }
    }
    ASSERT_EQ(::chmod((folder / "ZooInfo0").c_str(), 0), 0);
    const int code = InChild([&] {
        if (super && (::setgid(kPlayer) != 0 || ::setuid(kPlayer) != 0)) {
            return 2;
        }
        BalanceSaves saves(folder.Path());
        const bool loaded = saves.root->GetSlots().Load();
        saves.SaveBalance(250);
        return !loaded && saves.errors.count >= 1 ? 0 : 1;
    });
    ASSERT_EQ(code, 0);
    // The old save is whole beside the new one.
    ASSERT_EQ(::chmod((folder / "ZooInfo0.bad").c_str(), 0644), 0);
    EXPECT_EQ(FileBytes(folder / "ZooInfo0.bad"), before);
    BalanceSaves next(folder.Path());
    EXPECT_EQ(next.LoadBalance(), 250);
}

} // namespace
