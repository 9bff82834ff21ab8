/*
 * Exercises KeyStore, KeyStoreLock and GetKeyStorePath against real files below a temporary
 * folder. Values go in through the setters, reach the disk with Save and are read back by a second
 * KeyStore, so a match proves that the file carried them and not the memory of the first. Other
 * tests write the file by hand to see which texts Load refuses, steer the path through environment
 * variables, or leave temporaries of a dead process for the lock to clear.
 */
#include "platform/os/KeyStore.h"
#include "platform/os/AtomicFile.h"

#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class KeyStoreTest : public ::testing::Test {
protected:
    void WriteFile(const std::string& text) const { m_folder.Write(kStoreName, text); }
    std::string ReadFile() const { return m_folder.Read(kStoreName); }

    static constexpr const char* kStoreName = "deep/Ambervale Demo/keys";
    const TempFolder m_folder;
    // Built from m_folder, so it must stay declared after it: members are initialised in
    // declaration order.
    const std::string m_path = m_folder / kStoreName;
};

TEST_F(KeyStoreTest, ValuesSurviveAWriteAndARead) {
    amv::os::KeyStore store;
    ASSERT_TRUE(store.Load(m_path)); // missing: empty
    const std::string key = "SYSTEM\\Services\\App\\Performance";
    // Texts with the characters the file format uses for itself.
    const std::string awkward = std::string("tab\there\nline\\back\rret[x]\0nul", 29);
    // The largest value a uint32_t holds, 2^32 - 1; one more is refused among the broken files
    // below.
    store.SetNumber(key, "First Counter", 4294967295u);
    store.SetText(key, "Library", awkward);
    store.SetText(key, "Empty", "");
    store.SetTextList(key, "Scale Factors", {"-3", "", awkward});
    store.SetTextList(key, "None", {});
    store.SetNumber("odd]key\\with\ttab", "n=v", 1);
    store.CreateKey("Bare");
    ASSERT_TRUE(store.Save());

    struct stat info {};
    ASSERT_EQ(stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((m_folder / "deep/Ambervale Demo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    amv::os::KeyStore loaded;
    ASSERT_TRUE(loaded.Load(m_path));
    uint32_t number = 0;
    ASSERT_TRUE(loaded.GetNumber(key, "First Counter", number));
    EXPECT_EQ(number, 4294967295u);
    std::string text;
    ASSERT_TRUE(loaded.GetText(key, "Library", text));
    // The length 29 given to awkward takes in its zero byte and the three letters after it, so
    // this comparison fails if anything cuts the text at the zero.
    EXPECT_EQ(text, awkward);
    ASSERT_TRUE(loaded.GetText(key, "Empty", text));
    EXPECT_EQ(text, "");
    std::vector<std::string> list;
    ASSERT_TRUE(loaded.GetTextList(key, "Scale Factors", list));
    EXPECT_EQ(list, (std::vector<std::string>{"-3", "", awkward}));
    // The list still holds three entries from the read before, so an empty result shows that
    // GetTextList cleared it.
    ASSERT_TRUE(loaded.GetTextList(key, "None", list));
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(loaded.GetNumber("odd]key\\with\ttab", "n=v", number));
    EXPECT_EQ(number, 1u);
    EXPECT_TRUE(loaded.HasKey("Bare"));

    // Kinds do not mix; missing values leave the output alone.
    text = "kept";
    EXPECT_FALSE(loaded.GetText(key, "First Counter", text));
    EXPECT_FALSE(loaded.GetText(key, "Missing", text));
    EXPECT_FALSE(loaded.GetText("Nowhere", "Library", text));
    EXPECT_EQ(text, "kept");
}

TEST_F(KeyStoreTest, DeletingAKeyTakesItsSubkeysOnly) {
    amv::os::KeyStore store;
    ASSERT_TRUE(store.Load(m_path));
    store.SetNumber("Services\\App", "a", 1);
    store.SetNumber("Services\\App\\Performance", "b", 2);
    store.SetNumber("Services\\AppOther", "c", 3);
    store.SetNumber("Services", "d", 4);
    // Subkeys are told by the separator, not by a bare prefix: Services\App\Performance goes,
    // while Services\AppOther, which also starts with Services\App, stays.
    EXPECT_TRUE(store.DeleteKeyTree("Services\\App"));
    EXPECT_FALSE(store.HasKey("Services\\App"));
    EXPECT_FALSE(store.HasKey("Services\\App\\Performance"));
    EXPECT_TRUE(store.HasKey("Services\\AppOther"));
    EXPECT_TRUE(store.HasKey("Services"));
    EXPECT_FALSE(store.DeleteKeyTree("Services\\App"));
}

TEST_F(KeyStoreTest, AFileNotInTheFormatIsRefusedAndKept) {
    const std::vector<std::string> broken = {
        "n\tvalue before any key\t1\n",
        "[Key]\nn\tBig\t4294967296\n",
        "[Key]\nn\tSign\t-1\n",
        "[Key]\ns\tOnlyName\n",
        "[Key]\nx\tUnknown\tkind\n",
        "[Key]\ns\tBadEscape\t\\q\n",
        "[Unclosed\n",
    };
    for (const std::string& text : broken) {
        SCOPED_TRACE(text);
        WriteFile(text);
        amv::os::KeyStore store;
        EXPECT_FALSE(store.Load(m_path));
        // Several texts open a valid [Key] before the bad line, so a refused Load must not leave
        // behind what it had already parsed.
        EXPECT_FALSE(store.HasKey("Key"));
        EXPECT_EQ(ReadFile(), text);
    }
    WriteFile("# comment\n\n[Key]\nn\tValue\t12\n");
    amv::os::KeyStore store;
    ASSERT_TRUE(store.Load(m_path));
    uint32_t value = 0;
    EXPECT_TRUE(store.GetNumber("Key", "Value", value));
    EXPECT_EQ(value, 12u);
}

TEST_F(KeyStoreTest, PathFollowsTheConfigFolderAndTheOverride) {
    ScopedEnvironment config("XDG_CONFIG_HOME", "/cfg");
    const ScopedEnvironment home("HOME", "/home/player");
    std::string path;
    ASSERT_TRUE(amv::os::GetKeyStorePath(path));
    EXPECT_EQ(path, "/cfg/Ambervale Demo/keys");
    // A relative XDG_CONFIG_HOME is passed over, and the path falls back to .config under HOME.
    config.Set("relative");
    ASSERT_TRUE(amv::os::GetKeyStorePath(path));
    EXPECT_EQ(path, "/home/player/.config/Ambervale Demo/keys");
    amv::os::SetKeyStorePathOverride(m_path.c_str());
    ASSERT_TRUE(amv::os::GetKeyStorePath(path));
    EXPECT_EQ(path, m_path);
    amv::os::SetKeyStorePathOverride(nullptr);
}

TEST_F(KeyStoreTest, TheLockKeepsASecondHolderOut) {
    amv::os::KeyStoreLock first(m_path);
    ASSERT_TRUE(first.IsHeld());
    // flock locks belong to the open file: a second open of this process is refused too.
    amv::os::KeyStoreLock second(m_path);
    // The constructor gives up instead of waiting for good; with the first lock held by this same
    // thread, such a wait would not end.
    EXPECT_FALSE(second.IsHeld());
}

// A save that died half way left its temporary file (the old kind held up to 15 MB each);
// taking the lock clears those of dead writers and keeps everything else.
TEST_F(KeyStoreTest, TakingTheLockRemovesTemporariesOfDeadWriters) {
    amv::os::KeyStore store;
    ASSERT_TRUE(store.Load(m_path));
    store.SetNumber("A", "n", 1);
    ASSERT_TRUE(store.Save());

    // A writer that died between creating and renaming its temporary file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        amv::os::AtomicFileWriter writer;
        // _exit runs no destructors, so the writer cannot tidy up and its temporary file stays as
        // after a crash. The exit status is 0 when both Open and Write succeeded, which the parent
        // checks.
        _exit(writer.Open(m_path, 0600) && writer.Write("half", 4) ? 0 : 1);
    }
    int status = 0;
    // Collecting the child also matters for its number: until then it would linger as a zombie and
    // its pid would still name a process.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The old kind, from a dead process and from this live one.
    const pid_t dead = child;
    m_folder.Write("deep/Ambervale Demo/keys.new" + std::to_string(dead), "old");
    m_folder.Write("deep/Ambervale Demo/keys.new" + std::to_string(getpid()), "live");
    m_folder.Write("deep/Ambervale Demo/keys.news", "not ours");

    const std::string folder = m_folder / "deep/Ambervale Demo";
    auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    // The five are keys, the child's unfinished temporary and the three files written above;
    // keys.lock does not exist yet and appears when the lock is taken.
    ASSERT_EQ(names().size(), 5u);
    {
        amv::os::KeyStoreLock lock(m_path);
        ASSERT_TRUE(lock.IsHeld());
    }
    const std::vector<std::string> expected = {"keys", "keys.lock",
                                               "keys.new" + std::to_string(getpid()), "keys.news"};
    EXPECT_EQ(names(), expected);
    ASSERT_TRUE(store.Load(m_path));
    uint32_t n = 0;
    EXPECT_TRUE(store.GetNumber("A", "n", n));
    EXPECT_EQ(n, 1u);
}

} // namespace
