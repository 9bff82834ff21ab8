#include "messages/CoreMessageTypes.h"

#include "messages/MessageTypeIds.h"

#include <iterator>

namespace {

const MessageTypeRow kRows[] = {
#define AMV_MESSAGE_TYPE(name, prototype, initial)                                                 \
    {#name, &MsgType::name, MessagePrototypeKind::prototype, initial},
#include "messages/CoreMessageTypes.inc"
#undef AMV_MESSAGE_TYPE
};

} // namespace

CoreMessageTypes::CoreMessageTypes() : TableMessageTypeModule(kBase, kRows, std::size(kRows)) {}

const MessageTypeRow* CoreMessageTypes::Rows() {
    return kRows;
}

size_t CoreMessageTypes::RowCount() {
    return std::size(kRows);
}
