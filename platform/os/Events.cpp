/*
 * Merges SDL's input and the console channel's requests into one first-in, first-out queue. Asking
 * for an event first pumps: SDL's events are translated and appended, then the channel is polled,
 * whose finished requests come in through PushEvent. The translators follow Windows conventions,
 * so one SDL event may yield no queued event, one or several. The queue has no lock, so these
 * functions must not run at the same time on different threads.
 */
#include "platform/os/Events.h"

#include "platform/os/CopyDataChannel.h"
#include "platform/os/VirtualKeys.h"

#include <SDL.h>

#include <deque>

namespace amv::os {

namespace {

std::deque<Event> g_queue;

Event MakeEvent(EventType type, uint32_t window) {
    Event event;
    event.type = type;
    event.window = window;
    return event;
}

void PushCharacter(uint32_t window, char16_t unit) {
    Event event = MakeEvent(EventType::Char, window);
    event.character = unit;
    g_queue.push_back(event);
}

// Decodes UTF-8 into UTF-16 units, U+FFFD for anything malformed; at most `capacity` units.
// Answers the number of units written.
uint32_t DecodeUtf8(const char* text, char16_t* out, uint32_t capacity) {
    // No terminator is written: the caller goes by the count or supplies a zeroed buffer with one
    // unit to spare.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    uint32_t written = 0;
    while (*bytes != 0) {
        // Stands for lead bytes that match no branch below: a stray continuation byte, C0, C1, or
        // F5 and above.
        uint32_t codePoint = 0xFFFD;
        const unsigned char lead = *bytes++;
        uint32_t follow = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            codePoint = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            codePoint = lead & 0x1Fu;
            follow = 1;
            // The smallest code point that needs this many bytes. Anything lower is an overlong
            // form and is replaced below; 0 marks the cases that need no such check.
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            codePoint = lead & 0x0Fu;
            follow = 2;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            codePoint = lead & 0x07u;
            follow = 3;
            minimum = 0x10000;
        }
        for (uint32_t i = 0; i < follow; ++i) {
            // The offending byte is not consumed, so it is decoded next as a lead: E2 41 gives
            // U+FFFD and then "A". The terminating zero fails this test too, which keeps a cut
            // sequence from reading past the end of the text.
            if ((*bytes & 0xC0u) != 0x80u) {
                codePoint = 0xFFFD;
                follow = 0;
                break;
            }
            // Each follower adds six bits. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
            codePoint = (codePoint << 6) | (*bytes++ & 0x3Fu);
        }
        if (minimum != 0 && (codePoint < minimum || codePoint > 0x10FFFF ||
                             (codePoint >= 0xD800 && codePoint < 0xE000))) {
            codePoint = 0xFFFD;
        }
        const uint32_t units = codePoint >= 0x10000 ? 2 : 1;
        // Stops before the character that does not fit, so a surrogate pair is never split at the
        // end of the buffer.
        if (written + units > capacity) {
            break;
        }
        if (units == 2) {
            // U+1F600 leaves 0xF600; its upper bits 0x3D give D83D and its lower ten bits 0x200
            // give DE00.
            codePoint -= 0x10000;
            out[written++] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FFu));
        } else {
            out[written++] = static_cast<char16_t>(codePoint);
        }
    }
    return written;
}

bool IsLeftButtonDown() {
    // For events that do not carry the left button's state themselves: the pointer leaving, and
    // presses of other buttons. It is SDL's state at the time of translation.
    return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
}

// The characters that Windows makes of keys but SDL's text input leaves out.
char16_t ControlCharacter(const SDL_KeyboardEvent& key, uint8_t virtualKey) {
    if ((key.keysym.mod & KMOD_ALT) != 0) {
        return 0;
    }
    switch (virtualKey) {
    // Backspace, Tab, Enter and Escape have virtual-key codes equal to their character codes, so
    // the value passes through unchanged.
    case 8:
    case 9:
    case 13:
    case 27:
        return static_cast<char16_t>(virtualKey);
    default:
        break;
    }
    // Ctrl with a letter gives 1 to 26: for Ctrl+C, 'C' - 'A' + 1 is 3.
    if ((key.keysym.mod & KMOD_CTRL) != 0 && virtualKey >= 'A' && virtualKey <= 'Z') {
        return static_cast<char16_t>(virtualKey - 'A' + 1);
    }
    return 0;
}

void TranslateWindowEvent(const SDL_WindowEvent& source) {
    const uint32_t window = source.windowID;
    switch (source.event) {
    case SDL_WINDOWEVENT_CLOSE:
        g_queue.push_back(MakeEvent(EventType::Close, window));
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Windows activates the application before it hands over the focus.
        g_queue.push_back(MakeEvent(EventType::AppActivated, window));
        g_queue.push_back(MakeEvent(EventType::FocusGained, window));
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST: {
        Event deactivated = MakeEvent(EventType::AppDeactivated, window);
        // The window may already be gone when its event is translated; it then counts as not
        // minimised.
        SDL_Window* sdlWindow = SDL_GetWindowFromID(window);
        deactivated.minimized =
            sdlWindow != nullptr && (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_MINIMIZED) != 0;
        g_queue.push_back(deactivated);
        g_queue.push_back(MakeEvent(EventType::FocusLost, window));
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        g_queue.push_back(MakeEvent(EventType::Minimized, window));
        break;
    case SDL_WINDOWEVENT_RESTORED:
        g_queue.push_back(MakeEvent(EventType::Restored, window));
        break;
    case SDL_WINDOWEVENT_ENTER:
        g_queue.push_back(MakeEvent(EventType::MouseEnter, window));
        break;
    case SDL_WINDOWEVENT_LEAVE: {
        Event leave = MakeEvent(EventType::MouseLeave, window);
        leave.mouse.leftDown = IsLeftButtonDown();
        g_queue.push_back(leave);
        break;
    }
    default:
        break;
    }
}

void TranslateKey(const SDL_KeyboardEvent& source) {
    const KeyCodes codes = KeyCodesFromScancode(source.keysym.scancode);
    // A key without a virtual-key code is dropped entirely, with neither a key event nor a
    // character.
    if (codes.virtualKey == 0) {
        return;
    }
    const bool down = source.type == SDL_KEYDOWN;
    Event event = MakeEvent(down ? EventType::KeyDown : EventType::KeyUp, source.windowID);
    event.key.virtualKey = codes.virtualKey;
    event.key.scanCode = codes.scanCode;
    event.key.alt = (source.keysym.mod & KMOD_ALT) != 0;
    event.key.repeat = source.repeat != 0;
    g_queue.push_back(event);
    // The KeyDown is already queued, so the character follows its key. Auto-repeats are
    // SDL_KEYDOWN as well and produce their character again.
    if (down) {
        const char16_t control = ControlCharacter(source, codes.virtualKey);
        if (control != 0) {
            PushCharacter(source.windowID, control);
        }
    }
}

bool TranslateButton(uint8_t sdlButton, MouseButton& out) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        out = MouseButton::Left;
        return true;
    case SDL_BUTTON_MIDDLE:
        out = MouseButton::Middle;
        return true;
    case SDL_BUTTON_RIGHT:
        out = MouseButton::Right;
        return true;
    // Further mouse buttons have no counterpart in MouseButton; the caller drops their events.
    default:
        return false;
    }
}

void Translate(const SDL_Event& source) {
    switch (source.type) {
    case SDL_QUIT: {
        // A signal or the session ending asks the program to end, not one window to close: a
        // dialog under another would take a close of no window of its own for someone else's.
        Event event = MakeEvent(EventType::Quit, 0);
        event.exitCode = 0;
        g_queue.push_back(event);
        break;
    }
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(source.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKey(source.key);
        break;
    case SDL_TEXTINPUT: {
        // No UTF-8 sequence decodes to more UTF-16 units than it has bytes, so a buffer as long as
        // SDL's text holds all of it.
        char16_t units[SDL_TEXTINPUTEVENT_TEXT_SIZE];
        const uint32_t count = DecodeUtf8(source.text.text, units, SDL_TEXTINPUTEVENT_TEXT_SIZE);
        for (uint32_t i = 0; i < count; ++i) {
            PushCharacter(source.text.windowID, units[i]);
        }
        break;
    }
    case SDL_TEXTEDITING: {
        Event event = MakeEvent(EventType::TextEditing, source.edit.windowID);
        // The event's text starts zeroed and is one unit longer than the capacity given here, so
        // it stays terminated even when the composition is cut.
        DecodeUtf8(source.edit.text, event.editing.text, kEditingTextCapacity);
        event.editing.cursor = source.edit.start;
        event.editing.selectionLength = source.edit.length;
        g_queue.push_back(event);
        break;
    }
    case SDL_MOUSEMOTION: {
        Event event = MakeEvent(EventType::MouseMove, source.motion.windowID);
        event.mouse.x = source.motion.x;
        event.mouse.y = source.motion.y;
        event.mouse.leftDown = (source.motion.state & SDL_BUTTON_LMASK) != 0;
        g_queue.push_back(event);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        MouseButton button = MouseButton::Left;
        if (!TranslateButton(source.button.button, button)) {
            break;
        }
        // SDL click counts of 1, 2, 3 and 4 come out as down, double click, down, double click.
        // Releases stay MouseUp whatever their count.
        EventType type = EventType::MouseUp;
        if (source.type == SDL_MOUSEBUTTONDOWN) {
            // Windows turns every second press of a quick series into a double click.
            type = source.button.clicks >= 2 && source.button.clicks % 2 == 0
                       ? EventType::MouseDoubleClick
                       : EventType::MouseDown;
        }
        Event event = MakeEvent(type, source.button.windowID);
        event.mouse.x = source.button.x;
        event.mouse.y = source.button.y;
        event.mouse.button = button;
        // For the left button the event itself tells the new state; for the others the left button
        // has to be asked for separately.
        event.mouse.leftDown =
            button == MouseButton::Left ? source.type == SDL_MOUSEBUTTONDOWN : IsLeftButtonDown();
        g_queue.push_back(event);
        break;
    }
    case SDL_MOUSEWHEEL: {
        Event event = MakeEvent(EventType::MouseWheel, source.wheel.windowID);
        // The precise value keeps the fractions of a notch that smooth wheels and touchpads
        // report. SDL reverses the sign for a flipped direction, and negating it restores the
        // common meaning.
        float notches = source.wheel.preciseY;
        if (source.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
            notches = -notches;
        }
        event.mouse.wheel = notches;
        g_queue.push_back(event);
        break;
    }
    case SDL_TEXTEDITING_EXT:
        // SDL allocates this event's text and leaves it to the receiver to free. The text itself
        // is not used.
        SDL_free(source.editExt.text);
        break;
    default:
        break;
    }
}

// Takes only what the window owns, in order: SDL numbers the application, window, keyboard and
// mouse events below the game controller's, which stay for the pad.
void PumpSdl() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return;
    }
    // SDL_PeepEvents only looks at what is already queued, so the system's events have to be
    // gathered first.
    SDL_PumpEvents();
    SDL_Event source;
    while (SDL_PeepEvents(&source, 1, SDL_GETEVENT, SDL_QUIT, SDL_MOUSEWHEEL) > 0) {
        Translate(source);
    }
}

} // namespace

bool HasEvent() {
    PumpSdl();
    PollCopyDataChannel();
    return !g_queue.empty();
}

bool NextEvent(Event& out) {
    // Every take pumps again, so a loop over NextEvent also sees events that arrive while it runs.
    if (!HasEvent()) {
        return false;
    }
    out = g_queue.front();
    g_queue.pop_front();
    return true;
}

void PushEvent(const Event& event) {
    g_queue.push_back(event);
}

void PostQuit(int32_t exitCode) {
    // Goes behind whatever is queued already, so earlier events are still delivered before the
    // quit.
    Event event = MakeEvent(EventType::Quit, 0);
    event.exitCode = exitCode;
    g_queue.push_back(event);
}

void ClearEvents() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        // Moves SDL's pending events into g_queue first; clearing the queue alone would let them
        // turn up at the next pump. The channel is not polled, so requests not yet announced
        // remain for later.
        PumpSdl();
    }
    g_queue.clear();
}

} // namespace amv::os
