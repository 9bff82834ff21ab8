/*
 * Checks that OpenRegularFile and ReadRegularFile accept regular files and turn away pipes and
 * folders, and that StaysInside judges a path by where its links lead. The first test fills a
 * temporary folder with files, links and a pipe, and its table pairs a name and a link rule with
 * the errno expected.
 */
#include "platform/os/RegularFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using amv::os::FinalLink;

TEST(RegularFileTest, OnlyRegularFilesOpenAndNothingWaits) {
    TempFolder folder;
    folder.Write("file", "bytes");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directories(folder / "folder");
    std::filesystem::create_symlink(folder / "file", folder / "link");
    std::filesystem::create_symlink(folder / "pipe", folder / "pipelink");
    const struct {
        const char* name;
        FinalLink link;
        int error; // 0: opens
    } cases[] = {
        {"file", FinalLink::Refuse, 0},          {"link", FinalLink::Follow, 0},
        {"link", FinalLink::Refuse, ELOOP},      {"pipe", FinalLink::Follow, EINVAL},
        {"pipelink", FinalLink::Follow, EINVAL}, {"folder", FinalLink::Follow, EINVAL},
        {"missing", FinalLink::Follow, ENOENT},
    };
    for (const auto& c : cases) {
        // Cleared so that an error left by an earlier case cannot pass for this one's.
        errno = 0;
        // A FIFO without a writer would hold a blocking open here for good.
        const int fd = amv::os::OpenRegularFile(folder / c.name, c.link);
        if (c.error == 0) {
            ASSERT_GE(fd, 0) << c.name;
            char bytes[8] = {};
            // Eight bytes are asked for and five come back, the whole of "bytes".
            EXPECT_EQ(::read(fd, bytes, sizeof(bytes)), 5) << c.name;
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1) << c.name;
            EXPECT_EQ(errno, c.error) << c.name;
        }
    }
    std::vector<uint8_t> out;
    int error = 0;
    EXPECT_TRUE(amv::os::ReadRegularFile(folder / "file", 5, out, error));
    EXPECT_EQ(out.size(), 5u);
    // The limit itself is allowed: the five bytes pass with a limit of 5 and fail with 4, as
    // EFBIG.
    EXPECT_FALSE(amv::os::ReadRegularFile(folder / "file", 4, out, error));
    EXPECT_EQ(error, EFBIG);
    EXPECT_FALSE(amv::os::ReadRegularFile(folder / "pipe", 4, out, error));
    EXPECT_EQ(error, EINVAL);
}

TEST(RegularFileTest, StaysInsideFollowsLinksToWhereTheyLead) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "data/real");
    std::filesystem::create_directories(folder / "outside");
    std::filesystem::create_symlink(folder / "data/real", folder / "data/within");
    std::filesystem::create_symlink(folder / "outside", folder / "data/out");
    EXPECT_TRUE(amv::os::StaysInside(folder / "data/real", folder / "data"));
    EXPECT_TRUE(amv::os::StaysInside(folder / "data/within", folder / "data"));
    // The folder counts as inside itself.
    EXPECT_TRUE(amv::os::StaysInside(folder / "data", folder / "data"));
    // By name, within and out both sit in data; the first leads to data/real and passes, the
    // second leads to outside and fails.
    EXPECT_FALSE(amv::os::StaysInside(folder / "data/out", folder / "data"));
    // A path that does not exist is answered with false, although its name lies below the folder.
    EXPECT_FALSE(amv::os::StaysInside(folder / "data/missing", folder / "data"));
    // A name that merely starts like the folder is not inside it.
    std::filesystem::create_directories(folder / "database");
    EXPECT_FALSE(amv::os::StaysInside(folder / "database", folder / "data"));
}
