/*
 * Hands a one-row table, tying the name to its type-id global, to the table-driven base class
 * together with the base id.
 */
#include "messages/PhysicsDebugMessageTypes.h"

#include "messages/MessageTypeIds.h"

#include <iterator>

namespace {

const MessageTypeRow kPhysicsDebugRows[] = {
    {"DrawNavRepAll", &MsgType::DrawNavRepAll, MessagePrototypeKind::None, 0},
};

} // namespace

PhysicsDebugMessageTypes::PhysicsDebugMessageTypes()
    : TableMessageTypeModule(kBase, kPhysicsDebugRows, std::size(kPhysicsDebugRows)) {}
