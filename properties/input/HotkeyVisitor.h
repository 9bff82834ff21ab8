#pragma once

class InputHandler;

// The input system's runner of hotkey handlers: HotkeyTable::Dispatch hands it every handler
// stored under the key that went down.
class HotkeyVisitor {
public:
    virtual ~HotkeyVisitor() = default;

    virtual void VisitHandler(InputHandler& handler) = 0;
};
