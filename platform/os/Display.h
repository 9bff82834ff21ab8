#pragma once

#include <cstdint>

namespace amv::os {

// What the game knows of the primary screen. Headless until a display back end describes the
// real one.
struct DisplayDescription {
    int32_t width = 1024;
    int32_t height = 768;
};

const DisplayDescription& GetDisplayDescription();
void SetDisplayDescription(const DisplayDescription& description);
// Back to the headless description.
void ResetDisplayDescription();

// The system cursor's display counter: showing adds one, hiding takes one, and the cursor is
// visible while the counter is 0 or more. Answers the counter after the change. Main thread.
int32_t ShowCursor(bool show);
int32_t GetCursorCounter();
bool IsCursorVisible();
// Shows or hides the system's pointer as the counter says (once video is up).
void ApplyCursorVisibility();

} // namespace amv::os
