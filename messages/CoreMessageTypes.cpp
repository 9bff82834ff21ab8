/*
 * Turns CoreMessageTypes.inc into the static table that the constructor passes to the base class
 * and that Rows and RowCount expose.
 */
#include "messages/CoreMessageTypes.h"

#include "messages/MessageTypeIds.h"

#include <iterator>

namespace {

const MessageTypeRow kCoreRows[] = {
#define AMV_MESSAGE_TYPE(name, prototype, initial)                                                 \
    {#name, &MsgType::name, MessagePrototypeKind::prototype, initial},
#include "messages/CoreMessageTypes.inc"
#undef AMV_MESSAGE_TYPE
};

} // namespace

// Numbering from 1 leaves 0 free as the id of an unknown message.
CoreMessageTypes::CoreMessageTypes()
    : TableMessageTypeModule(kBase, kCoreRows, std::size(kCoreRows)) {}

const MessageTypeRow* CoreMessageTypes::Rows() {
    return kCoreRows;
}

size_t CoreMessageTypes::RowCount() {
    return std::size(kCoreRows);
}
