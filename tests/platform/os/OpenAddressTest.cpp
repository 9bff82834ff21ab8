/*
 * Checks which strings OpenAddress passes on to an installed opener, with Record noting them in
 * g_opened instead of opening anything.
 */
#include "platform/os/OpenAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_opened;

bool Record(const char* address) {
    g_opened.emplace_back(address);
    return true;
}

TEST(OpenAddress, HandsOnlyRealAddressesToTheHandler) {
    g_opened.clear();
    amv::os::SetAddressOpener(&Record);
    EXPECT_FALSE(amv::os::OpenAddress(nullptr));
    EXPECT_FALSE(amv::os::OpenAddress(""));
    EXPECT_FALSE(amv::os::OpenAddress("--help"));
    // Blanks and the semicolon reach the opener unchanged, as the comparison with g_opened shows.
    EXPECT_TRUE(amv::os::OpenAddress("https://example.org/a b;rm -rf /"));
    amv::os::SetAddressOpener(nullptr);
    EXPECT_EQ(g_opened, std::vector<std::string>{"https://example.org/a b;rm -rf /"});
}

} // namespace
