/*
 * Steps the attachments and compares them with a list of entries, one for each attached entity.
 * Update advances the manager first and then synchronises: entries without an attachment are let
 * go, and new attachees are recorded and prepared. Entities are matched through the owner id
 * stored on their bodies, and the registry turns those bodies back into entity handles. The
 * cleanup message prunes the same list outside the step.
 */
#include "physics/PhysicsAttachmentTracker.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsRagdoll.h"
#include "physics/PhysicsWorld.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"

#include <cmath>

using amv::physics::MotionType;
using amv::physics::Vec3;

namespace {

const StringToken kTrackerKeyIsAttached("IsAttached");

// Gives 0 for an end without a body, which TrackerEndIs then refuses to match.
uintptr_t TrackerOwnerIdOf(const PhysicsAttachmentEnd& end) {
    const PhysicsBody* body = GetAttachmentEndBody(end);
    return body != nullptr ? GetBodyOwnerGuid(*body) : 0;
}

// Id 0 is no entity: an end without an owner is nobody's, so it never answers for one.
bool TrackerEndIs(const PhysicsAttachmentEnd& end, uintptr_t id) {
    return id != 0 && TrackerOwnerIdOf(end) == id;
}

} // namespace

PhysicsBody* GetAttachmentEndBody(const PhysicsAttachmentEnd& end) {
    return end.ragdoll != nullptr ? end.ragdoll->GetRootBody() : end.body;
}

PhysicsAttachment BehaviorAttachmentManager::GetAttachment(int32_t index) const {
    PhysicsAttachment out;
    // A bad index yields a default attachment. Its ends have no body, so they match no entity in
    // the searches below.
    if (index < 0 || static_cast<size_t>(index) >= m_runtime.GetCount()) {
        return out;
    }
    const amv::behavior::AttachmentInstance& instance = m_runtime.Get(static_cast<size_t>(index));
    out.type = static_cast<int32_t>(instance.setup.type);
    // The ragdoll pointer stays null here, so GetAttachmentEndBody uses the handle's body
    // directly.
    const auto end = [](const amv::behavior::AttachmentHandle& handle) {
        PhysicsAttachmentEnd result;
        result.body = amv::behavior::GetHandleBody(handle);
        result.bone = handle.bone;
        result.localFrame = amv::anim::KitTransform(handle.localFrame);
        return result;
    };
    out.attacher = end(instance.attacher);
    out.attachee = end(instance.attachee);
    return out;
}

PhysicsAttachmentTracker::PhysicsAttachmentTracker(
    amv::physics::World* world, KRMessageManager* messages,
    std::unique_ptr<IPhysicsAttachmentManager> manager, PhysicsWorld* stepSource)
    : KRUListener(messages), m_world(world),
      m_manager(manager != nullptr ? std::move(manager)
                                   : std::make_unique<BehaviorAttachmentManager>()),
      m_stepSource(stepSource) {
    // Without a message manager the tracker still works through Update, but gets no cleanup
    // messages.
    if (messages != nullptr) {
        messages->Subscribe(MsgType::AttachmentCleanup, this);
    }
}

PhysicsAttachmentTracker::~PhysicsAttachmentTracker() = default;

void PhysicsAttachmentTracker::SetEntityManager(IEntityManager* entities) {
    // A null manager, or one that is not also a resolver, leaves the registry null and replaces
    // any registry set earlier.
    m_registry = dynamic_cast<IEntityResolver*>(entities);
}

void PhysicsAttachmentTracker::Update() {
    PhysicsWorld* source = m_stepSource != nullptr ? m_stepSource : GetPhysicsWorld();
    const float dt = source != nullptr ? source->GetStepSize() : 0.0f;
    // Written as a negated comparison so that a NaN step is rejected too. A step of 0.00005 is
    // skipped, while 0.016 runs; the absolute value lets negative steps through as well.
    if (!(std::fabs(dt) > kMinimumStep)) {
        return;
    }
    m_manager->Update(dt);
    Synchronise();
}

// The first match in the manager's order wins. When nothing matches, the output handle is left as
// it was.
bool PhysicsAttachmentTracker::FindAttacheeOf(const EntityHandle& attacher,
                                              EntityHandle& attachee) const {
    for (int32_t i = 0; i < m_manager->GetAttachmentCount(); ++i) {
        const PhysicsAttachment attachment = m_manager->GetAttachment(i);
        if (TrackerEndIs(attachment.attacher, attacher.GetId())) {
            attachee = GetBodyOwnerHandle(GetAttachmentEndBody(attachment.attachee), m_registry);
            return true;
        }
    }
    return false;
}

bool PhysicsAttachmentTracker::FindAttacherOf(const EntityHandle& attachee,
                                              EntityHandle& attacher) const {
    for (int32_t i = 0; i < m_manager->GetAttachmentCount(); ++i) {
        const PhysicsAttachment attachment = m_manager->GetAttachment(i);
        if (TrackerEndIs(attachment.attachee, attachee.GetId())) {
            attacher = GetBodyOwnerHandle(GetAttachmentEndBody(attachment.attacher), m_registry);
            return true;
        }
    }
    return false;
}

// Both ends must match within the same attachment; being attached to other partners does not
// count.
bool PhysicsAttachmentTracker::IsPairAttached(uintptr_t attacherId, uintptr_t attacheeId) const {
    for (int32_t i = 0; i < m_manager->GetAttachmentCount(); ++i) {
        const PhysicsAttachment attachment = m_manager->GetAttachment(i);
        if (TrackerEndIs(attachment.attacher, attacherId) &&
            TrackerEndIs(attachment.attachee, attacheeId)) {
            return true;
        }
    }
    return false;
}

// Keeps an entity to one entry. A second attachment to it would otherwise save the already reduced
// inertia as the value to restore.
bool PhysicsAttachmentTracker::IsTracked(uintptr_t id) const {
    for (const Entry& entry : m_entries) {
        if (entry.attachee.GetId() == id) {
            return true;
        }
    }
    return false;
}

void PhysicsAttachmentTracker::Synchronise() {
    EntityHandle attacher;
    // The index advances only when an entry stays. After erasing entry 1 of 3, the old entry 2
    // sits at 1 and is looked at next.
    for (size_t i = 0; i < m_entries.size();) {
        Entry& entry = m_entries[i];
        Entity* entity = entry.attachee.Get();
        if (entity == nullptr) {
            // The entity is gone: its body is nobody's to restore.
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (FindAttacherOf(entry.attachee, attacher)) {
            ++i;
            continue;
        }
        // The entry must outlive both calls, since the restore reads its saved inertia and its
        // handle; it is erased last.
        SetAttached(*entity, false);
        PrepareAttachedBody(*entry.body, false, &entry);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (int32_t i = 0; i < m_manager->GetAttachmentCount(); ++i) {
        PhysicsBody* body = GetAttachmentEndBody(m_manager->GetAttachment(i).attachee);
        // A body without an owner property belongs to no entity, so there is nobody to flag or
        // track.
        if (body == nullptr || !body->HasProperty(BodyKey::kOwnerGuid)) {
            continue;
        }
        EntityHandle handle = GetBodyOwnerHandle(body, m_registry);
        Entity* entity = handle.Get();
        // An owner that does not resolve could never be let go again.
        if (entity == nullptr || IsTracked(handle.GetId())) {
            continue;
        }
        // The inverse inertia has to be saved before PrepareAttachedBody overwrites it. A body
        // with 2.0 on each axis is set to 0.1 when dynamic, and gets 2.0 back on release.
        m_entries.push_back(
            Entry{handle, amv::physics::PhysRef<PhysicsBody>(body), body->GetInverseInertia()});
        PrepareAttachedBody(*body, true, nullptr);
        SetAttached(*entity, true);
    }
}

// Attaching needs no entry, so null is passed; letting go takes the saved values from the entry
// and does nothing without one.
void PhysicsAttachmentTracker::PrepareAttachedBody(PhysicsBody& body, bool attach,
                                                   const Entry* entry) {
    if (attach) {
        // Bodies that are not dynamic keep their inverse inertia, but are still woken and have
        // their spin cleared.
        if (body.GetMotionType() == MotionType::Dynamic) {
            const float small = kCarriedInverseInertia;
            body.SetInverseInertia(Vec3{small, small, small});
        }
        body.Activate();
        body.SetAngularVelocity(Vec3{});
        return;
    }
    if (entry == nullptr) {
        return;
    }
    if (body.HasProperty(BodyKey::kBodyList)) {
        const auto* list =
            FindPhysicsBodyList(static_cast<uint32_t>(body.GetProperty(BodyKey::kBodyList)));
        if (list != nullptr) {
            for (const auto& sibling : *list) {
                sibling->SetInverseInertia(entry->savedInverseInertia);
            }
        }
    }
    // The body itself is restored whether or not a body list was found.
    body.SetInverseInertia(entry->savedInverseInertia);
    // The handle is resolved again here, and the restore request is skipped when the entity or its
    // physics component is absent.
    if (Entity* entity = entry->attachee.Get()) {
        if (IPhysicsComponent* component = entity->GetPhysicsComponent()) {
            component->RequestRestore();
        }
    }
}

void PhysicsAttachmentTracker::SetAttached(Entity& entity, bool attached) {
    // An entity without a property map is still tracked; it just carries no flag.
    if (IKRPropertyContainer* map = entity.GetPropertyMap()) {
        KRPropertyMap::SetBool(*map, kTrackerKeyIsAttached, attached);
    }
}

// Entries whose attachee has no attachment any more go, as they are: no restore, no
// "IsAttached".
void PhysicsAttachmentTracker::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::AttachmentCleanup) {
        return;
    }
    // Only receives the search's output; what decides is whether an attacher was found.
    EntityHandle attacher;
    std::erase_if(m_entries,
                  [&](const Entry& entry) { return !FindAttacherOf(entry.attachee, attacher); });
}
