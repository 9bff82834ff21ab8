#pragma once

// The player's clicks on the booted game's movies, and what the movies show.
#include "platform/flash/FlashTypes.h"
#include "platform/flash/MovieView.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"

#include <string>

// The view of a movie of the game; null when the movie is unknown or not loaded.
inline amv::flash::MovieView* MovieViewOf(GuiManager* gui, const char* name) {
    auto* movie = dynamic_cast<GUIMovie*>(gui->FindMovie(StringToken(name)));
    return movie != nullptr ? movie->GetView() : nullptr;
}

// Presses and releases the mouse over a point of an open movie's 640 × 480 stage, where the
// player's click reaches it; false when the movie took neither.
inline bool ClickMovie(GuiManager* gui, const char* name, float x, float y) {
    amv::flash::MovieView* view = MovieViewOf(gui, name);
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

// The text a movie's field holds as set (a text id stays a key); "(none)" without the field.
inline std::string MovieText(GuiManager* gui, const char* name, const char* path) {
    amv::flash::MovieView* view = MovieViewOf(gui, name);
    const amv::flash::ViewNode* node = view != nullptr ? view->FindNode(path) : nullptr;
    return node != nullptr ? amv::flash::WideToUtf8(node->text) : std::string("(none)");
}

// Whether a movie's display object shows, with every parent.
inline bool MovieShows(GuiManager* gui, const char* name, const char* path) {
    amv::flash::MovieView* view = MovieViewOf(gui, name);
    const amv::flash::ViewNode* node = view != nullptr ? view->FindNode(path) : nullptr;
    for (; node != nullptr; node = node->parent) {
        if (!node->visible) {
            return false;
        }
    }
    return view != nullptr && view->FindNode(path) != nullptr;
}

// The text a movie's field shows, translated, once the movie has laid its texts out.
inline std::string MovieShownText(GuiManager* gui, const char* name, const char* path) {
    amv::flash::MovieView* view = MovieViewOf(gui, name);
    const amv::flash::ViewNode* node = view != nullptr ? view->FindNode(path) : nullptr;
    return node != nullptr ? amv::flash::WideToUtf8(node->shown) : std::string("(none)");
}
