/*
 * Puts a message or question to the user in one of three ways: through a presenter when one is
 * set, on stderr when no display is usable, or in an SDL box. ShowMessageBox tries them in that
 * order. The on-screen way wraps the text, maps the pressed button back to an answer and falls
 * back to stderr when SDL cannot show the box. The presenter is process-wide and stays until it is
 * replaced.
 */
#include "platform/os/MessageBox.h"

#include "platform/os/Signals.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace amv::os {

namespace {

MessageBoxPresenter g_presenter = nullptr;

// A box wider than the screen shows neither its end nor its buttons; SDL does not wrap.
constexpr size_t kBoxColumns = 72;

// UTF-8 continuation bytes have the form 10xxxxxx: in "é" (C3 A9), A9 & C0 gives 80, so A9 belongs
// to the character before it.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// The byte offset after `count` characters from `start`, or the end.
size_t AdvanceCharacters(const std::string& text, size_t start, size_t end, size_t count) {
    size_t at = start;
    while (at < end && count > 0) {
        // Steps over the first byte and then its continuation bytes, so a sequence is never split:
        // in "aéb", two characters from 0 lead to offset 3.
        ++at;
        while (at < end && IsContinuationByte(text[at])) {
            ++at;
        }
        --count;
    }
    return at;
}

bool IsHeadlessDriver(const char* driver) {
    return driver != nullptr &&
           (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
}

// A variable that is set but empty counts as not set.
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

MessageBoxResult WriteToStderr(const MessageBoxRequest& request) {
    std::fprintf(stderr, "%s: %s\n", request.caption != nullptr ? request.caption : "",
                 request.text != nullptr ? request.text : "");
    std::fflush(stderr);
    // Ok comes back whatever buttons were asked for, so a YesNo caller must expect an answer that
    // is neither Yes nor No.
    return MessageBoxResult::Ok;
}

MessageBoxResult ShowOnScreen(const MessageBoxRequest& request) {
    SDL_MessageBoxButtonData buttons[2] = {};
    int count = 0;
    MessageBoxResult answers[2] = {};
    MessageBoxResult onEscape = MessageBoxResult::Ok;
    // The button id is the index into answers, which is how the pressed id finds its answer after
    // the box closes. Both arrays hold two entries, so a case that adds a third button needs them
    // enlarged.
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
    // Windows can be looked up only while SDL's video part runs; an unknown id gives null, and the
    // box then has no parent.
    if (request.parentWindow != 0 && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        parent = SDL_GetWindowFromID(request.parentWindow);
    }
    SDL_MessageBoxData data{};
    data.flags = flags;
    data.window = parent;
    data.title = request.caption != nullptr ? request.caption : "";
    // Kept in a local because data holds only a pointer to the characters, which must last until
    // the box closes.
    const std::string message = WrapMessageBoxText(request.text, kBoxColumns);
    data.message = message.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = -1;
    int shown = 0;
    {
        const QuitSignalsEndProcessScope endOnQuit;
        shown = SDL_ShowMessageBox(&data, &pressed);
    }
    if (shown != 0) {
        // The text must not be lost with the box.
        WriteToStderr(request);
        return MessageBoxResult::None;
    }
    // SDL reports -1 when the box was closed without a button, so the Escape button's answer
    // stands in.
    if (pressed < 0) {
        return onEscape;
    }
    return pressed < count ? answers[pressed] : MessageBoxResult::None;
}

} // namespace

std::string WrapMessageBoxText(const char* text, size_t columns) {
    const std::string source = text != nullptr ? text : "";
    if (columns == 0) {
        return source;
    }
    std::string out;
    out.reserve(source.size() + source.size() / columns + 1);
    size_t lineStart = 0;
    // The equality lets an empty text, or the empty line after a final line break, take one last
    // turn, in which find reports no further break and the loop ends.
    while (lineStart <= source.size()) {
        size_t lineEnd = source.find('\n', lineStart);
        const bool last = lineEnd == std::string::npos;
        if (last) {
            lineEnd = source.size();
        }
        size_t at = lineStart;
        for (;;) {
            const size_t limit = AdvanceCharacters(source, at, lineEnd, columns);
            // The rest of the line fits, so it is appended whole below the loop.
            if (limit == lineEnd) {
                break;
            }
            // The blank at the limit or the last one before it ends the line; a word longer
            // than a line is cut at the limit.
            size_t blank = source.rfind(' ', limit);
            // The search includes the limit itself, so a word that exactly fills the line stays
            // whole: with 5 columns, "hello world" has its blank at 5 and gives "hello" and
            // "world". A blank at or before the start of this piece is of no use, since it would
            // give an empty line or go backwards; "abcdefgh" is therefore cut into "abcde" and
            // "fgh".
            if (blank != std::string::npos && blank > at) {
                out.append(source, at, blank - at);
                // The blank gives way to the line break, so it appears on neither line.
                at = blank + 1;
            } else {
                out.append(source, at, limit - at);
                at = limit;
            }
            out.push_back('\n');
        }
        out.append(source, at, lineEnd - at);
        if (last) {
            break;
        }
        out.push_back('\n');
        lineStart = lineEnd + 1;
    }
    return out;
}

bool IsMessageBoxDisplayAvailable() {
    // Once SDL's video part runs, its actual driver decides. Before that only the environment can
    // tell, and a headless SDL_VIDEODRIVER outweighs a set DISPLAY.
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
    // Asked before the display check, so a presenter also answers on a headless machine.
    if (g_presenter != nullptr) {
        // Stands in for the screen, waiting as a person would.
        const QuitSignalsEndProcessScope endOnQuit;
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
