#pragma once

#include "platform/os/Window.h"
#include "render/ral/RALTypes.h"
#include "render/ral/d3d/RALDeviceD3D.h"

#include <cstdio>
#include <cstdlib>

// A fuzz target's fault: said on stderr, then the abort the fuzzer records.
[[noreturn]] inline void FuzzFail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// One small headless device for the whole run; never torn down (the fuzzer exits from
// anywhere).
inline RALDeviceD3D* FuzzHeadlessDevice(const char* name) {
    static RALDeviceD3D* device = [name] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        static amv::os::Window window;
        if (!window.Open(name, 64, 48, false)) {
            FuzzFail("no window");
        }
        static RALWindowContext context;
        context.window = window.GetSdlWindow();
        static RALDeviceSettings settings;
        settings.backBufferWidth = 64;
        settings.backBufferHeight = 48;
        auto* made = new RALDeviceD3D();
        if (made->Init(&context, &settings, false) != RALStatus::Ok) {
            FuzzFail("no device");
        }
        return made;
    }();
    return device;
}
