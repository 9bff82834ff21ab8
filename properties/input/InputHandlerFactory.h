#pragma once

#include "core/refs/KRIntrusivePointer.h"

class InputHandler;
class KRUXMLNode;

// The input system's maker of hotkey handlers, asked once for every child node of every entry
// of a hotkey file.
class InputHandlerFactory {
public:
    virtual ~InputHandlerFactory() = default;

    // A new handler made from the node, or null when the node describes none (text, comments,
    // names the input system does not know); the hotkey loader skips those.
    virtual KRIntrusivePointer<InputHandler> CreateHandler(const KRUXMLNode& node) = 0;
};
