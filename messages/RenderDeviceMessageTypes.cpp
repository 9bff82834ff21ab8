/*
 * Passes a single-row table, linking the device's message name to its type-id global, to the
 * table-driven base class.
 */
#include "messages/RenderDeviceMessageTypes.h"

#include "messages/MessageTypeIds.h"

#include <iterator>

namespace {

const MessageTypeRow kRenderDeviceRows[] = {
    {"DeviceLostOrReset", &MsgType::DeviceLostOrReset, MessagePrototypeKind::None, 0},
};

} // namespace

RenderDeviceMessageTypes::RenderDeviceMessageTypes()
    : TableMessageTypeModule(kBase, kRenderDeviceRows, std::size(kRenderDeviceRows)) {}
