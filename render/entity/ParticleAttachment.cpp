/*
 * Keeps one instance of a particle system attached to an entity and registered with the particle
 * manager. Construction loads it, tells the owner and subscribes to the entity's enable messages;
 * from then on Load and Detach work as a pair that OnMessage switches between. Place copies the
 * current transform into the instance, so it has to be called again whenever the entity moves. The
 * destructor undoes the registration, the instance and the subscription.
 */
#include "render/entity/ParticleAttachment.h"

#include "core/math/Matrix44.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "render/entity/IRenderEntity.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "resources/database/ResourceHandle.h"
#include "resources/system/ResourceRequests.h"

ParticleAttachment::ParticleAttachment(const UnicodeStringToken& systemName,
                                       const StringToken& pointName, IKRPropertyContainer* entity,
                                       ResourceDatabase* database, IParticleAttachmentOwner* owner,
                                       ParticleManager* particles, KRMessageManager* messages)
    : KRUListener(messages), m_systemName(systemName), m_pointName(pointName), m_entity(entity),
      m_owner(owner), m_particles(particles), m_database(database) {
    // Load ends in Place, which asks the owner for its entity, so the owner must be able to answer
    // GetEntity before this attachment is registered with it.
    Load();
    if (m_owner != nullptr) {
        m_owner->RegisterAttachment(this);
    }
    // Without an id the entity cannot be addressed, and listening to every entity's
    // messages would switch this system with theirs.
    const uint32_t* guid = m_entity != nullptr
                               ? m_entity->GetValueOrDefault<uint32_t>(StringToken("GUID"), nullptr)
                               : nullptr;
    if (messages != nullptr && guid != nullptr) {
        // The id is kept because the destructor must unsubscribe with the same target, whatever
        // the entity's property holds by then.
        m_target = static_cast<int32_t>(*guid);
        messages->SubscribeTarget(m_target, MsgType::EnableParticleAttachments, this);
        m_subscribed = true;
    }
}

ParticleAttachment::~ParticleAttachment() {
    if (m_owner != nullptr) {
        m_owner->UnregisterAttachment(this);
    }
    Detach();
    if (m_subscribed) {
        GetManager()->UnsubscribeTarget(m_target, MsgType::EnableParticleAttachments, this);
    }
}

bool ParticleAttachment::Load() {
    Detach();
    if (m_database == nullptr) {
        return false;
    }
    ResourceHandle handle;
    RequestResourceRef(*m_database, handle, m_systemName, true, ParticleSystemDef::kResourceType);
    // A resource of another type casts to null like a missing one. Detach has already run, so a
    // failed load leaves nothing attached.
    auto* definition = dynamic_cast<ParticleSystemDef*>(handle.AsResource());
    if (definition == nullptr) {
        return false;
    }
    m_instance = definition->CreateInstance();
    if (m_instance == nullptr) {
        return false;
    }
    if (m_particles != nullptr) {
        m_particles->AddInstance(m_instance.Get());
    }
    Place();
    return true;
}

void ParticleAttachment::Place() {
    IRenderEntity* entity = m_owner != nullptr ? m_owner->GetEntity() : nullptr;
    if (m_instance == nullptr || entity == nullptr) {
        return;
    }
    // Starts as the entity's world matrix, which remains the result when the lookup does not
    // replace it.
    Matrix44 transform(entity->GetWorldMatrix());
    FindAttachTransform(*entity, m_pointName, transform);
    m_instance->SetTransform(transform);
}

void ParticleAttachment::Detach() {
    if (m_instance == nullptr) {
        return;
    }
    // Removal needs the pointer, so it comes before the reference is dropped.
    if (m_particles != nullptr) {
        m_particles->RemoveInstance(m_instance.Get());
    }
    m_instance.Reset();
}

void ParticleAttachment::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::EnableParticleAttachments) {
        return;
    }
    const auto* enable = dynamic_cast<const BoolMessage*>(message);
    if (enable == nullptr) {
        return;
    }
    // A true message while an instance is attached does nothing, so the running effect is not
    // restarted.
    if (!enable->GetValue()) {
        Detach();
    } else if (m_instance == nullptr) {
        Load();
    }
}
