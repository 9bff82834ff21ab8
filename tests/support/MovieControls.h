#pragma once

// The player's hand on an open movie of the booted game: a click on a control found by its path
// in the movie's display tree, at the middle of its face, and characters typed, each through the
// movie's own mouse and character events as the game hands them over.
#include "core/strings/StringToken.h"
#include "platform/flash/DisplayTree.h"
#include "platform/flash/MovieDef.h"
#include "platform/flash/MovieView.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"

#include <string>

namespace movie_controls {

inline amv::flash::MovieView* ViewOf(GuiManager* gui, const char* movie) {
    auto* found =
        dynamic_cast<GUIMovie*>(gui != nullptr ? gui->FindMovie(StringToken(movie)) : nullptr);
    return found != nullptr ? found->GetView() : nullptr;
}

// Presses and releases the mouse over a point of the movie's 640 x 480 stage; false when the
// movie is not there or took neither.
inline bool ClickStage(GuiManager* gui, const char* movie, float x, float y) {
    amv::flash::MovieView* view = ViewOf(gui, movie);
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

// Clicks the middle of a shown control ("delete", "panel.ok"); false when the movie has no
// such control, it is hidden, or the click was not taken.
inline bool Click(GuiManager* gui, const char* movie, const std::string& control) {
    amv::flash::MovieView* view = ViewOf(gui, movie);
    if (view == nullptr) {
        return false;
    }
    float x = 0.0f;
    float y = 0.0f;
    for (size_t dot = 0;; ++dot) {
        dot = control.find('.', dot);
        const amv::flash::ViewNode* node = view->FindNode(control.substr(0, dot));
        if (node == nullptr || !node->visible) {
            return false;
        }
        x += node->x;
        y += node->y;
        if (dot == std::string::npos) {
            break;
        }
    }
    const amv::flash::ViewNode* face = view->FindNode(control + ".up.face");
    if (face != nullptr && face->shape != nullptr) {
        x += face->x + face->shape->width * 0.5f;
        y += face->y + face->shape->height * 0.5f;
    }
    return ClickStage(gui, movie, x, y);
}

// Types the characters (Unicode code points) into the movie, one character event each.
inline bool Type(GuiManager* gui, const char* movie, const std::u32string& text) {
    amv::flash::MovieView* view = ViewOf(gui, movie);
    if (view == nullptr) {
        return false;
    }
    for (const char32_t c : text) {
        view->HandleChar(static_cast<uint32_t>(c));
    }
    return true;
}

// A text or flag of the movie ("_root.nameField.up.label.text"), text as UTF-16.
inline std::u16string Text(GuiManager* gui, const char* movie, const char* path) {
    amv::flash::MovieView* view = ViewOf(gui, movie);
    if (view == nullptr) {
        return u"";
    }
    const amv::flash::Value value = view->GetVariable(path);
    if (value.GetType() == amv::flash::Value::Type::WideString) {
        return value.GetWide();
    }
    const std::string narrow = value.GetString();
    return std::u16string(narrow.begin(), narrow.end());
}

inline bool Shown(GuiManager* gui, const char* movie, const char* control) {
    amv::flash::MovieView* view = ViewOf(gui, movie);
    const amv::flash::ViewNode* node = view != nullptr ? view->FindNode(control) : nullptr;
    return node != nullptr && node->visible;
}

} // namespace movie_controls
