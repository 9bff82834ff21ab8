/*
 * Carries a device-lost or device-reset notice; a clone is a new object holding the same unowned
 * device pointer.
 */
#include "render/ral/RALDeviceLostOrResetMessage.h"

#include "messages/MessageTypeIds.h"

RALDeviceLostOrResetMessage::RALDeviceLostOrResetMessage(bool isReset, IRALDevice* owner)
    : KRMessage(MsgType::DeviceLostOrReset), reset(isReset), device(owner) {}

KRMessage* RALDeviceLostOrResetMessage::Clone() const {
    return new RALDeviceLostOrResetMessage(reset, device);
}
