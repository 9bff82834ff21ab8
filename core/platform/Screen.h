#pragma once

#include <cstdint>

// The primary screen's size in pixels.
int32_t GetScreenWidth();
int32_t GetScreenHeight();

// Counts shows and hides of the system cursor; answers the counter after the change. The
// cursor shows while the counter is 0 or more.
int32_t ShowSystemCursor(bool show);
