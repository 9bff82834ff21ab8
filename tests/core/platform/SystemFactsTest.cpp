/*
 * Checks the user name, the host name and the version text, with overrides in place of what the
 * system would report. The user name comes back in a buffer that the next call overwrites, so the
 * tests copy or compare it at once, except where that reuse is the point.
 */
#include "core/platform/SystemFacts.h"

#include "platform/os/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace {

class SystemFacts : public ::testing::Test {
protected:
    // Null removes an override; clearing all three keeps one test's names out of the next, even
    // after a failure.
    void TearDown() override {
        amv::os::SetLoginNameOverride(nullptr);
        amv::os::SetHostNameOverride(nullptr);
        amv::os::SetKernelReleaseOverride(nullptr);
    }
};

} // namespace

TEST_F(SystemFacts, NamesAreCutToFortyNineBytesWithoutSplittingACharacter) {
    const std::string letters49(49, 'k');
    // Two-byte characters: the 25th would straddle the cut, so 24 of them (48 bytes) remain.
    std::string accented;
    for (int i = 0; i < 30; ++i) {
        accented += "\xC3\xA9";
    }
    struct Case {
        std::string name;
        std::string expected;
    };
    // The cut backs up to the start of a character: 48 letters and a two-byte character make 50
    // bytes, so the whole character goes and 48 bytes remain.
    const Case cases[] = {
        {"keeper", "keeper"},
        {letters49, letters49},
        {letters49 + "x", letters49},
        {std::string(300, 'z'), std::string(49, 'z')},
        {accented, accented.substr(0, 48)},
        {std::string(48, 'a') + "\xC3\xA9", std::string(48, 'a')},
        {"", ""},
    };
    for (const Case& c : cases) {
        amv::os::SetLoginNameOverride(c.name.c_str());
        amv::os::SetHostNameOverride(c.name.c_str());
        EXPECT_EQ(std::string(GetUserName()), c.expected) << c.name;
        EXPECT_EQ(std::string(GetComputerName()), c.expected) << c.name;
    }
}

TEST_F(SystemFacts, EachCallOverwritesTheSameBuffer) {
    amv::os::SetLoginNameOverride("first");
    const char* first = GetUserName();
    amv::os::SetLoginNameOverride("second");
    const char* second = GetUserName();
    // Pointers are compared here, not texts: a caller who needs the first name after a second call
    // must copy it.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "second");
}

TEST_F(SystemFacts, RealNamesAreAnswered) {
    EXPECT_GT(std::strlen(GetComputerName()), 0u);
    // The length stays below the capacity because the terminator needs a place as well.
    EXPECT_LT(std::strlen(GetUserName()), kSystemNameCapacity);
}

TEST_F(SystemFacts, VersionTextFromTheKernelReleaseAndKeptWhenUnreadable) {
    amv::os::SetKernelReleaseOverride("6.1.0-18-amd64");
    EXPECT_STREQ(GetOSVersionText(), "Win: 6.1 - 0");
    amv::os::SetKernelReleaseOverride("5.15.133.1-microsoft-standard-WSL2");
    EXPECT_STREQ(GetOSVersionText(), "Win: 5.15 - 133");
    amv::os::SetKernelReleaseOverride("6.8");
    EXPECT_STREQ(GetOSVersionText(), "Win: 6.8 - 0");

    // The order matters: 6.8 was the last release that could be read, so it is what the next two
    // must leave in place.
    amv::os::SetKernelReleaseOverride("");
    EXPECT_STREQ(GetOSVersionText(), "Win: 6.8 - 0");
    amv::os::SetKernelReleaseOverride("unknown");
    EXPECT_STREQ(GetOSVersionText(), "Win: 6.8 - 0");

    amv::os::SetKernelReleaseOverride(nullptr);
    // The running kernel's release is used again, so only the shape of the text can be checked.
    EXPECT_TRUE(std::regex_match(GetOSVersionText(), std::regex("Win: [0-9]+\\.[0-9]+ - [0-9]+")))
        << GetOSVersionText();
}
