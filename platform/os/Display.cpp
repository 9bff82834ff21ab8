#include "platform/os/Display.h"

namespace amv::os {

namespace {

DisplayDescription g_display;
int32_t g_cursorCounter = 0;

} // namespace

const DisplayDescription& GetDisplayDescription() {
    return g_display;
}

void SetDisplayDescription(const DisplayDescription& description) {
    g_display = description;
}

void ResetDisplayDescription() {
    g_display = DisplayDescription{};
}

int32_t ShowCursor(bool show) {
    g_cursorCounter += show ? 1 : -1;
    return g_cursorCounter;
}

int32_t GetCursorCounter() {
    return g_cursorCounter;
}

bool IsCursorVisible() {
    return g_cursorCounter >= 0;
}

} // namespace amv::os
