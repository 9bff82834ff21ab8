#pragma once

#include "core/refs/KRURefCounted.h"

// What a hotkey or an input mode runs: made by the input system's factories, kept counted in
// the hotkey tables and the input configuration, run by the input system's HotkeyVisitor and
// by the active handler list. Every operation but the destructor does nothing by default.
class InputHandler : public KRURefCounted {
public:
    ~InputHandler() override;

    // Called once the handler joins the active list, before its first Update.
    virtual void Activate() {}
    // Called at once when a mode switch or a removal takes it out of the active list.
    virtual void Deactivate() {}
    // Once per frame while active.
    virtual void Update() {}
    // After a setting became active: the handler reads its settings again.
    virtual void Refresh() {}
    // The update order: lower values update first.
    virtual float GetValue() const { return 0.0f; }
};
