#include "platform/os/MessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace amv::os {

namespace {

MessageBoxPresenter g_presenter = nullptr;

bool IsHeadlessDriver(const char* driver) {
    return driver != nullptr &&
           (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
}

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

MessageBoxResult WriteToStderr(const MessageBoxRequest& request) {
    std::fprintf(stderr, "%s: %s\n", request.caption != nullptr ? request.caption : "",
                 request.text != nullptr ? request.text : "");
    std::fflush(stderr);
    return MessageBoxResult::Ok;
}

MessageBoxResult ShowOnScreen(const MessageBoxRequest& request) {
    SDL_MessageBoxButtonData buttons[2] = {};
    int count = 0;
    MessageBoxResult answers[2] = {};
    MessageBoxResult onEscape = MessageBoxResult::Ok;
    auto add = [&](const char* label, MessageBoxResult answer, Uint32 flags) {
        buttons[count].flags = flags;
        buttons[count].buttonid = count;
        buttons[count].text = label;
        answers[count] = answer;
        ++count;
    };
    switch (request.buttons) {
    case MessageBoxButtons::Ok:
        add("OK", MessageBoxResult::Ok,
            SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        onEscape = MessageBoxResult::Ok;
        break;
    case MessageBoxButtons::OkCancel:
        add("OK", MessageBoxResult::Ok, SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
        add("Cancel", MessageBoxResult::Cancel, SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        onEscape = MessageBoxResult::Cancel;
        break;
    case MessageBoxButtons::YesNo:
        add("Yes", MessageBoxResult::Yes, SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
        add("No", MessageBoxResult::No, SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        onEscape = MessageBoxResult::No;
        break;
    }
    Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    switch (request.icon) {
    case MessageBoxIcon::Question:
        flags |= SDL_MESSAGEBOX_INFORMATION;
        break;
    case MessageBoxIcon::Error:
        flags |= SDL_MESSAGEBOX_ERROR;
        break;
    case MessageBoxIcon::Warning:
        flags |= SDL_MESSAGEBOX_WARNING;
        break;
    }
    SDL_Window* parent = nullptr;
    if (request.parentWindow != 0 && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        parent = SDL_GetWindowFromID(request.parentWindow);
    }
    SDL_MessageBoxData data{};
    data.flags = flags;
    data.window = parent;
    data.title = request.caption != nullptr ? request.caption : "";
    data.message = request.text != nullptr ? request.text : "";
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        // The text must not be lost with the box.
        WriteToStderr(request);
        return MessageBoxResult::None;
    }
    if (pressed < 0) {
        return onEscape;
    }
    return pressed < count ? answers[pressed] : MessageBoxResult::None;
}

} // namespace

bool IsMessageBoxDisplayAvailable() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        const char* driver = SDL_GetCurrentVideoDriver();
        return driver != nullptr && !IsHeadlessDriver(driver);
    }
    if (IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER"))) {
        return false;
    }
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

MessageBoxResult ShowMessageBox(const MessageBoxRequest& request) {
    if (g_presenter != nullptr) {
        return g_presenter(request);
    }
    if (!IsMessageBoxDisplayAvailable()) {
        return WriteToStderr(request);
    }
    return ShowOnScreen(request);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    g_presenter = presenter;
}

} // namespace amv::os
