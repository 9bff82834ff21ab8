/*
 * Holds counted handler references by key code and passes those under one code to a visitor, one
 * after another.
 */
#include "properties/input/HotkeyTable.h"

#include "properties/input/HotkeyVisitor.h"

HotkeyTable::HotkeyTable() = default;

HotkeyTable::~HotkeyTable() = default;

void HotkeyTable::Add(int32_t keyCode, InputHandler* handler) {
    if (handler == nullptr) {
        return;
    }
    m_handlers.emplace(keyCode, KRIntrusivePointer<InputHandler>(handler));
}

void HotkeyTable::Dispatch(HotkeyVisitor& visitor, int32_t keyCode) const {
    // A code without handlers gives an empty range. The dereference below needs no null check,
    // because Add turns null handlers away.
    const auto [first, last] = m_handlers.equal_range(keyCode);
    for (auto it = first; it != last; ++it) {
        visitor.VisitHandler(*it->second);
    }
}

void HotkeyTable::Clear() {
    m_handlers.clear();
}
