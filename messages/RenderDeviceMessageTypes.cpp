#include "messages/RenderDeviceMessageTypes.h"

#include "messages/MessageTypeIds.h"

#include <iterator>

namespace {

const MessageTypeRow kRows[] = {
    {"DeviceLostOrReset", &MsgType::DeviceLostOrReset, MessagePrototypeKind::None, 0},
};

} // namespace

RenderDeviceMessageTypes::RenderDeviceMessageTypes()
    : TableMessageTypeModule(kBase, kRows, std::size(kRows)) {}
