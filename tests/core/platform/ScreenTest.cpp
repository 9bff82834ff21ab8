/*
 * Checks the screen size with and without a display description, and the counter behind showing
 * and hiding the cursor.
 */
#include "core/platform/Screen.h"

#include "platform/os/Display.h"

#include <gtest/gtest.h>

TEST(Screen, HeadlessSizeUntilADisplayIsDescribed) {
    EXPECT_EQ(GetScreenWidth(), 1024);
    EXPECT_EQ(GetScreenHeight(), 768);
    amv::os::SetDisplayDescription({1920, 1080});
    EXPECT_EQ(GetScreenWidth(), 1920);
    EXPECT_EQ(GetScreenHeight(), 1080);
    // The description outlives the test, so it is put back here.
    amv::os::ResetDisplayDescription();
    EXPECT_EQ(GetScreenWidth(), 1024);
}

TEST(Screen, ShowSystemCursorCountsShowsAndHides) {
    // Every result is measured from this start, and the three shows cancel the three hides, so the
    // count ends where it began.
    const int32_t start = amv::os::GetCursorCounter();
    EXPECT_EQ(ShowSystemCursor(false), start - 1);
    EXPECT_EQ(ShowSystemCursor(false), start - 2);
    EXPECT_EQ(ShowSystemCursor(true), start - 1);
    EXPECT_EQ(ShowSystemCursor(true), start);
    EXPECT_EQ(ShowSystemCursor(true), start + 1);
    EXPECT_EQ(ShowSystemCursor(false), start);
}
