#include "platform/dialog/DisplayModes.h"

#include "platform/dialog/DialogWindow.h"

#include <SDL.h>

#include <utility>

namespace amv::dialog {

namespace {

std::vector<DisplayModeRecord> DefaultModes() {
    return {{1280, 1024, 32, 60}, {1024, 768, 32, 60}, {800, 600, 32, 60}, {640, 480, 32, 60}};
}

std::vector<DisplayModeRecord>& HeadlessModes() {
    static std::vector<DisplayModeRecord> modes = DefaultModes();
    return modes;
}

} // namespace

bool GetDisplayModeRecord(uint32_t index, DisplayModeRecord& out) {
    if (IsHeadlessRun()) {
        const auto& modes = HeadlessModes();
        if (index >= modes.size()) {
            return false;
        }
        out = modes[index];
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    bool found = false;
    const int count = SDL_GetNumDisplayModes(0);
    SDL_DisplayMode mode;
    if (count > 0 && index < static_cast<uint32_t>(count) &&
        SDL_GetDisplayMode(0, static_cast<int>(index), &mode) == 0 && mode.w > 0 && mode.h > 0) {
        out.width = static_cast<uint32_t>(mode.w);
        out.height = static_cast<uint32_t>(mode.h);
        out.bitsPerPixel = SDL_BITSPERPIXEL(mode.format);
        out.refreshRate = mode.refresh_rate > 0 ? static_cast<uint32_t>(mode.refresh_rate) : 0;
        found = true;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return found;
}

void SetHeadlessDisplayModes(std::vector<DisplayModeRecord> modes) {
    HeadlessModes() = std::move(modes);
}

void ResetHeadlessDisplayModes() {
    HeadlessModes() = DefaultModes();
}

} // namespace amv::dialog
