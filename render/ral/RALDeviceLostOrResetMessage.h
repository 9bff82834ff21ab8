#pragma once

#include "messages/KRMessage.h"

class IRALDevice;

// Sent by the scene renderer: reset false when the device was lost (drop default-pool
// resources), true after a successful reset (make them again).
class RALDeviceLostOrResetMessage : public KRMessage {
public:
    RALDeviceLostOrResetMessage(bool reset, IRALDevice* device);
    KRMessage* Clone() const override;

    bool reset;
    IRALDevice* device;
};
