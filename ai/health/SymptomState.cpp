/*
 * Draws an animal's symptoms from a weighted catalogue, gives and cures them, and asks for the
 * healing moment. The constructor copies the catalogue out of the property list once; after that
 * the list of current symptoms and the pending major only point into it. Select picks and Append
 * puts the pick in place, while a pending major holds back timed giving until it is cured or
 * cleared. The registry finds states by binary search over a vector sorted by entity address.
 */
#include "ai/health/SymptomState.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/util/RandomSequence.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/EntityWorldServices.h"
#include "world/spawn/EntityTrackerList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

using namespace rule_description;

namespace {

const StringToken kSymptomKeyDescription("DescriptionLocID");
const StringToken kSymptomKeyGuiFile("GUIFileName");
const StringToken kSymptomKeySound("SoundName");
const StringToken kSymptomKeyRadius("Radius");
const StringToken kSymptomKeyBone("BoneName");
const StringToken kSymptomKeyWeight("Weight");
const StringToken kSymptomKeyMajor("RequiresMagicMoment");
const StringToken kSymptomKeyMax("MaxSymptoms");
const StringToken kSymptomKeyTargets("TouchTargets");
const StringToken kSymptomKeyGuid("GUID");
const StringToken kSymptomKeyStateId("StateID");
const StringToken kSymptomMomentHealing("Healing");

const char* NameOf(Entity* entity) {
    return entity != nullptr ? entity->GetName().CStr() : "";
}

} // namespace

float SymptomRecord::ScaledRadius(const Entity* entity) const {
    return entity != nullptr ? EntityDistanceQuery(boneName, radius).ScaledRadius(*entity) : radius;
}

float SymptomRecord::DistanceFrom(Entity* entity, const Vector3& point) const {
    if (entity == nullptr) {
        return kNoDistance;
    }
    return EntityDistanceQuery(boneName, radius).DistanceToEntity(*entity, point);
}

SymptomRecord SymptomRecord::Read(const IKRPropertyContainer& entry, const char* animal) {
    SymptomRecord record;
    record.descriptionId = ReadToken(entry, kSymptomKeyDescription, StringToken());
    if (const KRUnicodeString* file =
            KRPropertyMap::FindValue<KRUnicodeString>(entry, kSymptomKeyGuiFile)) {
        record.guiFileName = *file;
    }
    record.soundName = ReadToken(entry, kSymptomKeySound, StringToken());
    record.boneName = ReadToken(entry, kSymptomKeyBone, StringToken());
    record.requiresMagicMoment = ReadBool(entry, kSymptomKeyMajor, false);
    const float radius = ReadFloat(entry, kSymptomKeyRadius, kDefaultRadius);
    // NaN fails every comparison, so the sign test alone would let it through. On a bad value
    // record.radius keeps its initial 0.5.
    if (!std::isfinite(radius) || radius < 0.0f) {
        ReportPropertyError("A symptom of [%s] on [%s] has a bad Radius; 0.5 is used", animal,
                            record.boneName.CStr());
    } else {
        record.radius = radius;
    }
    const int32_t weight = ReadInt(entry, kSymptomKeyWeight, kDefaultWeight);
    // A negative weight would raise the remainder in Select's walk instead of lowering it. A
    // record of weight 0 stays in the catalogue.
    if (weight < 0) {
        ReportPropertyError("A symptom of [%s] on [%s] has a negative Weight; 0 is used", animal,
                            record.boneName.CStr());
        record.weight = 0;
    } else {
        record.weight = weight;
    }
    return record;
}

// The name and GUID are copied while the handle still resolves, so logging and the healing message
// need no live entity later. A maximum of 0 makes GiveSymptom give nothing.
SymptomState::SymptomState(KRMessageManager* messages, const EntityHandle& animal,
                           const KRPropertyVector* touchTargets, int32_t maxSymptoms,
                           IEntityLog* log)
    : m_animal(animal), m_maxSymptoms(std::max(maxSymptoms, 0)), m_messages(messages), m_log(log) {
    Entity* entity = animal.Get();
    if (entity != nullptr) {
        m_animalName = entity->GetName();
        m_guid = entity->GetGUID();
    }
    if (touchTargets == nullptr) {
        return;
    }
    m_catalogue.reserve(static_cast<size_t>(touchTargets->Count()));
    for (int32_t i = 0; i < touchTargets->Count(); ++i) {
        const IKRPropertyContainer* entry = HeldMap(touchTargets->HolderAt(i));
        if (entry == nullptr) {
            ReportPropertyError("A TouchTargets entry %d of [%s] is no map; it is skipped", i,
                                m_animalName.CStr());
            continue;
        }
        // Each record has its own allocation, so pointers to it stay good when the vector grows.
        // If that allocation fails, only this record is left out.
        auto record = std::unique_ptr<SymptomRecord>(
            new (std::nothrow) SymptomRecord(SymptomRecord::Read(*entry, m_animalName.CStr())));
        if (record != nullptr) {
            m_catalogue.push_back(std::move(record));
        }
    }
}

SymptomState::~SymptomState() = default;

Entity* SymptomState::GetAnimal() const {
    return m_animal.Get();
}

// Scales a draw down to 0..count-1 by division. The divisor is rounded up past kMaxValue / count,
// so the highest draw stays below count: were kMaxValue 99 and count 10, the divisor would be 10
// and a draw of 99 would give 9.
int32_t SymptomState::DrawIndex(int32_t count) {
    if (count <= 1) {
        return 0;
    }
    return RandomSequence::Next() / (RandomSequence::kMaxValue / count + 1);
}

const SymptomRecord* SymptomState::Select(Kind kind) {
    // One pass for the sum and one for the walk: a long catalogue costs linear time.
    auto isCandidate = [&](const SymptomRecord& record) {
        if (kind != Kind::Either && record.IsMajor() != (kind == Kind::Major)) {
            return false;
        }
        // A symptom already given is out, and so is one on a bone in use. Only Kind::Major waives
        // the bone rule; a major drawn under Either still needs a free bone.
        for (const SymptomRecord* current : m_current) {
            if (current == &record ||
                (kind != Kind::Major && current->boneName == record.boneName)) {
                return false;
            }
        }
        return true;
    };
    std::vector<const SymptomRecord*> candidates;
    int64_t sum = 0;
    for (const auto& record : m_catalogue) {
        if (isCandidate(*record)) {
            candidates.push_back(record.get());
            sum += record->weight;
        }
    }
    if (candidates.empty()) {
        return nullptr;
    }
    // Summed in 64 bits and capped, because large weights could overflow the int32_t that
    // DrawIndex takes.
    const int32_t total = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
    int64_t r = DrawIndex(total);
    for (const SymptomRecord* candidate : candidates) {
        // With weights 1000 and 3000, a draw of 2500 leaves 1500 after the first candidate and
        // -1500 after the second, which is chosen. When every weight is 0, the first candidate
        // wins.
        r -= candidate->weight;
        if (r <= 0) {
            return candidate;
        }
    }
    return candidates.back();
}

// Checks neither the limit nor duplicates; callers get the symptom from Select, which leaves out
// current ones. The logged count includes the new symptom.
void SymptomState::Append(const SymptomRecord* symptom) {
    m_current.push_back(symptom);
    char line[256];
    std::snprintf(line, sizeof(line), "given (%zu of %d)", m_current.size(), m_maxSymptoms);
    Log(*symptom, line);
}

void SymptomState::Log(const SymptomRecord& symptom, const char* what) const {
    if (m_log == nullptr) {
        return;
    }
    char line[512];
    std::snprintf(line, sizeof(line), "symptom %s: %s %s", m_animalName.CStr(),
                  symptom.boneName.CStr(), what);
    m_log->Line(line);
}

// Uses the GUID saved at construction both as the target and in the payload. Without a message
// manager the request is dropped.
void SymptomState::RequestHealing() {
    if (m_messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*payload, kSymptomKeyGuid, m_guid);
    KRPropertyMap::SetStringToken(*payload, kSymptomKeyStateId, kSymptomMomentHealing);
    KRIntrusivePointer<KRPropertyMapMessage> message(
        new KRPropertyMapMessage(MsgType::ForceMagicMoment, payload.Get()));
    m_messages->SendToTarget(static_cast<int32_t>(m_guid), message.Get());
}

void SymptomState::GiveSymptom() {
    const int32_t count = static_cast<int32_t>(m_current.size());
    if (m_disableCount > 0 || m_pendingMajor != nullptr || count >= m_maxSymptoms) {
        return;
    }
    // With a maximum of 10 and 9 current, only a major can be chosen; if none is left, the tenth
    // place stays empty.
    const SymptomRecord* chosen = Select(count + 1 == m_maxSymptoms ? Kind::Major : Kind::Either);
    if (chosen == nullptr) {
        return;
    }
    // Given before the healing is asked for: the healing moment starts at once, and what it
    // cures or clears must find the symptom in place.
    Append(chosen);
    if (chosen->IsMajor()) {
        // Set before the request, so a healing moment that starts within the send finds the major
        // already pending.
        m_pendingMajor = chosen;
        RequestHealing();
    }
}

// Minors may take every place, and the disable count is not looked at. The loop ends even on a
// short catalogue, since each Append rules its record and bone out of the next Select.
int32_t SymptomState::GiveMaxMinorSymptoms() {
    ClearAll();
    while (static_cast<int32_t>(m_current.size()) < m_maxSymptoms) {
        const SymptomRecord* chosen = Select(Kind::Minor);
        if (chosen == nullptr) {
            break;
        }
        Append(chosen);
    }
    return static_cast<int32_t>(m_current.size());
}

// Sends no healing request, even if one was due once the animal was symptom free. The catalogue
// and the disable count stay.
void SymptomState::ClearAll() {
    m_current.clear();
    m_pendingMajor = nullptr;
    m_healWhenSymptomFree = false;
}

// Matches by address, so a copy of a catalogue record cures nothing. Null or a symptom not current
// erases nothing, yet the healing check at the end still runs.
void SymptomState::CureSymptom(const SymptomRecord* symptom) {
    if (symptom != nullptr && symptom == m_pendingMajor) {
        m_pendingMajor = nullptr;
    }
    const auto at = std::find(m_current.begin(), m_current.end(), symptom);
    if (symptom != nullptr && at != m_current.end()) {
        m_current.erase(at);
        Log(*symptom, "cured");
    }
    if (m_healWhenSymptomFree && m_current.empty()) {
        // Cleared first, so the request goes out once even if handling it leads to another cure.
        m_healWhenSymptomFree = false;
        RequestHealing();
    }
}

// Without a pending major this passes null on, which can still set off the healing request if no
// symptom is left and the flag is set.
void SymptomState::CurePendingMajor() {
    const SymptomRecord* pending = m_pendingMajor;
    m_pendingMajor = nullptr;
    CureSymptom(pending);
}

// Weights play no part here: the draw is over positions among the current minors. With no minor it
// returns before CureSymptom's healing check.
void SymptomState::CureMinorSymptom() {
    std::vector<const SymptomRecord*> minors;
    for (const SymptomRecord* current : m_current) {
        if (!current->IsMajor()) {
            minors.push_back(current);
        }
    }
    if (minors.empty()) {
        return;
    }
    CureSymptom(minors[static_cast<size_t>(DrawIndex(static_cast<int32_t>(minors.size())))]);
}

// Unlike GiveSymptom, this sends no healing request and checks neither the maximum nor the disable
// count, so a full list of 10 can grow to 11.
const SymptomRecord* SymptomState::PendingMajor() {
    if (m_pendingMajor == nullptr) {
        if (const SymptomRecord* chosen = Select(Kind::Major)) {
            m_pendingMajor = chosen;
            Append(chosen);
        }
    }
    return m_pendingMajor;
}

const SymptomRecord* SymptomState::NearestSymptom(const Vector3& point) {
    if (m_pendingMajor != nullptr) {
        return m_pendingMajor;
    }
    Entity* animal = m_animal.Get();
    const SymptomRecord* nearest = nullptr;
    float best = 0.0f;
    for (const SymptomRecord* current : m_current) {
        const float distance = current->DistanceFrom(animal, point);
        // The first symptom is taken whatever its distance. Once the animal is gone all of them
        // read 99.0, so the earliest is the answer.
        if (nearest == nullptr || distance < best) {
            nearest = current;
            best = distance;
        }
    }
    return nearest;
}

// Calls nest: two disables need two enables before GiveSymptom works again. A surplus enable is
// ignored, so the count stays at 0 or above.
void SymptomState::SetDisabled(bool disabled) {
    if (disabled) {
        ++m_disableCount;
    } else if (m_disableCount > 0) {
        --m_disableCount;
    }
}

SymptomRegistry::SymptomRegistry(IEntityLog* log) : m_log(log) {}

SymptomRegistry::~SymptomRegistry() = default;

SymptomState* SymptomRegistry::Create(KRMessageManager* messages, const EntityHandle& animal,
                                      const KRPropertyVector* touchTargets) {
    Entity* entity = animal.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    int32_t maxSymptoms = ReadInt(*entity, kSymptomKeyMax, SymptomState::kDefaultMaxSymptoms);
    if (maxSymptoms < 0) {
        ReportPropertyError("[%s] has a negative MaxSymptoms; 0 is used", NameOf(entity));
        maxSymptoms = 0;
    }
    auto* state =
        new (std::nothrow) SymptomState(messages, animal, touchTargets, maxSymptoms, m_log);
    if (state == nullptr) {
        return nullptr;
    }
    // The registry holds the state from here on. A caller that keeps the returned pointer past a
    // Remove or a replacement needs its own reference.
    Put(entity, state);
    return state;
}

SymptomState* SymptomRegistry::CreateFromAnimal(KRMessageManager* messages,
                                                const EntityHandle& animal) {
    Entity* entity = animal.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRPropertyVector> targets;
    // A missing list passes silently and a value of another type is reported; both lead to a state
    // with an empty catalogue.
    if (Has(*entity, kSymptomKeyTargets)) {
        targets = ReadVector(*entity, kSymptomKeyTargets);
        if (targets == nullptr) {
            ReportPropertyError("The TouchTargets of [%s] is no list; it has no symptoms",
                                NameOf(entity));
        }
    }
    return Create(messages, animal, targets.Get());
}

// Inserts at the lower bound to keep m_states sorted, which the searches in Find and Remove depend
// on. A second Put for an entity replaces its state.
void SymptomRegistry::Put(Entity* entity, SymptomState* state) {
    KRIntrusivePointer<SymptomState> held(state);
    const auto at =
        std::lower_bound(m_states.begin(), m_states.end(), entity,
                         [](const auto& pair, const Entity* key) { return pair.first < key; });
    if (at != m_states.end() && at->first == entity) {
        at->second = std::move(held);
        return;
    }
    m_states.emplace(at, entity, std::move(held));
}

// The lower bound is the first entry not below the key, so it must be compared once more. The
// entity pointer is only compared, not followed.
SymptomState* SymptomRegistry::Find(const Entity* entity) const {
    const auto at =
        std::lower_bound(m_states.begin(), m_states.end(), entity,
                         [](const auto& pair, const Entity* key) { return pair.first < key; });
    return at != m_states.end() && at->first == entity ? at->second.Get() : nullptr;
}

void SymptomRegistry::Remove(const Entity* entity) {
    const auto at =
        std::lower_bound(m_states.begin(), m_states.end(), entity,
                         [](const auto& pair, const Entity* key) { return pair.first < key; });
    if (at != m_states.end() && at->first == entity) {
        m_states.erase(at);
    }
}
