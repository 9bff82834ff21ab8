#include "core/platform/InputMethodMessage.h"

InputMethodMessage::InputMethodMessage(uintptr_t window, InputMethodMessageKind kind,
                                       const char16_t* text, int32_t cursor,
                                       int32_t selectionLength)
    : m_window(window), m_kind(kind), m_cursor(cursor), m_selectionLength(selectionLength) {
    if (text == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < kTextCapacity && text[i] != 0; ++i) {
        m_text[i] = text[i];
    }
}

void InputMethodMessage::DefaultProcessing() {
    // The desktop's input method draws its own composition and sends the finished text as
    // characters, so the system has nothing left to do with the message here.
    m_defaultProcessed = true;
}
