/*
 * Turns AppMessageTypes.inc into a static table that the base class and the static accessors
 * share.
 */
#include "messages/AppMessageTypes.h"

#include "messages/MessageTypeIds.h"

#include <iterator>

namespace {

// Text and id pointer come from the same macro argument, so an entry without a matching MsgType
// global does not compile.
const MessageTypeRow kRows[] = {
#define AMV_MESSAGE_TYPE(name, prototype, initial)                                                 \
    {#name, &MsgType::name, MessagePrototypeKind::prototype, initial},
#include "messages/AppMessageTypes.inc"
#undef AMV_MESSAGE_TYPE
};

} // namespace

AppMessageTypes::AppMessageTypes() : TableMessageTypeModule(kBase, kRows, std::size(kRows)) {}

const MessageTypeRow* AppMessageTypes::Rows() {
    return kRows;
}

size_t AppMessageTypes::RowCount() {
    return std::size(kRows);
}
