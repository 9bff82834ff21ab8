#pragma once

#include "properties/input/InputHandler.h"

// Holds the slot of a handler class that does not exist yet: it does nothing, and it names the
// class it stands for, so that the boot log can count what is still waiting.
class PendingHandler final : public InputHandler {
public:
    explicit PendingHandler(const char* className) : m_className(className) {}

    const char* GetClassName() const { return m_className; }

private:
    const char* m_className;
};
