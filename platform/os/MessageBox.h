#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace amv::os {

enum class MessageBoxButtons : uint8_t { Ok, OkCancel, YesNo };
// Boxes without a question mark of their own show the question as information.
enum class MessageBoxIcon : uint8_t { Question, Error, Warning };
enum class MessageBoxResult : uint8_t { None, Ok, Cancel, Yes, No };

struct MessageBoxRequest {
    const char* caption = ""; // UTF-8
    const char* text = "";    // UTF-8
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    MessageBoxIcon icon = MessageBoxIcon::Error;
    // Window::GetId of the parent window, 0 for none.
    uint32_t parentWindow = 0;
};

// With a display, shows a modal box and waits for a button (SIGINT, SIGTERM or SIGHUP meanwhile
// ends the process, see QuitSignalsEndProcessScope); closing the box answers what its
// Escape button would (Ok, Cancel or No), and a box that cannot be shown answers None.
// Headless (no display, or SDL's dummy or offscreen video driver), the caption and the text
// go to stderr and the answer is Ok at once, so nothing ever waits for a person in CI.
MessageBoxResult ShowMessageBox(const MessageBoxRequest& request);

// A box's text as shown on a screen: lines longer than columns (counted in characters) broken
// at the last blank that fits, or inside a word too long for a line, never inside a UTF-8
// sequence; the text's own line breaks stay.
std::string WrapMessageBoxText(const char* text, size_t columns);

// True when a box would be shown on a screen rather than written to stderr.
bool IsMessageBoxDisplayAvailable();

// For tests: a presenter answers in place of the screen and of stderr; null restores them.
using MessageBoxPresenter = MessageBoxResult (*)(const MessageBoxRequest& request);
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

} // namespace amv::os
