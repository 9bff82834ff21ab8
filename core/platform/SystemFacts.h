#pragma once

#include <cstdint>

// System facts for the platform object. Each answer lives in a process-wide buffer that the
// next call of the same function overwrites. Main thread only.

// Capacity of the user and machine name buffers, terminator included.
constexpr uint32_t kSystemNameCapacity = 50;
// Capacity of the version text buffer, terminator included.
constexpr uint32_t kOSVersionTextCapacity = 255;

// The user's login name, cut to fit the buffer; "" when it cannot be told.
const char* GetUserName();
// The machine's name, cut to fit the buffer; "" when it cannot be told.
const char* GetComputerName();
// "Win: major.minor - patch" from the kernel release; the text is left as it was when the
// release cannot be read.
const char* GetOSVersionText();
