/*
 * Checks which folder GetPrivateRuntimeFolder hands out: the one XDG_RUNTIME_DIR names when it is
 * private to this user, otherwise one named after the effective user id under TMPDIR, made on
 * demand. The fixture points TMPDIR at a fresh temporary folder and starts with XDG_RUNTIME_DIR
 * unset. A test first arranges the state of either place, then calls, then compares the returned
 * path or the text of GetRuntimeFolderError, which is empty again after a success. Cases with a
 * folder of another user depend on chown being allowed and are left out where it is not.
 */
#include "platform/os/RuntimeFolder.h"
#include "platform/os/CopyDataChannel.h"
#include "platform/os/SingleInstance.h"

#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

// Every test gets its own temporary folder, so the fallback folder is never the real one.
class RuntimeFolderTest : public ::testing::Test {
protected:
    // Builds the expected path without the code under test: for effective uid 1000 it is
    // ambervale-1000 inside m_tmp. Nothing is created here, so a test can first put a link, a file
    // or a folder at this path.
    std::string Fallback() const {
        return m_tmp / ("ambervale-" + std::to_string(static_cast<unsigned long>(geteuid())));
    }
    // A folder that another user made (or was given), as an attacker would leave it.
    bool MakeForeignFolder(const std::string& path, mode_t mode) const {
        // The umask cuts down the mode given to mkdir, so chmod sets the exact bits. chown comes
        // last, because an ordinary user could no longer chmod a folder that belongs to someone
        // else.
        return mkdir(path.c_str(), mode) == 0 && chmod(path.c_str(), mode) == 0 &&
               chown(path.c_str(), kOtherUser, kOtherUser) == 0;
    }

    // Must stay above m_tmpdir, whose initializer reads this path: members are built in the order
    // of declaration and destroyed in reverse.
    const TempFolder m_tmp;
    const ScopedEnvironment m_tmpdir{"TMPDIR", m_tmp.Path().c_str()};
    // Not const, since the tests change the value through Set; null stands for an unset variable.
    ScopedEnvironment m_runtime{"XDG_RUNTIME_DIR", nullptr};
};

} // namespace

TEST_F(RuntimeFolderTest, APrivateSessionFolderIsUsedAsItIs) {
    const TempFolder session; // mkdtemp: ours, 0700
    // The added slash has to be dropped again: the result is compared with the path that lacks it.
    const std::string withSlash = session.Path() + "/";
    m_runtime.Set(withSlash.c_str());
    std::string folder;
    ASSERT_TRUE(amv::os::GetPrivateRuntimeFolder(folder));
    EXPECT_EQ(folder, session.Path());
    EXPECT_STREQ(amv::os::GetRuntimeFolderError(), "");
}

TEST_F(RuntimeFolderTest, AnUnfitSessionFolderGivesWayToAPrivateFolderOfOurOwn) {
    const TempFolder open;
    // 0755 lets others list and enter the folder, which makes it unfit although its owner is
    // right.
    ASSERT_EQ(chmod(open.Path().c_str(), 0755), 0);
    const TempFolder foreign;
    // Without the right to chown, the last case below becomes null and repeats the unset one, so
    // the other cases still run.
    const bool haveForeign = chown(foreign.Path().c_str(), kOtherUser, kOtherUser) == 0;
    // The first round makes the fallback folder and the later ones find it in place, so the loop
    // also shows that a folder made earlier is taken again.
    for (const char* runtime :
         {static_cast<const char*>(nullptr), "", "relative/dir", "/nonexistent/amv-runtime",
          open.Path().c_str(), haveForeign ? foreign.Path().c_str() : nullptr}) {
        m_runtime.Set(runtime);
        std::string folder;
        ASSERT_TRUE(amv::os::GetPrivateRuntimeFolder(folder)) << amv::os::GetRuntimeFolderError();
        EXPECT_EQ(folder, Fallback()) << (runtime != nullptr ? runtime : "(unset)");
    }
    // lstat does not follow links, so S_ISDIR holds only for a real folder at that path.
    struct stat info {};
    ASSERT_EQ(lstat(Fallback().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
}

TEST_F(RuntimeFolderTest, TheFolderIsMadePrivateWhateverTheUmask) {
    // Under this umask a mkdir with 0700 leaves 0500, without the owner's write bit. The 0700
    // expected below needs the mode to be set after creation.
    const mode_t previous = umask(0277);
    std::string folder;
    const bool made = amv::os::GetPrivateRuntimeFolder(folder);
    // Put back before the first assertion: ASSERT_TRUE returns from the test, and the umask
    // belongs to the whole process.
    umask(previous);
    ASSERT_TRUE(made) << amv::os::GetRuntimeFolderError();
    struct stat info {};
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RuntimeFolderTest, AFolderAnotherUserMadeFirstIsRefusedWithAReason) {
    if (!MakeForeignFolder(Fallback(), 0777)) {
        GTEST_SKIP() << "cannot give a folder to another user here (needs root)";
    }
    std::string folder;
    EXPECT_FALSE(amv::os::GetPrivateRuntimeFolder(folder));
    EXPECT_TRUE(folder.empty());
    const std::string reason = amv::os::GetRuntimeFolderError();
    EXPECT_NE(reason.find(Fallback()), std::string::npos) << reason;
    EXPECT_NE(reason.find("belongs to another user (uid 65534)"), std::string::npos) << reason;
    // The player cannot remove another user's folder.
    EXPECT_NE(reason.find("its owner or an administrator can remove it"), std::string::npos)
        << reason;

    // Neither the lock nor the console socket goes where that user could take its name.
    EXPECT_EQ(amv::os::AcquireInstanceLock("Global\\Ambervale"), nullptr);
    EXPECT_FALSE(amv::os::OpenCopyDataChannel("Ambervale"));
    EXPECT_NE(std::string(amv::os::GetRuntimeFolderError()).find("another user"),
              std::string::npos);
    struct stat info {};
    // lstat has to fail here: it would find a socket, a file or even a dangling link by that name.
    EXPECT_NE(lstat((Fallback() + "/Ambervale.console").c_str(), &info), 0);
}

TEST_F(RuntimeFolderTest, ALinkOrAnOpenFolderOfOurOwnIsRefused) {
    const TempFolder target;
    // The link leads to a private folder of this user, so the refusal is about the link itself and
    // not about its target.
    ASSERT_EQ(symlink(target.Path().c_str(), Fallback().c_str()), 0);
    std::string folder;
    EXPECT_FALSE(amv::os::GetPrivateRuntimeFolder(folder));
    EXPECT_NE(std::string(amv::os::GetRuntimeFolderError()).find("is not a folder"),
              std::string::npos);

    // unlink takes away the link and leaves its target, which frees the name for a real folder.
    ASSERT_EQ(unlink(Fallback().c_str()), 0);
    ASSERT_EQ(mkdir(Fallback().c_str(), 0700), 0);
    // 0733 lets others create and enter but not list; chmod is needed because the umask could have
    // trimmed these bits in mkdir.
    ASSERT_EQ(chmod(Fallback().c_str(), 0733), 0);
    EXPECT_FALSE(amv::os::GetPrivateRuntimeFolder(folder));
    EXPECT_NE(std::string(amv::os::GetRuntimeFolderError()).find("has mode 733 instead of 0700"),
              std::string::npos)
        << amv::os::GetRuntimeFolderError();

    // Put right, it is taken again and the reason is gone.
    ASSERT_EQ(chmod(Fallback().c_str(), 0700), 0);
    EXPECT_TRUE(amv::os::GetPrivateRuntimeFolder(folder));
    EXPECT_STREQ(amv::os::GetRuntimeFolderError(), "");
}

// The box tells the player what helps: another place for a folder that cannot be made, removal
// for one in the way.
TEST_F(RuntimeFolderTest, TheAdviceFitsWhyTheFolderIsRefused) {
    // arrange brings about the state to be refused and returns whether that worked; saysRemove
    // tells whether the text must contain "remove it" or must not.
    struct Case {
        const char* what;
        std::function<bool(const std::string& fallback)> arrange;
        const char* reason;
        const char* advice;
        bool saysRemove;
    };
    // Never created, so making a folder beneath it fails with "No such file or directory".
    const std::string missingTmp = m_tmp / "missing";
    const Case cases[] = {
        {"no place to make it",
         [&](const std::string&) { return setenv("TMPDIR", missingTmp.c_str(), 1) == 0; },
         "cannot be created (No such file or directory)", "set TMPDIR to a folder you may write to",
         false},
        {"a file in the way",
         [](const std::string& fallback) { return std::ofstream(fallback).good(); },
         "is not a folder", "remove it, or set XDG_RUNTIME_DIR", true},
        {"open to others",
         [](const std::string& fallback) {
             return mkdir(fallback.c_str(), 0700) == 0 && chmod(fallback.c_str(), 0755) == 0;
         },
         "has mode 755 instead of 0700", "remove it, or set XDG_RUNTIME_DIR", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built from m_tmp and not from TMPDIR, so the path stays the same even after the first
        // case has redirected the variable.
        const std::string fallback = Fallback();
        std::error_code ignored;
        std::filesystem::remove_all(fallback, ignored);
        // Undoes the redirection of the first case; otherwise the later ones would fail for the
        // missing parent instead of for what they put in the way.
        ASSERT_EQ(setenv("TMPDIR", m_tmp.Path().c_str(), 1), 0);
        ASSERT_TRUE(c.arrange(fallback));
        std::string folder;
        EXPECT_FALSE(amv::os::GetPrivateRuntimeFolder(folder));
        const std::string text = amv::os::GetRuntimeFolderError();
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find(c.advice), std::string::npos) << text;
        // Compared both ways: the advice to remove something must also be absent when there is
        // nothing to remove.
        EXPECT_EQ(text.find("remove it") != std::string::npos, c.saysRemove) << text;
    }
}
