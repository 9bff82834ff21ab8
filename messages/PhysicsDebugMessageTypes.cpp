#include "messages/PhysicsDebugMessageTypes.h"

#include "messages/MessageTypeIds.h"

#include <iterator>

namespace {

const MessageTypeRow kRows[] = {
    {"DrawNavRepAll", &MsgType::DrawNavRepAll, MessagePrototypeKind::None, 0},
};

} // namespace

PhysicsDebugMessageTypes::PhysicsDebugMessageTypes()
    : TableMessageTypeModule(kBase, kRows, std::size(kRows)) {}
