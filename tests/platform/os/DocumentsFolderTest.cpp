/*
 * Checks where the documents folder is looked for: an override first, then XDG_DOCUMENTS_DIR, then
 * Documents below HOME, and last below the account's home folder. Each test sets the environment
 * through the fixture and compares the path that GetDocumentsFolder gives. The environment and the
 * override outlive a single test, so the fixture saves the variables beforehand, then restores
 * them and clears the override.
 */
#include "platform/os/SpecialFolders.h"
#include "platform/os/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Restores the variables the lookup reads, whatever a test does to them.
class DocumentsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        Save("XDG_DOCUMENTS_DIR", m_xdg);
        Save("HOME", m_home);
    }
    void TearDown() override {
        Restore("XDG_DOCUMENTS_DIR", m_xdg);
        Restore("HOME", m_home);
        amv::os::SetDocumentsFolderOverride(nullptr);
    }

    // A null value unsets the variable, which is a different case from an empty one.
    static void Set(const char* name, const char* value) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    static std::string Lookup() {
        // A value no lookup here should return, so a path left untouched shows up in the
        // comparison.
        std::string path = "stale";
        amv::os::GetDocumentsFolder(path);
        return path;
    }

private:
    // Copies the text, since later setenv calls may invalidate the pointer from getenv. An unset
    // variable leaves the slot empty, and Restore then unsets it again.
    static void Save(const char* name, std::optional<std::string>& slot) {
        const char* value = std::getenv(name);
        if (value != nullptr) {
            slot = value;
        }
    }
    static void Restore(const char* name, const std::optional<std::string>& slot) {
        Set(name, slot ? slot->c_str() : nullptr);
    }

    std::optional<std::string> m_xdg;
    std::optional<std::string> m_home;
};

} // namespace

TEST_F(DocumentsFolder, XdgFolderFirstThenHomeWithoutTrailingSeparators) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // Trailing separators go, but the root itself stays: "/" remains "/", and a home of "/" gives
    // "/Documents", not "//Documents".
    const Case cases[] = {
        {"/data/docs", "/home/keeper", "/data/docs"},
        {"/data/docs/", "/home/keeper", "/data/docs"},
        {"/data/docs///", nullptr, "/data/docs"},
        {"", "/home/keeper", "/home/keeper/Documents"},
        {nullptr, "/home/keeper", "/home/keeper/Documents"},
        {nullptr, "/home/keeper/", "/home/keeper/Documents"},
        {nullptr, "/", "/Documents"},
        {"/", "/home/keeper", "/"},
        // Relative values name no folder of the user's: below wherever the game was started.
        {"Documents", "/home/keeper", "/home/keeper/Documents"},
        {"$HOME/Papers", "/home/keeper", "/home/keeper/Documents"},
    };
    for (const Case& c : cases) {
        Set("XDG_DOCUMENTS_DIR", c.xdg);
        Set("HOME", c.home);
        std::string path;
        EXPECT_TRUE(amv::os::GetDocumentsFolder(path));
        EXPECT_EQ(path, c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");
    }
}

TEST_F(DocumentsFolder, WithoutHomeTheAccountsHomeFolderIsUsed) {
    Set("XDG_DOCUMENTS_DIR", nullptr);
    std::string home;
    const bool known = amv::os::GetPasswdHome(home);
    // Trimmed as the lookup trims, stopping at one character so that "/" survives.
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    // An empty $HOME, and a relative one, which names no folder of the user's.
    for (const char* value : {"", "keeper"}) {
        Set("HOME", value);
        // Without a home folder for the account nothing is left to try, so the lookup must fail
        // and empty the path.
        if (!known) {
            std::string path = "stale";
            EXPECT_FALSE(amv::os::GetDocumentsFolder(path)) << value;
            EXPECT_EQ(path, "") << value;
            continue;
        }
        EXPECT_EQ(Lookup(), (home == "/" ? "" : home) + "/Documents") << value;
    }
}

TEST_F(DocumentsFolder, OverrideWinsAndAnEmptyOneCannotTell) {
    Set("XDG_DOCUMENTS_DIR", "/data/docs");
    amv::os::SetDocumentsFolderOverride("/tmp/ambervale/docs/");
    EXPECT_EQ(Lookup(), "/tmp/ambervale/docs");

    // Empty is not the same as null: it makes the lookup fail without falling back to the variable
    // still set above, while null removes the override.
    amv::os::SetDocumentsFolderOverride("");
    std::string path = "stale";
    EXPECT_FALSE(amv::os::GetDocumentsFolder(path));
    EXPECT_EQ(path, "");

    amv::os::SetDocumentsFolderOverride(nullptr);
    EXPECT_EQ(Lookup(), "/data/docs");
}
