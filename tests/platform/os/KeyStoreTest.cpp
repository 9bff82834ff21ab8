#include "platform/os/KeyStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class KeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/amv-keys-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        m_path = m_folder + "/deep/Ambervale Demo/keys";
    }
    void TearDown() override { std::system(("rm -rf '" + m_folder + "'").c_str()); }

    void WriteFile(const std::string& text) {
        ASSERT_EQ(std::system(("mkdir -p '" + m_folder + "/deep/Ambervale Demo'").c_str()), 0);
        std::ofstream file(m_path, std::ios::binary);
        file << text;
    }

    std::string ReadFile() const {
        std::ifstream file(m_path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string m_folder;
    std::string m_path;
};

TEST_F(KeyStoreTest, ValuesSurviveAWriteAndARead) {
    amv::os::KeyStore store;
    ASSERT_TRUE(store.Load(m_path)); // missing: empty
    const std::string key = "SYSTEM\\Services\\App\\Performance";
    // Texts with the characters the file format uses for itself.
    const std::string awkward = std::string("tab\there\nline\\back\rret[x]\0nul", 29);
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
    ASSERT_EQ(stat((m_folder + "/deep/Ambervale Demo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    amv::os::KeyStore loaded;
    ASSERT_TRUE(loaded.Load(m_path));
    uint32_t number = 0;
    ASSERT_TRUE(loaded.GetNumber(key, "First Counter", number));
    EXPECT_EQ(number, 4294967295u);
    std::string text;
    ASSERT_TRUE(loaded.GetText(key, "Library", text));
    EXPECT_EQ(text, awkward);
    ASSERT_TRUE(loaded.GetText(key, "Empty", text));
    EXPECT_EQ(text, "");
    std::vector<std::string> list;
    ASSERT_TRUE(loaded.GetTextList(key, "Scale Factors", list));
    EXPECT_EQ(list, (std::vector<std::string>{"-3", "", awkward}));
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
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = savedConfig != nullptr ? savedConfig : "";
    const char* savedHomeValue = std::getenv("HOME");
    const std::string savedHome = savedHomeValue != nullptr ? savedHomeValue : "";
    std::string path;
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    ASSERT_TRUE(amv::os::GetKeyStorePath(path));
    EXPECT_EQ(path, "/cfg/Ambervale Demo/keys");
    setenv("XDG_CONFIG_HOME", "relative", 1);
    setenv("HOME", "/home/player", 1);
    ASSERT_TRUE(amv::os::GetKeyStorePath(path));
    EXPECT_EQ(path, "/home/player/.config/Ambervale Demo/keys");
    amv::os::SetKeyStorePathOverride(m_path.c_str());
    ASSERT_TRUE(amv::os::GetKeyStorePath(path));
    EXPECT_EQ(path, m_path);
    amv::os::SetKeyStorePathOverride(nullptr);
    if (savedHomeValue != nullptr) {
        setenv("HOME", savedHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    if (savedConfig != nullptr) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST_F(KeyStoreTest, TheLockKeepsASecondHolderOut) {
    amv::os::KeyStoreLock first(m_path);
    ASSERT_TRUE(first.IsHeld());
    // flock locks belong to the open file: a second open of this process is refused too.
    amv::os::KeyStoreLock second(m_path);
    EXPECT_FALSE(second.IsHeld());
}

} // namespace
