/*
 * Builds the particle and event records an entity carries, each queued on the manager's update
 * list by its base class for as long as it lives. A factory turns a name, a bone and a description
 * into one record; for particles the description's flags decide between a plain record and one
 * that removes itself. The manager then drives placing through Update, while Enable and Disable
 * start and drop what the record wraps. The parent's component owns the finished record, so a
 * self-destructing one leaves through the manager and not by deleting itself.
 */
#include "world/attach/AttachmentFactories.h"

#include "app/flow/StoryDataReads.h"
#include "core/platform/TextConversion.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "render/entity/EventList.h"
#include "render/entity/ParticleAttachment.h"
#include "render/particles/ParticleSystem.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/attach/AttachmentManager.h"
#include "world/attach/AttachmentUpdateList.h"

#include <string>
#include <vector>

namespace {

const StringToken kAttachFactoryKeyGUID("GUID");
const StringToken kAttachFactoryKeySelfDestruct("SelfDestruct");
const StringToken kAttachFactoryKeyDestroyParent("DestroyParent");
const StringToken kAttachFactoryKeyStoppable("Stoppable");

// The buffer has at least one element, so the terminator can be written even for empty text. A
// null name is read as empty text, and a failed conversion is cut to empty instead of passing on
// half-written characters.
UnicodeStringToken WideNameOf(const StringToken& name) {
    const char* text = name.CStr() != nullptr ? name.CStr() : "";
    const uint32_t length = Utf8ToUtf16Length(text);
    std::vector<char16_t> wide(length > 0 ? length : 1, u'\0');
    if (length == 0 || Utf8ToUtf16(text, length, wide.data()) == 0) {
        wide[0] = u'\0';
    }
    return UnicodeStringToken(wide.data());
}

// The particle attachment reads only its entity's "GUID" to address its messages. It gets a
// map of its own holding that: the entity's map would hold the attachment through the
// component and never be freed.
KRIntrusivePointer<KRPropertyMap> GuidMapOf(Entity& entity) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, kAttachFactoryKeyGUID, entity.GetGUID());
    return map;
}

// Sums over the layers, skipping null ones: layers of 3, null and 4 give 7. The self-destructing
// record compares the sum with zero to learn whether anything is still visible.
uint32_t LiveParticles(const ParticleSystemInstance& instance) {
    uint32_t count = 0;
    for (const ParticleLayer* layer : instance.GetLayers()) {
        if (layer != nullptr) {
            count += layer->GetParticleCount();
        }
    }
    return count;
}

} // namespace

// Runs before the derived part is built, so the list may only store the pointer here; a virtual
// call would not reach the finished record. Without a list the record still works but gets no
// updates from the manager.
AttachmentRecord::AttachmentRecord(AttachmentUpdateList* list) : m_list(list) {
    if (m_list != nullptr) {
        m_list->AddDeferred(this);
    }
}

// The derived members are already gone at this point, so the list can use the pointer only to
// identify the record, not to call it.
AttachmentRecord::~AttachmentRecord() {
    if (m_list != nullptr) {
        m_list->RemoveDeferred(this);
    }
}

// The attachment receives this record as its owner while m_particles is still null. Until
// construction ends the owner callbacks may therefore rely on m_entity, which is already set, but
// not on GetInstance or GetBone.
ParticleAttachmentRecord::ParticleAttachmentRecord(const AttachmentFactoryServices& services,
                                                   const UnicodeStringToken& system,
                                                   const StringToken& bone, Entity& entity)
    : AttachmentRecord(services.manager != nullptr ? services.manager->GetUpdateList() : nullptr),
      m_entity(entity) {
    std::string narrow;
    if (system.CStr() != nullptr) {
        narrow.resize(Utf16ToUtf8Length(system.CStr()));
        if (narrow.empty() || Utf16ToUtf8(system.CStr(), narrow.size(), narrow.data()) == 0) {
            // A failed conversion may leave partial text behind, so the buffer becomes a lone
            // terminator and the name reads as empty.
            narrow.assign(1, '\0');
        }
    }
    m_name = StringToken(narrow.c_str());
    KRIntrusivePointer<KRPropertyMap> guid = GuidMapOf(entity);
    m_particles = std::make_unique<ParticleAttachment>(system, bone, guid.Get(), services.database,
                                                       this, services.particles, services.messages);
}

// Defined here because the header only forward-declares ParticleAttachment, and unique_ptr needs
// the complete type to delete it.
ParticleAttachmentRecord::~ParticleAttachmentRecord() = default;

void ParticleAttachmentRecord::Update() {
    m_particles->Place();
}

// Loads only when no instance exists, so enabling a running system twice does not restart it.
void ParticleAttachmentRecord::Enable() {
    if (m_particles->GetInstance() == nullptr) {
        m_particles->Load();
    }
}

void ParticleAttachmentRecord::Disable() {
    m_particles->Detach();
}

IRenderEntity* ParticleAttachmentRecord::GetEntity() {
    return &m_entity;
}

ParticleSystemInstance* ParticleAttachmentRecord::GetInstance() const {
    return m_particles->GetInstance();
}

const StringToken& ParticleAttachmentRecord::GetBone() const {
    return m_particles->GetPointName();
}

// The base gets a copy of the services without messages, while the listener base gets the real
// manager. Were both given it, the plain reaction to "EnableParticleAttachments" would compete
// with OnMessage below.
SelfDestructingParticleAttachment::SelfDestructingParticleAttachment(
    const AttachmentFactoryServices& services, const UnicodeStringToken& system,
    const StringToken& bone, Entity& entity, bool destroyParent, bool stoppable)
    : ParticleAttachmentRecord(
          [&services] {
              // The record hears "EnableParticleAttachments" itself: a stoppable system stops
              // emitting where a plain one would be dropped.
              AttachmentFactoryServices quiet = services;
              quiet.messages = nullptr;
              return quiet;
          }(),
          system, bone, entity),
      KRUListener(services.messages), m_manager(services.manager), m_graveyard(services.graveyard),
      m_destroyParent(destroyParent), m_stoppable(stoppable) {
    // An entity with GUID 0 cannot be addressed, so nothing is subscribed and m_target stays 0,
    // which tells the destructor there is nothing to undo.
    if (services.messages != nullptr && entity.GetGUID() != 0) {
        m_target = static_cast<int32_t>(entity.GetGUID());
        services.messages->SubscribeTarget(m_target, MsgType::EnableParticleAttachments, this);
    }
}

SelfDestructingParticleAttachment::~SelfDestructingParticleAttachment() {
    if (m_target != 0 && GetManager() != nullptr) {
        GetManager()->UnsubscribeTarget(m_target, MsgType::EnableParticleAttachments, this);
    }
}

// A new system has no particles yet, so zero counts as finished only after some were seen: live
// counts of 0, 12, 5, 0 keep the record for three updates and remove it on the fourth. A dropped
// system has no instance and skips the wait.
void SelfDestructingParticleAttachment::Update() {
    ParticleAttachmentRecord::Update();
    ParticleSystemInstance* instance = GetInstance();
    if (instance != nullptr) {
        const uint32_t live = LiveParticles(*instance);
        if (live > 0 || !m_sawParticles) {
            m_sawParticles = m_sawParticles || live > 0;
            return;
        }
    }
    // The parent goes to the graveyard first because Remove deletes this record, and
    // m_destroyParent and m_graveyard with it.
    Entity& parent = GetOwner();
    if (m_destroyParent && m_graveyard != nullptr && *m_graveyard != nullptr) {
        (*m_graveyard)->PutInGraveyard(&parent);
    }
    if (m_manager != nullptr) {
        // Deletes this record; it is only queued for removal from the list being walked.
        m_manager->Remove(&parent, this, true);
    }
}

void SelfDestructingParticleAttachment::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::EnableParticleAttachments) {
        return;
    }
    const auto* enable = dynamic_cast<const BoolMessage*>(message);
    if (enable == nullptr) {
        return;
    }
    if (enable->GetValue()) {
        Enable();
    } else if (m_stoppable) {
        // Stopping the emitters keeps the instance, so particles already in the air live out their
        // time and Update removes the record after the last one.
        if (ParticleSystemInstance* instance = GetInstance()) {
            instance->StopEmitters();
        }
    } else {
        // Drops the instance at once; the next Update finds none and removes the record.
        Disable();
    }
}

EventAttachmentRecord::EventAttachmentRecord(const AttachmentFactoryServices& services,
                                             const StringToken& name,
                                             IKRPropertyContainer& description, Entity& entity)
    : AttachmentRecord(services.manager != nullptr ? services.manager->GetUpdateList() : nullptr),
      m_events(std::make_unique<EventList>(services.messages, services.messageFactory, name,
                                           description, EntityHandle(&entity, nullptr))) {}

EventAttachmentRecord::~EventAttachmentRecord() = default;

const StringToken& EventAttachmentRecord::GetName() const {
    return m_events->GetName();
}

void EventAttachmentRecord::Enable() {
    m_events->Activate();
}

void EventAttachmentRecord::Disable() {
    m_events->Deactivate();
}

// The caller must take ownership of the result, which is already queued for updates.
// "DestroyParent" and "Stoppable" are read only when "SelfDestruct" is true and have no effect on
// a plain record.
IAttachment* ParticleAttachmentFactory::Create(const StringToken& name, const StringToken& bone,
                                               IKRPropertyContainer& description, Entity& entity) {
    const UnicodeStringToken wide = WideNameOf(name);
    if (story_data::ReadBool(description, kAttachFactoryKeySelfDestruct, false)) {
        return new SelfDestructingParticleAttachment(
            m_services, wide, bone, entity,
            story_data::ReadBool(description, kAttachFactoryKeyDestroyParent, false),
            story_data::ReadBool(description, kAttachFactoryKeyStoppable, false));
    }
    return new ParticleAttachmentRecord(m_services, wide, bone, entity);
}

IAttachment* EventAttachmentFactory::Create(const StringToken& name, const StringToken& /*bone*/,
                                            IKRPropertyContainer& description, Entity& entity) {
    return new EventAttachmentRecord(m_services, name, description, entity);
}
