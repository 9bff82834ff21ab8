#pragma once

#include <cstdint>

// What the input method is doing with the text being composed.
enum class InputMethodMessageKind : uint32_t {
    Composition = 1,    // the composition text changed
    EndComposition = 2, // the composition ended; the result arrives as characters
};

// One input-method message as the window hands it to the event sink, which owns it from then
// on. Text that does not fit is cut.
class InputMethodMessage {
public:
    static constexpr uint32_t kTextCapacity = 32;

    InputMethodMessage(uintptr_t window, InputMethodMessageKind kind, const char16_t* text,
                       int32_t cursor, int32_t selectionLength);
    InputMethodMessage(const InputMethodMessage&) = delete;
    InputMethodMessage& operator=(const InputMethodMessage&) = delete;
    virtual ~InputMethodMessage() = default;

    // What the system does with a message nobody handles.
    virtual void DefaultProcessing();

    uintptr_t GetWindow() const { return m_window; }
    InputMethodMessageKind GetKind() const { return m_kind; }
    const char16_t* GetText() const { return m_text; }
    int32_t GetCursor() const { return m_cursor; }
    int32_t GetSelectionLength() const { return m_selectionLength; }
    bool WasDefaultProcessed() const { return m_defaultProcessed; }

private:
    uintptr_t m_window;
    InputMethodMessageKind m_kind;
    char16_t m_text[kTextCapacity + 1] = {};
    int32_t m_cursor;
    int32_t m_selectionLength;
    bool m_defaultProcessed = false;
};
