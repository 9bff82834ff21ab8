/*
 * Tests a lock that one holder at a time can have for a name. GetInstanceLockPath turns the name
 * into a file path in the runtime folder, AcquireInstanceLock returns a handle or null, and
 * ReleaseInstanceLock gives the handle back. The tests compete for a name within one process, from
 * a forked child and after a holder was killed. A test process that goes on after taking a lock
 * has to release it, by hand or through LockReleaser.
 */
#include "platform/os/SingleInstance.h"

#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every test gets a runtime folder of its own, so that locks never meet a running game's.
class SingleInstanceTest : public ::testing::Test {
protected:
    // Must come before m_runtime, which reads this path while it is being built.
    const TempFolder m_folder;
    const ScopedEnvironment m_runtime{"XDG_RUNTIME_DIR", m_folder.Path().c_str()};
};

// Lets a unique_ptr release the lock at the end of the scope, also when a failed ASSERT leaves the
// test early.
struct LockReleaser {
    void operator()(amv::os::InstanceLock* lock) const { amv::os::ReleaseInstanceLock(lock); }
};

// What a forked copy of the game learns when it tries the lock: 0 refused, 1 taken.
int TryInChild(const char* name) {
    // The child leaves through _exit, so it runs none of the test program's exit handlers. A lock
    // it took is not released by hand and ends with the process. A failed fork or wait gives -1,
    // which matches neither answer.
    const pid_t child = fork();
    if (child == 0) {
        amv::os::InstanceLock* lock = amv::os::AcquireInstanceLock(name);
        _exit(lock != nullptr ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace

TEST_F(SingleInstanceTest, PathsEscapeTheNameIntoOneFileOfTheRuntimeFolder) {
    // An escaped byte becomes an underscore and two hex digits: the backslash is 5C, so
    // Global\Ambervale gives Global_5CAmbervale. The underscore itself becomes _5F, so a literal
    // one cannot pass for an escape. A dot is escaped only at the start of the name: ".." gives
    // "_2E." while "a/../b" keeps both dots.
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"Global\\Ambervale", "ambervale-Global_5CAmbervale.lock"},
        {"a/../b", "ambervale-a_2F.._2Fb.lock"},
        {"..", "ambervale-_2E..lock"},
        {"x_y z", "ambervale-x_5Fy_20z.lock"},
        {"", "ambervale-.lock"},
        {"\xC3\xA9", "ambervale-_C3_A9.lock"},
    };
    for (const auto& c : cases) {
        std::string path;
        ASSERT_TRUE(amv::os::GetInstanceLockPath(c.name, path)) << c.name;
        EXPECT_EQ(path, m_folder / c.file) << c.name;
    }
    std::string path;
    EXPECT_FALSE(amv::os::GetInstanceLockPath(nullptr, path));
}

TEST_F(SingleInstanceTest, LongNamesStayOneValidFileNameAndStayDistinct) {
    // Escaped in full, 400 backslashes would take 1200 characters, far more than the 255 a file
    // name may have. The second name differs only in its last character, so simply cutting off the
    // end would give both the same file.
    const std::string a(400, '\\');
    const std::string b = a + "x";
    std::string pathA;
    std::string pathB;
    ASSERT_TRUE(amv::os::GetInstanceLockPath(a.c_str(), pathA));
    ASSERT_TRUE(amv::os::GetInstanceLockPath(b.c_str(), pathB));
    EXPECT_NE(pathA, pathB);
    // The extra 1 skips the slash between folder and file name.
    const std::string fileA = pathA.substr(m_folder.Path().size() + 1);
    EXPECT_LE(fileA.size(), 255u);
    EXPECT_EQ(fileA.find('/'), std::string::npos);

    // Taking the lock shows that the file system accepts the shortened name as well.
    std::unique_ptr<amv::os::InstanceLock, LockReleaser> lock(
        amv::os::AcquireInstanceLock(b.c_str()));
    EXPECT_NE(lock, nullptr);
}

TEST_F(SingleInstanceTest, WithoutAnAbsoluteRuntimeFolderTheLockGoesToAPrivateFolder) {
    const TempFolder tmp;
    const ScopedEnvironment tmpdir("TMPDIR", tmp.Path().c_str());
    const std::string expected =
        tmp / ("ambervale-" + std::to_string(static_cast<unsigned long>(geteuid())) +
               "/ambervale-game.lock");
    // The variable is changed directly, since m_runtime is const in this fixture. All three values
    // have to lead to the same folder under TMPDIR.
    for (const char* runtime : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        if (runtime == nullptr) {
            unsetenv("XDG_RUNTIME_DIR");
        } else {
            setenv("XDG_RUNTIME_DIR", runtime, 1);
        }
        std::string path;
        ASSERT_TRUE(amv::os::GetInstanceLockPath("game", path));
        EXPECT_EQ(path, expected);
    }
}

TEST_F(SingleInstanceTest, OneHolderAtATimeAndTheFileIsPrivate) {
    amv::os::InstanceLock* first = amv::os::AcquireInstanceLock("Global\\Ambervale");
    ASSERT_NE(first, nullptr);

    std::string path;
    ASSERT_TRUE(amv::os::GetInstanceLockPath("Global\\Ambervale", path));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second lock of the same process is another holder too, as a second open of the
    // named mutex was.
    EXPECT_EQ(amv::os::AcquireInstanceLock("Global\\Ambervale"), nullptr);
    std::unique_ptr<amv::os::InstanceLock, LockReleaser> other(
        amv::os::AcquireInstanceLock("Global\\Other"));
    EXPECT_NE(other, nullptr);

    // Released by hand, because the next attempt on the same name has to come after this and
    // before the end of the test.
    amv::os::ReleaseInstanceLock(first);
    std::unique_ptr<amv::os::InstanceLock, LockReleaser> again(
        amv::os::AcquireInstanceLock("Global\\Ambervale"));
    EXPECT_NE(again, nullptr);
    // Releasing null has to be harmless, since a refused lock is null.
    amv::os::ReleaseInstanceLock(nullptr);
}

TEST_F(SingleInstanceTest, ASecondProcessIsRefusedWhileTheFirstHoldsTheLock) {
    amv::os::InstanceLock* lock = amv::os::AcquireInstanceLock("Global\\Ambervale");
    ASSERT_NE(lock, nullptr);
    // The child starts with copies of the parent's open descriptors, and its own attempt still has
    // to be refused.
    EXPECT_EQ(TryInChild("Global\\Ambervale"), 0);
    amv::os::ReleaseInstanceLock(lock);
    EXPECT_EQ(TryInChild("Global\\Ambervale"), 1);
}

TEST_F(SingleInstanceTest, AHolderThatDiesLeavesNoStaleLock) {
    // The pipe puts the two processes in order: the parent reads the answer only after the child
    // has tried the lock, so the parent's own attempt cannot come first.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        amv::os::InstanceLock* lock = amv::os::AcquireInstanceLock("Global\\Ambervale");
        const char answer = lock != nullptr ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1) {
            _exit(2);
        }
        // Held until killed: the kernel alone can give the lock back.
        for (;;) {
            pause();
        }
    }
    // With its own write end closed, the parent's read returns 0 if the child ends without an
    // answer, instead of waiting forever.
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(amv::os::AcquireInstanceLock("Global\\Ambervale"), nullptr);

    // SIGKILL cannot be caught, so the child gets no chance to release anything itself.
    kill(child, SIGKILL);
    int status = 0;
    // Once the child has been collected it has surely ended, so the attempt below does not race
    // with its exit.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::unique_ptr<amv::os::InstanceLock, LockReleaser> lock(
        amv::os::AcquireInstanceLock("Global\\Ambervale"));
    EXPECT_NE(lock, nullptr);
}

TEST_F(SingleInstanceTest, EveryFailureRefusesTheLock) {
    // A link planted where the lock file goes is never followed.
    std::string path;
    ASSERT_TRUE(amv::os::GetInstanceLockPath("planted", path));
    // Never created by the test: were the link followed when the lock file is made, this file
    // would appear, and the stat below would succeed.
    const std::string target = m_folder / "target";
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    EXPECT_EQ(amv::os::AcquireInstanceLock("planted"), nullptr);
    struct stat info {};
    EXPECT_NE(stat(target.c_str(), &info), 0);

    // Neither is a folder in its place.
    ASSERT_TRUE(amv::os::GetInstanceLockPath("folder", path));
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(amv::os::AcquireInstanceLock("folder"), nullptr);

    EXPECT_EQ(amv::os::AcquireInstanceLock(nullptr), nullptr);
    // Nor a run without any private folder to put it in.
    const ScopedEnvironment tmpdir("TMPDIR", "/nonexistent/amv-tmp");
    // TMPDIR already names a missing folder, so this takes away the last place for the lock.
    setenv("XDG_RUNTIME_DIR", "/nonexistent/amv-runtime", 1);
    EXPECT_EQ(amv::os::AcquireInstanceLock("game"), nullptr);
}

// Needs no lock and no runtime folder, hence a plain TEST without the fixture.
TEST(SingleInstance, TheOtherInstancesWindowIsNeverSearchedFor) {
    EXPECT_FALSE(amv::os::FindRunningInstanceWindow("Ambervale"));
}
