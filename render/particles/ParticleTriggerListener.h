#pragma once

#include "messages/KRUListener.h"
#include "render/particles/ParticleServices.h"

class KRMessage;
class KRMessageManager;

// Turns "ParticleTriggerInDirection" into "ParticleTriggerAtTransformEvent": the effect faces
// the given direction as seen from the current camera. The payload travels on, its
// "Transform" turned in place.
class ParticleTriggerListener final : public KRUListener {
public:
    // The cameras are not owned; null turns nothing until they are connected.
    ParticleTriggerListener(KRMessageManager* manager, ICameraRelativeRotation* cameras);

    void OnMessage(KRMessage* message) override;

private:
    ICameraRelativeRotation* m_cameras;
    IdentityCameraRelativeRotation m_noCameras;
};
