#pragma once

// The player's mouse and keyboard on an open movie of the booted game: a click at a point of the
// movie's 640x480 stage runs the movie's own button handlers as the mouse does, and typed text
// reaches the movie's character handler a character at a time.
#include "core/strings/StringToken.h"
#include "platform/flash/MovieView.h"
#include "ui/GUIMovie.h"
#include "ui/IGuiManager.h"

#include <cstdint>
#include <string>

namespace movie_input {

inline amv::flash::MovieView* ViewOf(IGuiManager* gui, const char* name) {
    auto* movie =
        gui != nullptr ? dynamic_cast<GUIMovie*>(gui->FindMovie(StringToken(name))) : nullptr;
    return movie != nullptr ? movie->GetView() : nullptr;
}

// Presses and releases the left button over the stage point; true when a button took both.
inline bool ClickMovie(IGuiManager* gui, const char* name, float x, float y) {
    amv::flash::MovieView* view = ViewOf(gui, name);
    if (view == nullptr) {
        return false;
    }
    const amv::flash::Viewport& port = view->GetViewport();
    const float px = static_cast<float>(port.left) + x * static_cast<float>(port.width) / 640.0f;
    const float py = static_cast<float>(port.top) + y * static_cast<float>(port.height) / 480.0f;
    view->HandleMouseMove(0, px, py);
    const bool down = view->HandleMouseDown(0, px, py);
    return view->HandleMouseUp(0, px, py) && down;
}

// Types the characters (UTF-32 code points); false when the movie is not there or its script
// has no onChar.
inline bool TypeInto(IGuiManager* gui, const char* name, const std::u32string& text) {
    amv::flash::MovieView* view = ViewOf(gui, name);
    if (view == nullptr) {
        return false;
    }
    bool taken = true;
    for (const char32_t c : text) {
        taken = view->HandleChar(static_cast<uint32_t>(c)) && taken;
    }
    return taken;
}

} // namespace movie_input
