/*
 * Answers display modes by index, from SDL's primary display or from a replaceable list when
 * headless. Callers count up from 0 until the answer is false. On a real display, asking for index
 * 0 rebuilds a static list that later indices read, so index 0 has to come first.
 */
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
    // The whole list is read when mode 0 is asked for: starting SDL video once per mode would
    // connect to the display each time.
    static std::vector<DisplayModeRecord> listed;
    if (index == 0) {
        listed.clear();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            // The list was cleared above, so after a failure the higher indices answer false as
            // well.
            return false;
        }
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) {
                break;
            }
            listed.push_back(
                {static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h),
                 SDL_BITSPERPIXEL(mode.format),
                 mode.refresh_rate > 0 ? static_cast<uint32_t>(mode.refresh_rate) : 0u});
        }
        // Balances the init above; SDL counts these calls, so video already started elsewhere
        // stays up.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        AddCommonWindowSizes(listed);
    }
    if (index >= listed.size()) {
        return false;
    }
    out = listed[index];
    return true;
}

void AddCommonWindowSizes(std::vector<DisplayModeRecord>& modes) {
    if (modes.empty()) {
        return;
    }
    // Largest means most pixels, multiplied in 64 bits so the product cannot wrap; on a tie the
    // earlier mode stays.
    DisplayModeRecord largest = modes.front();
    for (const DisplayModeRecord& mode : modes) {
        if (uint64_t{mode.width} * mode.height > uint64_t{largest.width} * largest.height) {
            largest = mode;
        }
    }
    for (const DisplayModeRecord& common : DefaultModes()) {
        bool listed = false;
        for (const DisplayModeRecord& mode : modes) {
            listed = listed || (mode.width == common.width && mode.height == common.height);
        }
        // Both sides must fit, not just the area: for a lone 1366 by 768 mode, 1280 by 1024 is too
        // tall, while 1024 by 768, 800 by 600 and 640 by 480 are added with its depth and refresh
        // rate.
        if (!listed && common.width <= largest.width && common.height <= largest.height) {
            modes.push_back(
                {common.width, common.height, largest.bitsPerPixel, largest.refreshRate});
        }
    }
}

void SetHeadlessDisplayModes(std::vector<DisplayModeRecord> modes) {
    HeadlessModes() = std::move(modes);
}

void ResetHeadlessDisplayModes() {
    HeadlessModes() = DefaultModes();
}

} // namespace amv::dialog
