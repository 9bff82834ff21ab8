/*
 * Keeps the screen description and the cursor counter as file-level state, and passes the
 * visibility that follows from the counter on to SDL.
 */
#include "platform/os/Display.h"

#include <SDL.h>

namespace amv::os {

namespace {

DisplayDescription g_display;
// Starts visible. Two hides take it to -2, and then only the second of two shows brings the
// pointer back.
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
    ApplyCursorVisibility();
    return g_cursorCounter;
}

void ApplyCursorVisibility() {
    // Without video there is no pointer to show; the counter still counts.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_ShowCursor(IsCursorVisible() ? SDL_ENABLE : SDL_DISABLE);
    }
}

int32_t GetCursorCounter() {
    return g_cursorCounter;
}

bool IsCursorVisible() {
    return g_cursorCounter >= 0;
}

} // namespace amv::os
