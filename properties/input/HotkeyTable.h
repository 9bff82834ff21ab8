#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/input/InputHandler.h"

#include <cstddef>
#include <cstdint>
#include <map>

class HotkeyVisitor;

// Key code to the handlers bound to it, read from one hotkey file. A key may carry several
// handlers; they run in the order they were added. The table holds one reference to every
// handler it stores, once per code it is stored under. Filled once, then only dispatched;
// main thread only.
class HotkeyTable {
public:
    HotkeyTable();
    HotkeyTable(const HotkeyTable&) = delete;
    HotkeyTable& operator=(const HotkeyTable&) = delete;
    ~HotkeyTable();

    // Stores the handler after those already under the code. A null handler stores nothing.
    void Add(int32_t keyCode, InputHandler* handler);

    // Hands the visitor every handler under the code, in stored order. Handlers must not
    // change the table they run from.
    void Dispatch(HotkeyVisitor& visitor, int32_t keyCode) const;

    void Clear();

    size_t GetCount() const { return m_handlers.size(); }
    size_t GetCount(int32_t keyCode) const { return m_handlers.count(keyCode); }
    bool IsEmpty() const { return m_handlers.empty(); }

    // In key order; handlers of one key in stored order.
    using HandlerMap = std::multimap<int32_t, KRIntrusivePointer<InputHandler>>;
    const HandlerMap& GetHandlers() const { return m_handlers; }

private:
    // A multimap inserts equal keys after the ones already present, which is the stored order.
    HandlerMap m_handlers;
};
