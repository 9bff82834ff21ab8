/*
 * Exercises SharedMemory on real POSIX shared memory: Create makes a named block or maps the
 * existing one, Open maps only an existing one, and Close drops the view and, given true, the name
 * too. A block lasts until its name is removed and the last mapping is gone, even past the end of
 * the process, so the tests end by closing with true or by calling shm_unlink.
 */
#include "platform/os/SharedMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// For process 4711 and "shared" this gives /amv-test-4711-shared, so test programs running side by
// side do not share blocks. The leading slash must remain the only one, as the name is refused
// otherwise.
std::string UniqueName(const char* what) {
    return "/amv-test-" + std::to_string(getpid()) + "-" + what;
}

TEST(SharedMemory, WritesAreSeenThroughASecondMappingAndOnlyThisUserMayOpenIt) {
    const std::string name = UniqueName("shared");
    amv::os::SharedMemory writer;
    ASSERT_TRUE(writer.Create(name.c_str(), 4096));
    auto* values = static_cast<int32_t*>(writer.GetData());
    // 4096 bytes hold 1024 values of four bytes, so index 1023, written below, is the last one in
    // the block.
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(values[i], 0) << "not zero at creation";
    }
    values[0] = 17;
    values[1023] = -5;

    amv::os::SharedMemory reader;
    ASSERT_TRUE(reader.Open(name.c_str(), 4096));
    const auto* seen = static_cast<const int32_t*>(reader.GetData());
    EXPECT_EQ(seen[0], 17);
    EXPECT_EQ(seen[1023], -5);
    values[5] = 99;
    EXPECT_EQ(seen[5], 99);

    struct stat info {};
    // Linux shows these blocks as files under /dev/shm; the name brings its own slash.
    ASSERT_EQ(stat(("/dev/shm" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Making it again maps the same block, values kept; a bigger view than the block is not.
    amv::os::SharedMemory again;
    ASSERT_TRUE(again.Create(name.c_str(), 4096));
    EXPECT_EQ(static_cast<const int32_t*>(again.GetData())[0], 17);
    amv::os::SharedMemory tooBig;
    EXPECT_FALSE(tooBig.Open(name.c_str(), 8192));
    // False keeps the name, which the writer still has to remove below.
    again.Close(false);

    writer.Close(true);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(seen[0], 17) << "a mapping outlives the name";
    amv::os::SharedMemory late;
    EXPECT_FALSE(late.Open(name.c_str(), 4096));
    reader.Close(false);

    // A fresh block under the same name starts from zero.
    amv::os::SharedMemory fresh;
    ASSERT_TRUE(fresh.Create(name.c_str(), 4096));
    EXPECT_EQ(static_cast<const int32_t*>(fresh.GetData())[0], 0);
    fresh.Close(true);
}

TEST(SharedMemory, RefusesBadNamesAndSizes) {
    for (const char* name : {static_cast<const char*>(nullptr), "", "/", "noslash", "/a/b"}) {
        amv::os::SharedMemory memory;
        EXPECT_FALSE(memory.Create(name, 4096)) << (name != nullptr ? name : "null");
        EXPECT_FALSE(memory.Open(name, 4096));
    }
    // The slash and 255 letters make 256 characters, one too many. The first 255 of them, slash
    // included, are just accepted.
    const std::string tooLong = "/" + std::string(255, 'x');
    EXPECT_FALSE(amv::os::SharedMemory::IsValidName(tooLong.c_str()));
    EXPECT_TRUE(amv::os::SharedMemory::IsValidName(tooLong.substr(0, 255).c_str()));

    const std::string name = UniqueName("sizes");
    amv::os::SharedMemory memory;
    EXPECT_FALSE(memory.Create(name.c_str(), 0));
    // The refused size of 0 has left the object closed, so the same one can still be used here.
    ASSERT_TRUE(memory.Create(name.c_str(), 64));
    // Already open: a second Create is refused rather than leaking the first view.
    EXPECT_FALSE(memory.Create(name.c_str(), 64));
    memory.Close(true);
}

// A block that another user made first under our name: neither written into nor read from.
TEST(SharedMemory, ABlockOfAnotherUserIsNeitherCreatedOverNorOpened) {
    const std::string name = UniqueName("foreign");
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    // The size matches the views asked for below, so neither call can fail for want of room. The
    // owner changes last, while mode and size are still ours to set.
    const bool given =
        ftruncate(fd, 4096) == 0 && fchmod(fd, 0666) == 0 && fchown(fd, 65534, 65534) == 0;
    close(fd);
    if (!given) {
        shm_unlink(name.c_str());
        GTEST_SKIP() << "cannot give a block to another user here (needs root)";
    }
    amv::os::SharedMemory memory;
    EXPECT_FALSE(memory.Create(name.c_str(), 4096));
    EXPECT_FALSE(memory.Open(name.c_str(), 4096));
    shm_unlink(name.c_str());

    // Nor is one of ours that others may write.
    const int open = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(open, 0);
    ASSERT_EQ(ftruncate(open, 4096), 0);
    // Set afterwards because the umask may trim the mode passed to shm_open.
    ASSERT_EQ(fchmod(open, 0666), 0);
    close(open);
    EXPECT_FALSE(memory.Open(name.c_str(), 4096));
    shm_unlink(name.c_str());
}

} // namespace
