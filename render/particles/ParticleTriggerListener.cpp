/*
 * Redirects a particle trigger before passing it on. The constructor subscribes to the direction
 * message; OnMessage takes the matrix and direction from its payload, builds one rotation from the
 * heading and gets another from the camera source, writes their product with the matrix back into
 * the payload, and sends that same payload on in the at-transform event.
 */
#include "render/particles/ParticleTriggerListener.h"

#include "core/math/Angles.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "properties/KRPropertyMap.h"

ParticleTriggerListener::ParticleTriggerListener(KRMessageManager* manager,
                                                 ICameraRelativeRotation* cameras)
    : KRUListener(manager), m_cameras(cameras != nullptr ? cameras : &m_noCameras) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::ParticleTriggerInDirection, this);
    }
}

void ParticleTriggerListener::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::ParticleTriggerInDirection ||
        !message->IsPropertyMapMessage()) {
        return;
    }
    KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    if (payload == nullptr) {
        return;
    }
    Matrix44* transform = KRPropertyMap::FindValue<Matrix44>(*payload, StringToken("Transform"));
    const Vector3* given =
        KRPropertyMap::FindValue<Vector3>(*payload, StringToken("DirectionVector"));
    // Without either there is nothing to place or to aim: no effect rather than one at the
    // origin.
    if (transform == nullptr || given == nullptr) {
        return;
    }
    // Only the heading counts; straight up or down (no heading at all) turns nothing.
    Vector3 direction(given->x, given->y, 0.0f);
    Matrix44 turn;
    if (!direction.IsZero()) {
        // A given (3, 4, 12) was flattened to (3, 4, 0) and becomes (0.6, 0.8, 0), a quarter turn
        // away from +Z. A zero vector has no length to divide by, hence the test above.
        direction.Normalize();
        Vector3 axis;
        float angle = 0.0f;
        RotationBetweenVectors(Vector3(0.0f, 0.0f, 1.0f), direction, axis, angle);
        turn.RotationAxis(angle, axis);
    }
    Matrix44 camera;
    m_cameras->CameraRelativeDirectionRotation(direction, 0, 0, camera);

    // The position is set aside and written back so that the effect turns on the spot. Left in the
    // product, a position of (10, 0, 0) could be swung round the origin by turn.
    const float tx = transform->At(3, 0);
    const float ty = transform->At(3, 1);
    const float tz = transform->At(3, 2);
    transform->At(3, 0) = 0.0f;
    transform->At(3, 1) = 0.0f;
    transform->At(3, 2) = 0.0f;
    const Matrix44 turned = camera * (*transform * turn);
    transform->Copy(turned);
    transform->At(3, 0) = tx;
    transform->At(3, 1) = ty;
    transform->At(3, 2) = tz;

    ParticleTriggerAtTransformEventMessage event;
    event.SetPayload(payload);
    // With no manager nothing is sent, though the payload's matrix has been changed already.
    if (KRMessageManager* manager = GetManager()) {
        manager->Send(&event);
    }
}
