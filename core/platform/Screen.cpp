/*
 * Forwards to the display layer, asking for the description afresh on every size call.
 */
#include "core/platform/Screen.h"

#include "platform/os/Display.h"

int32_t GetScreenWidth() {
    return amv::os::GetDisplayDescription().width;
}

int32_t GetScreenHeight() {
    return amv::os::GetDisplayDescription().height;
}

int32_t ShowSystemCursor(bool show) {
    return amv::os::ShowCursor(show);
}
