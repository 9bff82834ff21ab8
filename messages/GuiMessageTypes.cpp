/*
 * Turns GuiMessageTypes.inc into the static table that the constructor passes to the base class
 * and that Rows and RowCount expose.
 */
#include "messages/GuiMessageTypes.h"

#include "messages/MessageTypeIds.h"

#include <iterator>

namespace {

const MessageTypeRow kGuiRows[] = {
#define AMV_MESSAGE_TYPE(name, prototype, initial)                                                 \
    {#name, &MsgType::name, MessagePrototypeKind::prototype, initial},
#include "messages/GuiMessageTypes.inc"
#undef AMV_MESSAGE_TYPE
};
// Ties the .inc to the header: a 27th entry fails to compile until kNameCount is raised.
static_assert(std::size(kGuiRows) == GuiMessageTypes::kNameCount);

} // namespace

GuiMessageTypes::GuiMessageTypes() : TableMessageTypeModule(kBase, kGuiRows, std::size(kGuiRows)) {}

const MessageTypeRow* GuiMessageTypes::Rows() {
    return kGuiRows;
}

size_t GuiMessageTypes::RowCount() {
    return std::size(kGuiRows);
}
