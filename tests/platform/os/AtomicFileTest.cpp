/*
 * Checks file replacement through a temporary file: the target keeps its old contents until a
 * commit succeeds. WriteFileAtomically does it in one call, while AtomicFileWriter splits it into
 * Open, Write and Commit, which lets the tests fail or interfere between the steps. The tests work
 * in a TempFolder, and several count its entries to show that no temporary stays behind. Two tests
 * change process-wide settings, a file-size limit with its signal and the umask, and put them
 * back.
 */
#include "platform/os/AtomicFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using amv::os::AtomicFileWriter;
using amv::os::IsAtomicTemporaryOf;
using amv::os::WriteFileAtomically;

namespace {

// Hidden names are counted too, so a leftover temporary starting with a dot is noticed.
size_t EntriesIn(const TempFolder& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        ++count;
    }
    return count;
}

} // namespace

TEST(AtomicFileTest, ReplacesContentsAndLeavesNoTemporary) {
    TempFolder folder;
    folder.Write("save.xml", "old");
    ASSERT_TRUE(WriteFileAtomically(folder / "save.xml", "new contents", 12));
    EXPECT_EQ(folder.Read("save.xml"), "new contents");
    EXPECT_EQ(EntriesIn(folder), 1u);
}

TEST(AtomicFileTest, AnUncommittedOrFailedWriteKeepsTheOldFile) {
    TempFolder folder;
    folder.Write("save.xml", "old");
    {
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.Open(folder / "save.xml"));
        ASSERT_TRUE(writer.Write("half", 4));
        // Dropped without Commit, as when a later write of the same save fails.
    }
    EXPECT_EQ(folder.Read("save.xml"), "old");
    EXPECT_EQ(EntriesIn(folder), 1u);

    // A write cut short (the file-size limit here, a full disk for a player) fails the whole
    // replacement.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write fails with an error instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit capped = old;
    // Just the soft limit is lowered, so it can be raised again without privileges. Eight bytes is
    // less than the 21 written below.
    capped.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(folder / "save.xml"));
    EXPECT_FALSE(writer.Write("more than eight bytes", 21));
    // Commit has to refuse after a failed Write even when the caller still asks for it; otherwise
    // a truncated file would replace the save.
    EXPECT_FALSE(writer.Commit());
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(folder.Read("save.xml"), "old");
    EXPECT_EQ(EntriesIn(folder), 1u);
}

TEST(AtomicFileTest, NeverWritesThroughALinkPlantedBesideTheTarget) {
    TempFolder folder;
    folder.Write("victim", "precious");
    // The old fixed temporary names: a link under any of them must not be followed.
    std::filesystem::create_symlink(folder / "victim", folder / "out.pkg.tmp");
    std::filesystem::create_symlink(folder / "victim", folder / ".out.pkg.tmp");
    ASSERT_TRUE(WriteFileAtomically(folder / "out.pkg", "package", 7));
    EXPECT_EQ(folder.Read("victim"), "precious");
    EXPECT_EQ(folder.Read("out.pkg"), "package");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "out.pkg"));
}

TEST(AtomicFileTest, GivesTheRequestedModeLessTheUmask) {
    TempFolder folder;
    // Bits in the umask are removed from the requested mode: 0666 without 022 is 0644, while 0600
    // has none of those bits and stays.
    const mode_t old = ::umask(022);
    ASSERT_TRUE(WriteFileAtomically(folder / "private", "x", 1, 0600));
    ASSERT_TRUE(WriteFileAtomically(folder / "shared", "x", 1, 0666));
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat((folder / "private").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder / "shared").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(AtomicFileTest, RecognisesItsOwnLeftovers) {
    AtomicFileWriter writer;
    TempFolder folder;
    ASSERT_TRUE(writer.Open(folder / "keys"));
    const std::string name = std::filesystem::path(writer.TemporaryPath()).filename().string();
    EXPECT_TRUE(IsAtomicTemporaryOf(folder / "keys", name));
    // Near misses: a longer target name, the target itself, and the prefix with nothing after its
    // dash.
    EXPECT_FALSE(IsAtomicTemporaryOf(folder / "keys2", name));
    EXPECT_FALSE(IsAtomicTemporaryOf(folder / "keys", "keys"));
    EXPECT_FALSE(IsAtomicTemporaryOf(folder / "keys", ".keys.tmp-"));
}

TEST(AtomicFileTest, RefusesAFolderNameOrAMissingFolder) {
    TempFolder folder;
    AtomicFileWriter writer;
    EXPECT_FALSE(writer.Open(folder.Path() + "/"));
    EXPECT_FALSE(writer.Open(folder / "missing/file"));
    EXPECT_FALSE(writer.Commit());
}

TEST(AtomicFileTest, AReadOnlyTargetIsNeverReplaced) {
    TempFolder folder;
    folder.Write("kept", "player's");
    ASSERT_EQ(::chmod((folder / "kept").c_str(), 0444), 0);
    // Cleared so that the EACCES below must come from this call. Renaming over a file needs write
    // permission on the folder, not on the file, so mode 0444 would not stop the replacement by
    // itself.
    errno = 0;
    EXPECT_FALSE(WriteFileAtomically(folder / "kept", "new", 3));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(folder.Read("kept"), "player's");
    EXPECT_FALSE(amv::os::MoveFileOver(folder / "kept", folder / "kept"));
    // Made read-only while the new contents were being written: the commit still refuses.
    folder.Write("late", "old");
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(folder / "late"));
    ASSERT_TRUE(writer.Write("new", 3));
    ASSERT_EQ(::chmod((folder / "late").c_str(), 0400), 0);
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(folder.Read("late"), "old");
    // The two targets and nothing else: the refused commit has removed its temporary although the
    // writer still exists.
    EXPECT_EQ(EntriesIn(folder), 2u);
    // An ordinary file, and a missing one, are written as ever.
    ASSERT_EQ(::chmod((folder / "late").c_str(), 0600), 0);
    EXPECT_TRUE(WriteFileAtomically(folder / "late", "new", 3));
    EXPECT_TRUE(WriteFileAtomically(folder / "fresh", "new", 3));
    EXPECT_EQ(folder.Read("late"), "new");
}
