/*
 * Turns physical contacts and hand impacts into one-shot sound events. OnMessage unpacks either
 * message into the same arguments for Play, which drops repeats, quiet contacts and silent
 * surfaces, then sets up a one-time emitter and posts an event named after both surfaces. Pairs
 * that sounded are kept in m_pairs, oldest first, and Update has to run regularly to forget them,
 * or Play ends up refusing everything.
 */
#include "audio/CollisionSoundManager.h"

#include "audio/SoundDataAccess.h"
#include "audio/SoundEmitterManager.h"
#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "properties/KRPropertyMap.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumNameTable.h"
#include "world/Entity.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// Names outside the table count as 0, as "Silent" does.
int32_t SurfaceValue(const StringToken& name) {
    // The lookup hands back a row even when the name is unknown, so the row's name is compared
    // before its value is used.
    const EnumNameRow& row = GetSoundSurfaceTypeConverter().FindByName(name.CStr());
    return std::strcmp(row.name, name.CStr()) == 0 ? row.value : 0;
}

// The entity's own surface: the first "EntitySoundData" entry with a "SoundMaterial" string
// (a "string" key, which data may also give as a token or a unicode text).
StringToken OwnSurface(Entity& entity) {
    KRIntrusivePointer<KRPropertyVector> entries = sound_data::List(entity, "EntitySoundData");
    for (int32_t i = 0; entries && i < entries->Count(); ++i) {
        const IKRPropertyContainer* entry = sound_data::MapIn(entries->HolderAt(i));
        StringToken material;
        if (entry != nullptr && sound_data::AnyText(*entry, "SoundMaterial", material)) {
            return material;
        }
    }
    return StringToken();
}

} // namespace

CollisionSoundManager::CollisionSoundManager(KRMessageManager* messages, SoundSystem* system,
                                             SoundEmitterManager* emitters,
                                             ISoundEntityLookup* entities, const FrameClock* clock)
    : KRUListener(messages), m_system(system), m_emitters(emitters), m_entities(entities),
      m_clock(clock) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::CollisionDetected, this);
        messages->Subscribe(MsgType::SoundImpact, this);
    }
}

CollisionSoundManager::~CollisionSoundManager() {
    if (KRMessageManager* messages = GetManager()) {
        messages->Unsubscribe(MsgType::CollisionDetected, this);
        messages->Unsubscribe(MsgType::SoundImpact, this);
    }
}

// Drops at most one pair per call, the oldest, once more than half a second has built up. The
// timer restarts from zero and does not carry the excess over, so a two-second frame still forgets
// one pair, not four.
void CollisionSoundManager::Update() {
    m_forgetTimer += m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    if (m_forgetTimer > kForgetInterval) {
        if (!m_pairs.empty()) {
            m_pairs.erase(m_pairs.begin());
        }
        m_forgetTimer = 0.0f;
    }
}

void CollisionSoundManager::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::CollisionDetected) {
        const auto* contact = dynamic_cast<const TwoEntityMessage*>(message);
        // Contacts whose first extra word is not zero make no sound; the second extra word holds
        // the bits of a float, the magnitude.
        if (contact == nullptr || contact->GetExtraWord(0) != 0) {
            return;
        }
        const CollisionBodyRecord& a = contact->GetFirstBody();
        const CollisionBodyRecord& b = contact->GetSecondBody();
        Play(a.entity, b.entity, static_cast<int32_t>(a.properties[1]),
             static_cast<int32_t>(b.properties[1]), contact->GetContactVector(0),
             contact->GetContactVector(1), StringToken(),
             std::bit_cast<float>(contact->GetExtraWord(1)));
        return;
    }
    if (message->GetTypeId() != MsgType::SoundImpact) {
        return;
    }
    const auto* withMap = dynamic_cast<const KRPropertyMapMessage*>(message);
    const KRPropertyMap* payload = withMap != nullptr ? withMap->GetPayload() : nullptr;
    if (payload == nullptr) {
        return;
    }
    // Without its entity, its surface or its place an impact cannot sound.
    uint32_t guid = 0;
    const bool hasGuid = sound_data::Guid(*payload, guid);
    const int32_t* surface = sound_data::Int(*payload, "SoundSurfaceType");
    const Matrix44* click =
        payload->GetValueOrDefault<Matrix44>(StringToken("ClickTransform"), nullptr);
    if (!hasGuid || surface == nullptr || click == nullptr) {
        return;
    }
    // A missing swipe counts as 0, which is below the quiet limit, so such an impact sounds only
    // if it names a SoundImpactProperty.
    const float* swipe = sound_data::Float(*payload, "SwipeMagnitude");
    const EntityHandle target =
        m_entities != nullptr ? m_entities->FindEntity(guid) : EntityHandle();
    // The hand has no entity, so its empty handle makes SurfaceName fall back to kHandSurface. The
    // position comes from elements 12 to 14 of the click matrix and the direction from elements 8
    // to 10.
    Play(EntityHandle(), target, kHandSurface, *surface,
         Vector3(click->m[12], click->m[13], click->m[14]),
         Vector3(click->m[8], click->m[9], click->m[10]),
         sound_data::Token(*payload, "SoundImpactProperty"), swipe != nullptr ? *swipe : 0.0f);
}

// A surface named in the entity's own data wins over the material number of the contact. A number
// that matches no row gives "Silent", which makes Play drop the sound.
StringToken CollisionSoundManager::SurfaceName(const EntityHandle& party, int32_t material) const {
    if (Entity* entity = party.Get()) {
        const StringToken own = OwnSurface(*entity);
        if (!own.IsEmpty()) {
            return own;
        }
    }
    const EnumNameRow& row = GetSoundSurfaceTypeConverter().FindByValue(material);
    return row.value == material ? StringToken(row.name) : StringToken("Silent");
}

// Ordering by surface value gives a pair one event name whichever body is reported first: with
// values 3 for A and 7 for B, both orders give "Play_Collision_B_A".
StringToken CollisionSoundManager::EventName(const StringToken& nameA, const StringToken& nameB) {
    const bool aFirst = SurfaceValue(nameA) >= SurfaceValue(nameB);
    const StringToken& first = aFirst ? nameA : nameB;
    const StringToken& second = aFirst ? nameB : nameA;
    char buffer[kNameBufferSize];
    std::snprintf(buffer, sizeof(buffer), "Play_Collision_%s_%s", first.CStr(), second.CStr());
    return StringToken(buffer);
}

void CollisionSoundManager::Play(const EntityHandle& a, const EntityHandle& b, int32_t materialA,
                                 int32_t materialB, const Vector3& position,
                                 const Vector3& direction, const StringToken& property,
                                 float magnitude) {
    // With nine pairs remembered, new pairs are refused as well until Update frees a place.
    if (m_pairs.size() >= kMaxPairs) {
        return;
    }
    for (const auto& [first, second] : m_pairs) {
        if ((first.GetId() == a.GetId() && second.GetId() == b.GetId()) ||
            (first.GetId() == b.GetId() && second.GetId() == a.GetId())) {
            return;
        }
    }
    // The limit applies only to impacts without a property, and a magnitude of exactly 0.0055 is
    // still too quiet.
    if (property.IsEmpty() && magnitude <= kQuietMagnitude) {
        return;
    }
    const StringToken nameA = SurfaceName(a, materialA);
    const StringToken nameB = SurfaceName(b, materialB);
    static const StringToken silent("Silent");
    if (nameA.IsEmpty() || nameB.IsEmpty() || nameA == silent || nameB == silent) {
        return;
    }
    // Taken only after the checks above, so a contact that stays silent does not use up an
    // emitter.
    SoundEmitter* emitter = m_emitters != nullptr ? m_emitters->AcquireOneTimeEmitter() : nullptr;
    if (emitter == nullptr) {
        return;
    }
    const StringToken event = EventName(nameA, nameB);
    if (property.IsEmpty()) {
        emitter->SetRTPC(m_impactForce, magnitude);
    } else {
        emitter->SetSwitch(m_handCollision, property);
    }
    emitter->SetPosition(position);
    emitter->SetDirection(direction);
    emitter->PostEvent(event);
    // The timer also runs while the list is empty. Without this restart, a pair added when it
    // stood at 0.4 would be forgotten after little more than 0.1 seconds.
    if (m_pairs.empty()) {
        m_forgetTimer = 0.0f;
    }
    m_pairs.emplace_back(a, b);
}
