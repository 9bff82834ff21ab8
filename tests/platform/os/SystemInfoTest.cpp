/*
 * Checks the kernel release parser on fixed strings, then the answers of the real system, the
 * overrides that replace them, and the processor count under a narrowed affinity. An override
 * stays in force until it is set to null, so a test that sets one has to clear it for the tests
 * that follow.
 */
#include "platform/os/SystemInfo.h"

#include "ScopedAffinity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

TEST(OsSystemInfo, ParseKernelReleaseTakesTheLeadingNumbers) {
    struct Case {
        const char* release;
        bool ok;
        unsigned long major, minor, patch;
    };
    // Parsing stops at the first part that is not a number: 6.x.3 gives 6, 0, 0 and the 3 is not
    // reached. A fourth number is ignored. Without a leading digit, or with a first number too big
    // for unsigned long, the call fails and all three results are 0.
    const Case cases[] = {
        {"6.1.0-18-amd64", true, 6, 1, 0},
        {"5.15.133.1-microsoft-standard-WSL2", true, 5, 15, 133},
        {"4.19.0", true, 4, 19, 0},
        {"6.8", true, 6, 8, 0},
        {"6.8-rc1", true, 6, 8, 0},
        {"6", true, 6, 0, 0},
        {"10.0.22631", true, 10, 0, 22631},
        {"6.x.3", true, 6, 0, 0},
        {"", false, 0, 0, 0},
        {"linux-6.1", false, 0, 0, 0},
        {"-6.1.0", false, 0, 0, 0},
        {"99999999999999999999999.1.0", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // 7 is in none of the expected results, so an output that the parser left untouched shows
        // up, also when it fails.
        unsigned long major = 7, minor = 7, patch = 7;
        EXPECT_EQ(amv::os::ParseKernelRelease(c.release, major, minor, patch), c.ok) << c.release;
        EXPECT_EQ(major, c.major) << c.release;
        EXPECT_EQ(minor, c.minor) << c.release;
        EXPECT_EQ(patch, c.patch) << c.release;
    }
    unsigned long major = 0, minor = 0, patch = 0;
    EXPECT_FALSE(amv::os::ParseKernelRelease(nullptr, major, minor, patch));
}

TEST(OsSystemInfo, RealSystemAnswersAndOverridesReplaceIt) {
    std::string release;
    ASSERT_TRUE(amv::os::GetKernelRelease(release));
    unsigned long major = 0, minor = 0, patch = 0;
    EXPECT_TRUE(amv::os::ParseKernelRelease(release.c_str(), major, minor, patch)) << release;

    std::string host;
    EXPECT_TRUE(amv::os::GetHostName(host));
    EXPECT_FALSE(host.empty());

    amv::os::SetHostNameOverride("stand-in");
    amv::os::SetKernelReleaseOverride("");
    EXPECT_TRUE(amv::os::GetHostName(host));
    EXPECT_EQ(host, "stand-in");
    // An empty override stands for a system that cannot tell.
    EXPECT_FALSE(amv::os::GetKernelRelease(release));
    // The string still held the real release, so this shows that a failed call empties it.
    EXPECT_EQ(release, "");

    // Only null ends an override; an empty string is one itself.
    amv::os::SetHostNameOverride(nullptr);
    amv::os::SetKernelReleaseOverride(nullptr);
    EXPECT_TRUE(amv::os::GetKernelRelease(release));
    EXPECT_FALSE(release.empty());
}

// taskset and container cpusets narrow the processors a process may use; the count follows
// the set, not the machine.
TEST(OsSystemInfo, UsableProcessorsFollowTheAffinity) {
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1 in
    // the comparison below.
    EXPECT_GE(amv::os::GetUsableProcessorCount(), 1);
    EXPECT_LE(amv::os::GetUsableProcessorCount(),
              static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    for (int count : {1, 2, 3}) {
        const ScopedAffinity narrowed(count);
        if (!narrowed.IsValid()) {
            continue; // fewer processors here
        }
        EXPECT_EQ(amv::os::GetUsableProcessorCount(), count);
    }
}
