#pragma once

#include "platform/flash/MovieView.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"

#include <string>

// The player's clicks on an open movie of the booted game, and what its display shows: the
// mouse pressed and released over a point of the movie's 640 x 480 stage, as the game's mouse
// path hands it to the movie.
namespace movie_click {

inline amv::flash::MovieView* ViewOf(GuiManager* gui, const char* name) {
    auto* movie =
        gui != nullptr ? dynamic_cast<GUIMovie*>(gui->FindMovie(StringToken(name))) : nullptr;
    return movie != nullptr ? movie->GetView() : nullptr;
}

// False when the movie is not open or took neither the press nor the release.
inline bool Click(GuiManager* gui, const char* name, float x, float y) {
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

// The text a display object of the movie holds ("_root.title"); empty when there is none.
inline std::u16string Text(GuiManager* gui, const char* name, const char* path) {
    amv::flash::MovieView* view = ViewOf(gui, name);
    const amv::flash::ViewNode* node = view != nullptr ? view->FindNode(path) : nullptr;
    return node != nullptr ? node->text : std::u16string();
}

inline bool Visible(GuiManager* gui, const char* name, const char* path) {
    amv::flash::MovieView* view = ViewOf(gui, name);
    const amv::flash::ViewNode* node = view != nullptr ? view->FindNode(path) : nullptr;
    return node != nullptr && node->visible;
}

} // namespace movie_click
