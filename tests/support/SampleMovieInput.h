#pragma once

// The player's mouse and keyboard on the booted sample game's movies: real SDL events pushed
// to the game's window, so that a click reaches a movie's control the way the player's does
// (through the input handlers, past the movies above it) and keys reach every open movie and
// the game's hotkeys alike.
#include "SampleMouse.h"

#include "boot/GameBootstrap.h"
#include "core/strings/StringToken.h"
#include "platform/flash/MovieView.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

class SampleMovieInput {
public:
    explicit SampleMovieInput(GameBootstrap& game)
        : m_game(game), m_mouse(*game.GetInputConfiguration()),
          m_window(game.GetInputConfiguration()
                       ->GetWindow()
                       ->GetPlatformWindow()
                       ->GetOsWindow()
                       .GetId()) {}

    // Presses and releases the left button over a point of an open movie's 640 x 480 stage,
    // a frame each, and runs a frame after; false when the movie is not loaded.
    bool Click(const char* movie, float x, float y) {
        amv::flash::MovieView* view = View(movie);
        if (view == nullptr) {
            return false;
        }
        const amv::flash::Viewport& port = view->GetViewport();
        const float px =
            static_cast<float>(port.left) + x * static_cast<float>(port.width) / 640.0f;
        const float py =
            static_cast<float>(port.top) + y * static_cast<float>(port.height) / 480.0f;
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

    // A key pressed and released (SDL scancode), a frame each, and a frame after.
    void Key(SDL_Scancode scancode) {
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

    // A movie's display object's value by path ("back.visible"); undefined without the movie.
    amv::flash::Value Get(const char* movie, const char* path) const {
        amv::flash::MovieView* view = View(movie);
        return view != nullptr ? view->GetVariable(path) : amv::flash::Value();
    }
    // A text of a movie, narrowed to ASCII (other characters as '?').
    std::string Text(const char* movie, const char* path) const {
        const amv::flash::Value value = Get(movie, path);
        if (value.GetType() == amv::flash::Value::Type::String) {
            return value.GetString();
        }
        std::string narrow;
        for (const char16_t c : value.GetWide()) {
            narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        }
        return narrow;
    }
    bool IsOpen(const char* movie) const {
        GUILayout* layout = m_game.GetGuiManager()->FindMovie(StringToken(movie));
        return layout != nullptr && layout->IsOpen();
    }
    bool IsVisible(const char* movie) const {
        GUILayout* layout = m_game.GetGuiManager()->FindMovie(StringToken(movie));
        return layout != nullptr && layout->IsVisible();
    }

private:
    amv::flash::MovieView* View(const char* movie) const {
        auto* gui = dynamic_cast<GUIMovie*>(m_game.GetGuiManager()->FindMovie(StringToken(movie)));
        return gui != nullptr ? gui->GetView() : nullptr;
    }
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
