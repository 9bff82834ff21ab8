#pragma once

#include "core/refs/KRURefCounted.h"

// What a hotkey runs: made by the input system's InputHandlerFactory from one node of a
// hotkey file, kept counted in the hotkey tables and run by the input system's HotkeyVisitor,
// which knows its own handler classes.
class InputHandler : public KRURefCounted {
public:
    ~InputHandler() override;
};
