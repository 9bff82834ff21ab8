/*
 * Turns GameMessageTypes.inc into the static table that the constructor passes to the base class
 * and that Rows and RowCount expose.
 */
#include "messages/GameMessageTypes.h"

#include "messages/MessageTypeIds.h"

#include <iterator>

namespace {

// Including the .inc inside the braces makes each entry one row, so names are added there.
const MessageTypeRow kGameRows[] = {
#define AMV_MESSAGE_TYPE(name, prototype, initial)                                                 \
    {#name, &MsgType::name, MessagePrototypeKind::prototype, initial},
#include "messages/GameMessageTypes.inc"
#undef AMV_MESSAGE_TYPE
};

} // namespace

GameMessageTypes::GameMessageTypes()
    : TableMessageTypeModule(kBase, kGameRows, std::size(kGameRows)) {}

const MessageTypeRow* GameMessageTypes::Rows() {
    return kGameRows;
}

size_t GameMessageTypes::RowCount() {
    return std::size(kGameRows);
}
