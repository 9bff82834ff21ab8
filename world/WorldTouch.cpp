/*
 * Answers two kinds of physical request that arrive as property-map messages. WorldTouchService
 * casts a ray from a touched position, merges the touch and what the ray hit into one kept
 * payload, and passes that with the hit entity to the interactable test. LaunchService turns
 * impulse and launch messages into an impulse on a physics component. Both subscribe in their
 * constructors and undo it in their destructors, so the message manager has to outlive them.
 */
#include "world/WorldTouch.h"

#include "app/flow/StoryDataReads.h"
#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/controllers/EffectControllerServices.h"

namespace {

const StringToken kTouchKeyPosition("Position");
const StringToken kTouchKeyTouchType("TouchTypeId");
const StringToken kTouchKeySurfaceType("SurfaceType");
const StringToken kTouchKeySoundSurfaceType("SoundSurfaceType");
const StringToken kTouchKeyClickTransform("ClickTransform");
const StringToken kLaunchKeyCollidedEntity("CollidedEntity");
const StringToken kLaunchKeyNormal("Normal");
const StringToken kLaunchKeyImpulseScale("ImpulseScale");
const StringToken kLaunchKeyTransform("LaunchTransform");

const KRPropertyMap* PayloadOfMessage(KRMessage* message) {
    // Gives null for a null message as well as for one of another class, so LaunchService can call
    // this before it looks at the type id.
    auto* carrier = dynamic_cast<KRPropertyMapMessage*>(message);
    return carrier != nullptr ? carrier->GetPayload() : nullptr;
}

float ImpulseScaleIn(const IKRPropertyContainer& payload) {
    // Without a scale in the payload the direction is applied as it stands. The default is a
    // local, so the value is copied out before the return.
    const float one = 1.0f;
    return *payload.GetValueOrDefault<float>(kLaunchKeyImpulseScale, &one);
}

} // namespace

WorldTouchService::WorldTouchService(KRMessageManager* messages, IGroundRayService* rays,
                                     IInteractableTest* interactable)
    : KRUListener(messages), m_messages(messages), m_rays(rays), m_interactable(interactable),
      m_payload(new KRPropertyMap()) {
    // The id is looked up by name at run time. One that is not positive means there is nothing to
    // subscribe to, and the destructor repeats the same test so that both sides match.
    m_touchWorldId = KRMessageTypeRegistry::Instance().FindIdByName(StringToken("TouchWorld"));
    if (m_messages != nullptr && m_touchWorldId > 0) {
        m_messages->Subscribe(m_touchWorldId, this);
    }
}

WorldTouchService::~WorldTouchService() {
    if (m_messages != nullptr && m_touchWorldId > 0) {
        m_messages->Unsubscribe(m_touchWorldId, this);
    }
}

void WorldTouchService::OnMessage(KRMessage* message) {
    if (message->GetTypeId() != m_touchWorldId) {
        return;
    }
    if (const KRPropertyMap* touch = PayloadOfMessage(message)) {
        Touch(*touch);
    }
}

void WorldTouchService::Touch(const KRPropertyMap& touch) {
    const Vector3* position = touch.GetValueOrDefault<Vector3>(kTouchKeyPosition, nullptr);
    if (position == nullptr || m_rays == nullptr || m_payload == nullptr) {
        return;
    }
    GroundHit hit;
    // The ray ends at the position plus the gravity vector, so gravity sets both its direction and
    // its reach: with gravity (0, -10, 0), a touch at height 12 is tested down to height 2. The
    // payload is not changed until an entity has been hit.
    if (!m_rays->Cast(kCollisionLayerRayWorldOnly, *position, *position + m_rays->GetGravity(),
                      hit)) {
        return;
    }
    Entity* entity = hit.entity.Get();
    if (entity == nullptr) {
        return;
    }
    // The map is kept: entries of earlier touches that this one does not carry stay in it.
    const KRPropertyMapEntry* entries = touch.Entries();
    for (int32_t i = 0; i < touch.Count(); ++i) {
        const KRPropertyValueRef* holder = entries[i].holder;
        // Entries without a value are not copied, so an older value under that key survives. The
        // address test keeps the kept map from being written to while its own entries are walked.
        if (holder == nullptr || !holder->HasValue() || &touch == m_payload.Get()) {
            continue;
        }
        // A clone gives the kept map its own holder, separate from the one in the message.
        if (KRPropertyValueRef* copy = KRPropertyValueRef::Clone(holder)) {
            m_payload->Set(entries[i].key, copy);
        }
    }
    // Written after the copy so that what the ray hit wins over entries of the same names in the
    // touch.
    KRPropertyMap::SetSurfaceType(*m_payload, kTouchKeySurfaceType, hit.surfaceType);
    KRPropertyMap::SetSoundSurfaceType(*m_payload, kTouchKeySoundSurfaceType, hit.soundSurfaceType);
    Matrix44 click;
    // The click transform carries the point the ray hit, not the position that was touched.
    click.Translation(hit.point.x, hit.point.y, hit.point.z);
    KRPropertyMap::SetTransform(*m_payload, kTouchKeyClickTransform, click);
    // A name, as a token or an 8-bit string; a touch that names no type still reaches the
    // test, as the empty type.
    const StringToken touchType = story_data::ReadToken(touch, kTouchKeyTouchType, StringToken());
    if (m_interactable != nullptr) {
        m_interactable->Evaluate(*entity, touchType, *m_payload);
    }
}

LaunchService::LaunchService(KRMessageManager* messages)
    : KRUListener(messages), m_messages(messages) {
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::ApplyImpulse, this);
        m_messages->Subscribe(MsgType::LaunchObject, this);
    }
}

LaunchService::~LaunchService() {
    if (m_messages != nullptr) {
        m_messages->Unsubscribe(MsgType::ApplyImpulse, this);
        m_messages->Unsubscribe(MsgType::LaunchObject, this);
    }
}

void LaunchService::OnMessage(KRMessage* message) {
    const KRPropertyMap* payload = PayloadOfMessage(message);
    if (payload == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::ApplyImpulse) {
        const EntityHandle* collided =
            payload->GetValueOrDefault<EntityHandle>(kLaunchKeyCollidedEntity, nullptr);
        // Both the handle and the entity behind it can be missing; either way the impulse is
        // dropped.
        Entity* entity = collided != nullptr ? collided->Get() : nullptr;
        IPhysicsComponent* physics = entity != nullptr ? FindPhysicsComponent(*entity) : nullptr;
        if (physics == nullptr) {
            return;
        }
        const Vector3 none;
        const Vector3* normal = payload->GetValueOrDefault<Vector3>(kLaunchKeyNormal, &none);
        // The scale multiplies the normal as given: (0, 1, 0) with scale 5 gives an impulse of (0,
        // 5, 0).
        physics->ApplyImpulse(*normal * ImpulseScaleIn(*payload));
    } else if (message->GetTypeId() == MsgType::LaunchObject) {
        // Here the payload itself is searched for the physics component, where an ApplyImpulse
        // message names the entity by handle.
        IPhysicsComponent* physics = FindPhysicsComponent(*payload);
        if (physics == nullptr) {
            return;
        }
        const Matrix44* launch =
            payload->GetValueOrDefault<Matrix44>(kLaunchKeyTransform, &Matrix44::Identity());
        // The third row is the launch direction. Without a transform the identity gives (0, 0, 1),
        // so scale 3 yields (0, 0, 3). The row is not normalised: one of length 2 doubles the
        // impulse.
        const Vector3 forward(launch->At(2, 0), launch->At(2, 1), launch->At(2, 2));
        physics->ApplyImpulse(forward * ImpulseScaleIn(*payload));
    }
}
