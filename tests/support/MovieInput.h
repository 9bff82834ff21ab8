#pragma once

// The player's mouse and keyboard on the booted game's open movies, and what the movies show.
// Two ways in, with the same names:
// - movie_input::Click, ClickControl, Type, PressKey hand the event straight to one movie's view
//   (its own button, key and character handlers), with no frame run: a test sees the movie's
//   answer at once and reaches a movie whatever lies above it.
// - SampleMovieInput pushes real SDL events to the game's window and runs the frames that carry
//   them: the player's whole path, through the input handlers, past the movies above, and keys
//   that reach every open movie and the game's hotkeys alike.
// The stage is the movie's 640 x 480; paths are the display tree's ("_root." may be left out).
#include "MovieControlOrigin.h"
#include "SampleMouse.h"

#include "boot/GameBootstrap.h"
#include "core/strings/StringToken.h"
#include "platform/flash/DisplayTree.h"
#include "platform/flash/FlashTypes.h"
#include "platform/flash/MovieDef.h"
#include "platform/flash/MovieView.h"
#include "ui/GUILayout.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"
#include "ui/IGuiManager.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace movie_input {

// The view of a movie of the game; null when the movie is unknown or not loaded.
inline amv::flash::MovieView* ViewOf(IGuiManager* gui, const char* movie) {
    auto* found =
        gui != nullptr ? dynamic_cast<GUIMovie*>(gui->FindMovie(StringToken(movie))) : nullptr;
    return found != nullptr ? found->GetView() : nullptr;
}

inline bool IsOpen(IGuiManager* gui, const char* movie) {
    GUILayout* layout = gui != nullptr ? gui->FindMovie(StringToken(movie)) : nullptr;
    return layout != nullptr && layout->IsOpen();
}

// A stage point of the movie as a point of the game's back buffer.
inline void StageToScreen(const amv::flash::MovieView& view, float x, float y, float& px,
                          float& py) {
    const amv::flash::Viewport& port = view.GetViewport();
    px = static_cast<float>(port.left) + x * static_cast<float>(port.width) / 640.0f;
    py = static_cast<float>(port.top) + y * static_cast<float>(port.height) / 480.0f;
}

// The middle of a shown control's face ("delete", "panel.ok") on the stage; false when the
// movie has no such control or it or a parent is hidden.
inline bool ControlPoint(IGuiManager* gui, const char* movie, const std::string& control, float& x,
                         float& y) {
    amv::flash::MovieView* view = ViewOf(gui, movie);
    if (view == nullptr || !MovieControlOrigin(*view, control, x, y)) {
        return false;
    }
    const amv::flash::ViewNode* face = view->FindNode(control + ".up.face");
    if (face != nullptr && face->shape != nullptr) {
        x += face->x + face->shape->width * 0.5f;
        y += face->y + face->shape->height * 0.5f;
    }
    return true;
}

// The name of the first shown button on the movie's stage whose label starts with the text (a
// text id reads "{id:UI_HELP}"); empty when none does. For menus whose buttons the game fills.
inline std::string ControlLabelled(IGuiManager* gui, const char* movie, const std::string& label) {
    amv::flash::MovieView* view = ViewOf(gui, movie);
    const amv::flash::ViewNode* root = view != nullptr ? view->Root() : nullptr;
    if (root == nullptr || !root->visible) {
        return std::string();
    }
    for (const auto& child : root->children) {
        if (child->kind != amv::flash::NodeKind::Button || !child->visible) {
            continue;
        }
        const amv::flash::ViewNode* text = view->FindNode(child->name + ".up.label");
        if (text != nullptr && amv::flash::WideToUtf8(text->text).rfind(label, 0) == 0) {
            return child->name;
        }
    }
    return std::string();
}

// Presses and releases the left button over a stage point; false when the movie is not there
// or took neither.
inline bool Click(IGuiManager* gui, const char* movie, float x, float y) {
    amv::flash::MovieView* view = ViewOf(gui, movie);
    if (view == nullptr) {
        return false;
    }
    float px = 0.0f;
    float py = 0.0f;
    StageToScreen(*view, x, y, px, py);
    view->HandleMouseMove(0, px, py);
    const bool down = view->HandleMouseDown(0, px, py);
    return view->HandleMouseUp(0, px, py) && down;
}

// Clicks the middle of a shown control; false when there is none or the click was not taken.
inline bool ClickControl(IGuiManager* gui, const char* movie, const std::string& control) {
    float x = 0.0f;
    float y = 0.0f;
    return ControlPoint(gui, movie, control, x, y) && Click(gui, movie, x, y);
}

// Types the characters (code points), a character event each; false when the movie is not
// there or did not take every one.
inline bool Type(IGuiManager* gui, const char* movie, const std::u32string& text) {
    amv::flash::MovieView* view = ViewOf(gui, movie);
    if (view == nullptr) {
        return false;
    }
    bool taken = true;
    for (const char32_t c : text) {
        taken = view->HandleChar(static_cast<uint32_t>(c)) && taken;
    }
    return taken;
}

// A key (the host's key code) pressed and released; false when the movie took neither.
inline bool PressKey(IGuiManager* gui, const char* movie, uint32_t code) {
    amv::flash::MovieView* view = ViewOf(gui, movie);
    if (view == nullptr) {
        return false;
    }
    amv::flash::KeyEvent event;
    event.code = code;
    const bool down = view->HandleKey(event);
    event.down = false;
    return view->HandleKey(event) || down;
}

// The text a display object holds as set, in UTF-8 (a text id stays a key); empty when there
// is none.
inline std::string Text(IGuiManager* gui, const char* movie, const char* path) {
    amv::flash::MovieView* view = ViewOf(gui, movie);
    const amv::flash::ViewNode* node = view != nullptr ? view->FindNode(path) : nullptr;
    return node != nullptr ? amv::flash::WideToUtf8(node->text) : std::string();
}

// The text a display object shows, translated, once the movie has laid its texts out.
inline std::string ShownText(IGuiManager* gui, const char* movie, const char* path) {
    amv::flash::MovieView* view = ViewOf(gui, movie);
    const amv::flash::ViewNode* node = view != nullptr ? view->FindNode(path) : nullptr;
    return node != nullptr ? amv::flash::WideToUtf8(node->shown) : std::string();
}

// Whether a display object shows: it and every parent visible.
inline bool Shown(IGuiManager* gui, const char* movie, const char* path) {
    amv::flash::MovieView* view = ViewOf(gui, movie);
    const amv::flash::ViewNode* node = view != nullptr ? view->FindNode(path) : nullptr;
    if (node == nullptr) {
        return false;
    }
    for (; node != nullptr; node = node->parent) {
        if (!node->visible) {
            return false;
        }
    }
    return true;
}

} // namespace movie_input

// The player's own path: real SDL events through the game's window, each click and key given
// the frames that carry it.
class SampleMovieInput {
public:
    explicit SampleMovieInput(GameBootstrap& game)
        : m_game(game), m_mouse(*game.GetInputConfiguration()),
          m_window(game.GetInputConfiguration()
                       ->GetWindow()
                       ->GetPlatformWindow()
                       ->GetOsWindow()
                       .GetId()) {}

    // Presses and releases the left button over a stage point of an open movie, a frame each,
    // and runs a frame after; false when the movie is not loaded.
    bool Click(const char* movie, float x, float y) {
        amv::flash::MovieView* view = ViewOf(movie);
        if (view == nullptr) {
            return false;
        }
        float px = 0.0f;
        float py = 0.0f;
        movie_input::StageToScreen(*view, x, y, px, py);
        m_mouse.Refocus();
        m_mouse.MoveTo(px, py);
        m_game.RunOneFrame();
        m_mouse.Press();
        m_game.RunOneFrame();
        m_mouse.Release();
        m_game.RunOneFrame();
        m_game.RunOneFrame();
        return true;
    }

    // Clicks the middle of a shown control; false when there is none.
    bool ClickControl(const char* movie, const std::string& control) {
        float x = 0.0f;
        float y = 0.0f;
        return movie_input::ControlPoint(Gui(), movie, control, x, y) && Click(movie, x, y);
    }

    // A key pressed and released (SDL scancode), a frame each, and a frame after.
    void PressKey(SDL_Scancode scancode) {
        KeyEvent(SDL_KEYDOWN, scancode);
        m_game.RunOneFrame();
        KeyEvent(SDL_KEYUP, scancode);
        m_game.RunOneFrame();
        m_game.RunOneFrame();
    }

    // Text typed as the window's text input delivers it: one event a character (UTF-8).
    void Type(const std::string& utf8) {
        size_t i = 0;
        while (i < utf8.size()) {
            const auto lead = static_cast<unsigned char>(utf8[i]);
            const size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
            SDL_Event event{};
            event.type = SDL_TEXTINPUT;
            event.text.windowID = m_window;
            std::memcpy(event.text.text, utf8.data() + i, std::min(length, utf8.size() - i));
            Push(event);
            i += length;
        }
        m_game.RunOneFrame();
        m_game.RunOneFrame();
    }

    std::string ControlLabelled(const char* movie, const std::string& label) {
        return movie_input::ControlLabelled(Gui(), movie, label);
    }
    std::string Text(const char* movie, const char* path) {
        return movie_input::Text(Gui(), movie, path);
    }
    bool Shown(const char* movie, const char* path) {
        return movie_input::Shown(Gui(), movie, path);
    }
    bool IsOpen(const char* movie) { return movie_input::IsOpen(Gui(), movie); }
    bool IsVisible(const char* movie) {
        GUILayout* layout = Gui()->FindMovie(StringToken(movie));
        return layout != nullptr && layout->IsVisible();
    }
    amv::flash::MovieView* ViewOf(const char* movie) { return movie_input::ViewOf(Gui(), movie); }

private:
    IGuiManager* Gui() { return m_game.GetGuiManager(); }
    void KeyEvent(uint32_t type, SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = m_window;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        Push(event);
    }
    static void Push(SDL_Event event) {
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        GetPlatform()->PumpMessages();
    }

    GameBootstrap& m_game;
    SampleMouse m_mouse;
    uint32_t m_window;
};
