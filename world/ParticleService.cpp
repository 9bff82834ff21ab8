/*
 * Turns particle messages into running particle systems and tracks the ones that may be stopped.
 * OnMessage picks a handler by type id; the trigger handlers work out a name and a matrix and meet
 * in Spawn, which takes an instance from the cache, gives it to the particle manager and keeps a
 * reference in m_started. Stoppable instances are also listed on their entity, where a stop
 * message finds them. Reference counts tell when an effect has ended, so each extra holder of an
 * instance matters to Spawn and to ServiceParticleAttachment::Update.
 */
#include "world/ParticleService.h"

#include "core/math/Matrix44.h"
#include "core/platform/TextConversion.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "world/Entity.h"
#include "world/SurfaceTypeTable.h"
#include "world/attach/AttachmentManager.h"

#include <new>
#include <string>
#include <vector>

namespace {

const StringToken kParticleKeyGUID("GUID");
const StringToken kParticleKeyBoneName("BoneName");
const StringToken kParticleKeySystem("ParticleSystem");
const StringToken kParticleKeyStoppable("Stoppable");
const StringToken kParticleKeyTransform("Transform");
const StringToken kParticleKeyForceIdentity("ForceIdentity");
const StringToken kParticleKeyPropertyKey("PropertyKey");
const StringToken kParticleKeySurfaceType("SurfaceType");
const StringToken kParticleKeyStoppableList("StoppableParticleSystems");

StringToken Narrow(const char16_t* text) {
    if (text == nullptr || *text == 0) {
        return StringToken();
    }
    // The first call measures and the second fills the buffer. A failure of either gives an empty
    // token, which Spawn turns down. Building the token from c_str() ends the name at the first
    // zero.
    std::string narrow(Utf16ToUtf8Length(text), '\0');
    if (narrow.empty() ||
        Utf16ToUtf8(text, static_cast<uint32_t>(narrow.size()), narrow.data()) == 0) {
        return StringToken();
    }
    return StringToken(narrow.c_str());
}

// A wide name the way the cache takes it, or null when the value holds no wide token.
const UnicodeStringToken* WideNameOf(KRPropertyValue* value) {
    if (const UnicodeStringToken* wide = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        return wide;
    }
    return PayloadAs<ResourcePropertyValue>(value);
}

const KRPropertyMap* PayloadOf(KRMessage& message) {
    auto* request = dynamic_cast<KRPropertyMapMessage*>(&message);
    // Null when the message is of another class, even if its type id matched, so each handler
    // checks the result. The payload still belongs to the message.
    return request != nullptr ? request->GetPayload() : nullptr;
}

bool ReadBool(const KRPropertyMap& payload, const StringToken& key) {
    const bool* value = payload.GetValueOrDefault<bool>(key, nullptr);
    // A missing flag reads as false.
    return value != nullptr && *value;
}

KRPropertyVector* StoppableListOf(const Entity& entity) {
    KRIntrusivePointer<KRPropertyVector> list;
    // Null means that no effect was ever listed on this entity or that the entry does not hold a
    // vector.
    if (!KRPropertyMap::GetObjectRef(entity, kParticleKeyStoppableList, list)) {
        return nullptr;
    }
    // The entity keeps its own reference.
    return list.Get();
}

const ParticleSystemInstance* ListedInstance(const KRPropertyVector& list, int32_t index) {
    const KRPropertyValueRef* holder = list.HolderAt(index);
    const auto* instance =
        holder != nullptr ? PayloadAs<StoppableParticleValue>(holder->GetValue()) : nullptr;
    // Null for an entry of another kind as well as for an empty one, so callers can walk the list
    // without checking types.
    return instance != nullptr ? instance->Get() : nullptr;
}

// Every live particle of every layer goes; the emitters go on.
void KillParticles(ParticleSystemInstance& instance) {
    std::vector<uint32_t> kills;
    for (ParticleLayer* layer : instance.GetLayers()) {
        kills.clear();
        // The indices are gathered before anything is removed, because removal changes the count
        // this loop runs to. A layer with 3 particles gives 0, 1, 2 in one call.
        for (uint32_t i = 0; i < layer->GetParticleCount(); ++i) {
            kills.push_back(i);
        }
        if (!kills.empty()) {
            layer->RemoveParticles(kills);
        }
    }
}

} // namespace

// Wrapping the raw pointer takes a reference, so an entry in a stoppable list adds one to the
// instance's count.
StoppableParticleValue::StoppableParticleValue(ParticleSystemInstance* instance)
    : TypedPropertyValue(KRIntrusivePointer<ParticleSystemInstance>(instance)) {}

StoppableParticleValue::StoppableParticleValue(const StoppableParticleValue& other) = default;

StoppableParticleValue::~StoppableParticleValue() = default;

ParticleAttachRequest::ParticleAttachRequest(uint32_t guid, const UnicodeStringToken& system,
                                             const StringToken& attachPoint, bool stoppable)
    : ParticleAttachEventMessage(guid, 0, 0, stoppable ? 1 : 0), m_system(system),
      m_attachPoint(attachPoint) {}

KRMessage* ParticleAttachRequest::Clone() const {
    // Copying as this class keeps the system and attach point, and lets the cast in OnAttach
    // succeed on a clone. The result is null when memory runs out.
    return new (std::nothrow) ParticleAttachRequest(*this);
}

ParticleService::ParticleService(const Services& services)
    : SettingEntitiesMember(services.entities), KRUListener(services.messages),
      m_services(services), m_cache(services.database) {
    if (m_services.messages != nullptr) {
        // This list and the branches in OnMessage have to change together: a type missing here
        // does not arrive through this subscription, and one without a branch is ignored.
        for (int32_t type :
             {MsgType::ParticleTriggerEvent, MsgType::ParticleTriggerAtTransformEvent,
              MsgType::TriggerSurfaceParticlesAtTransform, MsgType::ParticleStopEvent,
              MsgType::RegisterParticleSystem, MsgType::UnregisterParticleSystem,
              MsgType::ParticleAttachEvent}) {
            m_services.messages->Subscribe(type, this);
        }
    }
}

ParticleService::~ParticleService() {
    if (m_services.particles != nullptr) {
        // Only instances started by Spawn are taken out. Those registered by message or owned by
        // attachments are not in m_started. The list may still name effects that ended since the
        // last Spawn, as it is pruned only there.
        for (const auto& instance : m_started) {
            m_services.particles->RemoveInstance(instance.Get());
        }
    }
}

// The returned pointer is borrowed: m_started holds the reference, and a later Spawn may drop it
// once the effect has ended. A caller that needs it longer takes its own, as AddStoppable does
// through the list entry.
ParticleSystemInstance* ParticleService::Spawn(const StringToken& name, const Matrix44& transform) {
    if (name.IsEmpty()) {
        return nullptr;
    }
    KRIntrusivePointer<ParticleSystemInstance> instance = m_cache.Get(name);
    if (!instance) {
        return nullptr;
    }
    // Placed and enabled before the manager gets it, so the manager does not receive it at an old
    // position.
    instance->SetTransform(transform);
    instance->SetEnabledFlag(true);
    instance->SetEnabled(true);
    if (m_services.particles == nullptr) {
        return nullptr;
    }
    m_services.particles->AddInstance(instance.Get());
    // Those only this list still holds have ended and left the manager.
    std::erase_if(m_started, [](const KRIntrusivePointer<ParticleSystemInstance>& started) {
        return started->GetRefCount() <= 1;
    });
    m_started.push_back(instance);
    return instance.Get();
}

void ParticleService::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ParticleTriggerEvent) {
        OnTrigger(*message);
    } else if (type == MsgType::ParticleTriggerAtTransformEvent) {
        OnTriggerAtTransform(*message);
    } else if (type == MsgType::TriggerSurfaceParticlesAtTransform) {
        OnSurfaceTrigger(*message);
    } else if (type == MsgType::ParticleStopEvent) {
        OnStop(*message);
    } else if (type == MsgType::RegisterParticleSystem) {
        OnRegister(*message, true);
    } else if (type == MsgType::UnregisterParticleSystem) {
        OnRegister(*message, false);
    } else if (type == MsgType::ParticleAttachEvent) {
        OnAttach(*message);
    }
}

StringToken ParticleService::SystemNameOf(const KRPropertyValueRef* holder) {
    // A system's name as data writes it: a narrow token, a wide one or plain text of either
    // kind.
    KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (value == nullptr) {
        return StringToken();
    }
    // The kinds are tried in turn, and a value of none of them gives an empty name, just as a
    // missing value does.
    if (const StringToken* token = PayloadAs<StringTokenValue>(value)) {
        return *token;
    }
    if (const UnicodeStringToken* wide = WideNameOf(value)) {
        // Bursts of one effect repeat one name: the last conversion is kept.
        if (!(*wide == m_lastWide)) {
            m_lastWide = *wide;
            m_lastNarrow = Narrow(wide->CStr());
        }
        return m_lastNarrow;
    }
    if (const KRUnicodeString* text = PayloadAs<UnicodeStringValue>(value)) {
        return Narrow(text->CStr());
    }
    if (const KRString* text = PayloadAs<StringPropertyValue>(value)) {
        return StringToken(*text);
    }
    return StringToken();
}

void ParticleService::OnTrigger(KRMessage& message) {
    const KRPropertyMap* payload = PayloadOf(message);
    uint32_t guid = 0;
    if (payload == nullptr || !KRPropertyMap::GetGuid(*payload, kParticleKeyGUID, guid)) {
        return;
    }
    Entity* entity = Entities().FindByGUID(guid);
    if (entity == nullptr) {
        return;
    }
    Matrix44 transform;
    const StringToken* bone =
        payload->GetValueOrDefault<StringToken>(kParticleKeyBoneName, nullptr);
    // The entity's own matrix stands in when no bone is named or the bone is not found, so a wrong
    // bone name moves the effect instead of dropping it.
    if (bone == nullptr || bone->IsEmpty() || !entity->GetBoneTransformByName(*bone, transform)) {
        transform.Copy(entity->GetWorldMatrix());
    }
    ParticleSystemInstance* instance =
        Spawn(SystemNameOf(payload->Get(kParticleKeySystem)), transform);
    // Spawn gives null for an unknown system or without a particle manager; then nothing is listed
    // on the entity.
    if (instance != nullptr && ReadBool(*payload, kParticleKeyStoppable)) {
        AddStoppable(*entity, instance);
    }
}

Matrix44 ParticleService::TriggerTransform(const KRPropertyMap& payload) {
    // A copy: later listeners see the payload as it was sent.
    Matrix44 transform;
    if (const Matrix44* stored =
            payload.GetValueOrDefault<Matrix44>(kParticleKeyTransform, nullptr)) {
        transform.Copy(*stored);
    }
    if (ReadBool(payload, kParticleKeyForceIdentity)) {
        // The position sits in row 3 and has to be saved first, because SetIdentity overwrites it.
        // A rotated matrix with row 3 starting 5, 0, 2 ends as an unrotated, unscaled one at 5, 0,
        // 2.
        const float x = transform.At(3, 0);
        const float y = transform.At(3, 1);
        const float z = transform.At(3, 2);
        transform.SetIdentity();
        transform.At(3, 0) = x;
        transform.At(3, 1) = y;
        transform.At(3, 2) = z;
    }
    return transform;
}

void ParticleService::OnTriggerAtTransform(KRMessage& message) {
    if (const KRPropertyMap* payload = PayloadOf(message)) {
        // An empty name needs no check here, since Spawn returns at once for it.
        Spawn(SystemNameOf(payload->Get(kParticleKeySystem)), TriggerTransform(*payload));
    }
}

void ParticleService::OnSurfaceTrigger(KRMessage& message) {
    const KRPropertyMap* payload = PayloadOf(message);
    if (payload == nullptr || m_services.surfaceTypes == nullptr) {
        return;
    }
    const StringToken* key =
        payload->GetValueOrDefault<StringToken>(kParticleKeyPropertyKey, nullptr);
    const int32_t* surface = payload->GetValueOrDefault<int32_t>(kParticleKeySurfaceType, nullptr);
    const Matrix44* transform =
        payload->GetValueOrDefault<Matrix44>(kParticleKeyTransform, nullptr);
    // All three are required, while OnTriggerAtTransform goes on without a transform. The identity
    // flag is not read on this path.
    if (key == nullptr || surface == nullptr || transform == nullptr) {
        return;
    }
    // The surface number and the property key together select a table value, which may hold the
    // name in whichever form SystemNameOf reads.
    const StringToken name = SystemNameOf(m_services.surfaceTypes->GetSurfaceValue(*surface, *key));
    if (!name.IsEmpty()) {
        const Matrix44 placed(*transform);
        Spawn(name, placed);
    }
}

void ParticleService::OnStop(KRMessage& message) {
    const KRPropertyMap* payload = PayloadOf(message);
    uint32_t guid = 0;
    if (payload == nullptr || !KRPropertyMap::GetGuid(*payload, kParticleKeyGUID, guid)) {
        return;
    }
    if (Entity* entity = Entities().FindByGUID(guid)) {
        // Effects started without the stoppable flag are not in the list and play on.
        StopAllStoppable(*entity);
    }
}

void ParticleService::OnRegister(KRMessage& message, bool add) {
    auto* carried = dynamic_cast<ObjectPointerMessage*>(&message);
    auto* instance =
        carried != nullptr ? dynamic_cast<ParticleSystemInstance*>(carried->GetObject()) : nullptr;
    if (instance == nullptr || m_services.particles == nullptr) {
        return;
    }
    // The instance belongs to the sender and is not added to m_started, so this service's
    // destructor does not take it out of the manager.
    if (add) {
        m_services.particles->AddInstance(instance);
    } else {
        m_services.particles->RemoveInstance(instance);
    }
}

void ParticleService::OnAttach(KRMessage& message) {
    // A message with the attach type id but of another class carries no system name for this code
    // to read, so it is ignored.
    auto* request = dynamic_cast<ParticleAttachRequest*>(&message);
    if (request == nullptr || m_services.attachments == nullptr) {
        return;
    }
    Entity* entity = Entities().FindByGUID(request->GetGUID());
    if (entity == nullptr) {
        return;
    }
    AttachmentFactoryServices services;
    services.manager = m_services.attachments;
    services.database = m_services.database;
    services.particles = m_services.particles;
    services.messages = m_services.messages;
    // The false keeps the entity when the effect ends: Update then drops just the attachment.
    m_services.attachments->AddToEntity(
        new (std::nothrow)
            ServiceParticleAttachment(services, request->GetSystem(), request->GetAttachPoint(),
                                      *entity, false, request->IsStoppable()),
        entity);
}

void ParticleService::AddStoppable(Entity& entity, ParticleSystemInstance* instance) {
    if (instance == nullptr) {
        return;
    }
    KRPropertyVector* list = StoppableListOf(entity);
    if (list == nullptr) {
        KRIntrusivePointer<KRPropertyVector> fresh(new KRPropertyVector());
        KRPropertyMap::SetObject(entity, kParticleKeyStoppableList, fresh.Get());
        // Reading the list back makes sure that the entity really holds it. Going on with the
        // pointer from fresh could leave it dangling, as that reference ends with this block.
        list = StoppableListOf(entity);
        if (list == nullptr) {
            return;
        }
    }
    // No check for duplicates is made: an instance added twice is listed twice and counted twice.
    list->AppendValue(
        KRPropertyType::NotSerialized,
        KRPropertyValueRef::Make(new (std::nothrow) StoppableParticleValue(instance)));
}

void ParticleService::StopAllStoppable(Entity& entity) {
    // A reference of its own keeps the list alive through both loops, even if the entity's entry
    // is replaced meanwhile.
    KRIntrusivePointer<KRPropertyVector> list(StoppableListOf(entity));
    if (!list) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        if (const ParticleSystemInstance* instance = ListedInstance(*list, i)) {
            KillParticles(*const_cast<ParticleSystemInstance*>(instance));
        }
    }
    // Going from the end keeps the remaining indices valid: 3 entries go as 2, 1, 0. Each removal
    // also gives up the entry's reference to its instance.
    for (int32_t i = list->Count() - 1; i >= 0; --i) {
        list->RemoveAt(i);
    }
}

void ParticleService::RemoveStoppable(Entity& entity, const ParticleSystemInstance* instance) {
    KRPropertyVector* list = StoppableListOf(entity);
    if (list == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        if (ListedInstance(*list, i) == instance) {
            // One entry goes per call, which undoes one AddStoppable. Returning at once avoids
            // walking on with shifted indices.
            list->RemoveAt(i);
            return;
        }
    }
}

bool ParticleService::IsStoppable(const Entity& entity, const ParticleSystemInstance* instance) {
    const KRPropertyVector* list = StoppableListOf(entity);
    if (list == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        if (ListedInstance(*list, i) == instance) {
            return true;
        }
    }
    return false;
}

ServiceParticleAttachment::ServiceParticleAttachment(const AttachmentFactoryServices& services,
                                                     const UnicodeStringToken& system,
                                                     const StringToken& attachPoint, Entity& entity,
                                                     bool removeEntityWhenDone, bool stoppable)
    : ParticleAttachmentRecord(services, system, attachPoint, entity), m_manager(services.manager),
      m_messages(services.messages), m_removeEntityWhenDone(removeEntityWhenDone) {
    ParticleSystemInstance* instance = GetInstance();
    // Without an instance the record is still built; its first Update finds nothing to play and
    // removes it.
    if (instance == nullptr) {
        return;
    }
    instance->SetEnabledFlag(true);
    instance->SetEnabled(true);
    if (stoppable) {
        ParticleService::AddStoppable(entity, instance);
        // Remembered so that Update can tell whether the list's reference is part of the count.
        m_listed = instance;
    }
}

ServiceParticleAttachment::~ServiceParticleAttachment() = default;

void ServiceParticleAttachment::Update() {
    ParticleSystemInstance* instance = GetInstance();
    Entity& entity = GetOwner();
    // A "ParticleStopEvent" may have emptied the list meanwhile; the count then no longer
    // includes it.
    const bool listed = m_listed != nullptr && instance == m_listed &&
                        ParticleService::IsStoppable(entity, instance);
    // These are the references that do not mean the effect is playing: this record's, and the
    // list's if it is listed. With the manager a listed effect counts 3, which is more than 2, so
    // it goes on; when the manager lets go it counts 2 and is done. After a stop message empties
    // the list, the same test runs with 2 against 1.
    const int32_t own = listed ? 2 : 1;
    if (instance != nullptr && instance->GetRefCount() > own) {
        ParticleAttachmentRecord::Update();
        return;
    }
    // Finished, or it never loaded or was dropped: the record goes.
    if (m_removeEntityWhenDone && m_messages != nullptr) {
        GuidMessage remove(MsgType::RemoveSpawnedEntity, static_cast<int32_t>(entity.GetGUID()));
        m_messages->Send(&remove);
    } else if (listed) {
        ParticleService::RemoveStoppable(entity, instance);
    }
    if (m_manager != nullptr) {
        // This has to stay last: the manager drops this record here, so no member may be used
        // after the call.
        m_manager->Remove(&entity, this, true);
    }
}
