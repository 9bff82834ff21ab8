/*
 * Handles a release message: finds the parent entity by the GUID in the payload, detaches what is
 * attached to it, then hands each former child that has a physics body back to physics with an
 * optional shared push. The constructor subscribes the listener, and OnMessage does the rest in
 * one pass, keeping no state between messages. The list of children is taken before the detach and
 * used after it.
 */
#include "progression/AttachmentReleaseListener.h"

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/EntityTests.h"
#include "world/EntityWorldServices.h"
#include "world/IPhysicsComponent.h"
#include "world/WorldKeys.h"
#include "world/attach/AttachmentManager.h"

#include <cmath>
#include <vector>

AttachmentReleaseListener::AttachmentReleaseListener(KRMessageManager* messages,
                                                     AttachmentManager* attachments,
                                                     ISettingEntityAccess* entities)
    : KRUListener(messages), m_attachments(attachments), m_entities(entities) {
    // An id of 0 counts as no message type, so nothing is subscribed for it.
    if (messages != nullptr && MsgType::ReleaseAttachments != 0) {
        messages->Subscribe(MsgType::ReleaseAttachments, this);
    }
}

AttachmentReleaseListener::~AttachmentReleaseListener() = default;

void AttachmentReleaseListener::OnMessage(KRMessage* message) {
    // The property map check must come before the static_cast below, which verifies nothing
    // itself.
    if (message == nullptr || !message->IsPropertyMapMessage() || m_entities == nullptr) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    static const StringToken guidKey("GUID");
    static const StringToken impulseKey("Impulse");
    uint32_t guid = 0;
    if (payload == nullptr || !KRPropertyMap::GetGuid(*payload, guidKey, guid)) {
        return;
    }
    Entity* parent = m_entities->FindByGUID(guid);
    if (parent == nullptr) {
        return;
    }
    Vector3 impulse(0.0f, 0.0f, 0.0f);
    // One bad component drops the whole vector: (5, NaN, 0) leaves the impulse at (0, 0, 0), and
    // the release still goes ahead.
    if (const Vector3* given = payload->GetValueOrDefault<Vector3>(impulseKey, nullptr)) {
        // A push that is not a number pushes nothing.
        if (std::isfinite(given->x) && std::isfinite(given->y) && std::isfinite(given->z)) {
            impulse = *given;
        }
    }
    // Gathered before RemoveAll, as the loop below needs the children after they are detached.
    std::vector<EntityHandle> released;
    if (IKRPropertyContainer* properties = parent->GetPropertyMap()) {
        if (IAttachmentComponent* component = FindAttachmentComponent(*properties)) {
            component->GetAttachedEntities(released);
        }
    }
    if (m_attachments != nullptr) {
        m_attachments->RemoveAll(parent);
    }
    // Handles are resolved only now, so a child that no longer resolves, or has no body, is
    // skipped.
    for (const EntityHandle& handle : released) {
        Entity* child = handle.Get();
        IPhysicsComponent* body = child != nullptr ? child->GetPhysicsComponent() : nullptr;
        if (body == nullptr) {
            continue;
        }
        // The body starts where the entity was carried to.
        body->SyncPhysicsFromEntity();
        if (IKRPropertyContainer* properties = child->GetPropertyMap()) {
            KRPropertyMap::SetBool(*properties, kWorldKeyPhysicsDisabled, false);
        }
        body->ApplyImpulse(impulse);
    }
}
