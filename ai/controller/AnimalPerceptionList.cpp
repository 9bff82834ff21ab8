/*
 * Keeps the animal's perception records in step with the world: they are created as entities
 * arrive, refreshed a slice at a time, and unlinked and destroyed when their entity goes. One
 * entity may own several records, one for each type it offers. m_records and m_refreshCounts run
 * in parallel, so an insertion or removal has to touch both at the same index. Refreshing can send
 * messages whose handlers alter the list, which is why the step checks its position again
 * afterwards. Collisions become attention events here, held back while a contact continues, and
 * the weighted spawn lists are read and drawn from here too.
 */
#include "ai/attention/AttentionController.h"
#include "ai/controller/AnimalAIController.h"
#include "ai/controller/SensesKeys.h"
#include "ai/touch/MovementInfo.h"
#include "core/platform/TextConversion.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/HeadlookInfo.h"
#include "world/controllers/OwnerReads.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace senses_keys;
using rule_description::HeldMap;
using rule_description::ReadBool;
using rule_description::ReadFloat;
using rule_description::ReadInt;
using rule_description::ReadToken;
using rule_description::ReadVector;

namespace {

// A size flag that is absent accepts, so parameters need to name only the sizes they exclude. A
// size outside 0 to 2 is refused whatever the flags say.
bool AcceptsSize(const IKRPropertyContainer& parameters, int32_t size) {
    switch (size) {
    case 0:
        return ReadBool(parameters, kSmall, true);
    case 1:
        return ReadBool(parameters, kMedium, true);
    case 2:
        return ReadBool(parameters, kLarge, true);
    default:
        return false;
    }
}

// Weights from data add up to at most the int range: past it the sum would wrap negative and
// the list would offer nothing, or a draw would pick past its end.
int32_t SaturatingWeight(int32_t sum, int32_t weight) {
    // Comparing with the remaining room avoids the overflow itself; this needs a sum of at least
    // 0. With a sum of 2147483640 the room is 7, so a weight of 10 gives the maximum and a weight
    // of 5 is added normally.
    return weight > std::numeric_limits<int32_t>::max() - sum ? std::numeric_limits<int32_t>::max()
                                                              : sum + weight;
}

} // namespace

// Replaces the former contents, so reading again does not add up. Elements that hold no map are
// skipped and do not count towards the total.
void SpawnList::Read(const IKRPropertyContainer& entity, const StringToken& key) {
    totalWeight = 0;
    entries.clear();
    KRIntrusivePointer<KRPropertyVector> list = ReadVector(entity, key);
    if (!list) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IKRPropertyContainer* map = HeldMap(list->HolderAt(i));
        if (map == nullptr) {
            continue;
        }
        Entry entry;
        entry.description = ReadToken(*map, kDescription, StringToken());
        // The description may be stored as a token or as wide text. The token wins; only when it
        // is empty is the wide text converted to UTF-8, into a buffer of 512 bytes.
        if (entry.description.IsEmpty()) {
            const UnicodeStringToken wide = owner_reads::WideName(*map, kDescription);
            if (!wide.IsEmpty()) {
                char narrow[512] = {};
                Utf16ToUtf8(wide.CStr(), sizeof(narrow), narrow);
                entry.description = StringToken(narrow);
            }
        }
        // Clamping keeps the running sum from ever falling, which Choose relies on. An entry of
        // weight 0 stays in the list but cannot be drawn.
        entry.weight = std::max(ReadInt(*map, kIntValue, 1), 0);
        totalWeight = SaturatingWeight(totalWeight, entry.weight);
        entries.push_back(entry);
    }
}

// With weights 2, 0 and 3 the draws 0 and 1 give the first entry and 2 to 4 the third; a draw of 5
// finds nothing and returns null. The sum saturates just as in Read, so it ends at the same total.
const SpawnList::Entry* SpawnList::Choose(int32_t draw) const {
    int32_t sum = 0;
    for (const Entry& entry : entries) {
        sum = SaturatingWeight(sum, entry.weight);
        if (sum > draw) {
            return &entry;
        }
    }
    return nullptr;
}

void AnimalAIController::OnEntityAdded(Entity& entity) {
    if (&entity == Animal()) {
        // The animal perceives itself too, as its own slot.
        ConsiderEntity(m_animal);
        return;
    }
    ConsiderEntity(EntityHandle(&entity, nullptr));
}

// Creates records for an entity at most once: one that already has a record is left alone, so
// hearing of it again does no harm. Entities that are not flagged as perceivable get none.
void AnimalAIController::ConsiderEntity(const EntityHandle& handle) {
    if (FindPerceptionInfo(handle.GetId()) != nullptr) {
        return;
    }
    Entity* entity = handle.Get();
    if (entity == nullptr || !ReadBool(*entity, kPerceivable, false)) {
        return;
    }
    PerceptionInfo* record = CreatePerceptionInfo(handle);
    // The movement info learns of other animals only, never of this one; RemovePerceptionsOf takes
    // them out again under the matching condition.
    if (record != nullptr && record->type == kTypeAnimal && entity != Animal() && m_movement) {
        m_movement->AddAnimal(record);
    }
}

// An entity states one type, or a list of types, or neither, in which case it gets a single record
// of kPerceptionInfoNone. The return value is the last record made, or null when none was.
PerceptionInfo* AnimalAIController::CreatePerceptionInfo(const EntityHandle& handle) {
    Entity* entity = handle.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    // Marks where this entity's records begin, so that the loop at the end initialises just the
    // new ones.
    const size_t first = m_records.size();
    auto append = [&](int32_t type) -> PerceptionInfo* {
        PerceptionInfo* record = m_factory->Create(handle);
        if (record == nullptr) {
            return nullptr;
        }
        record->type = type;
        // The count is pushed together with the record, since both vectors share their indices.
        m_records.push_back(record);
        m_refreshCounts.push_back(0);
        return record;
    };
    PerceptionInfo* last = nullptr;
    if (rule_description::Has(*entity, kPerceptionInfoType)) {
        const int32_t type =
            PerceptionSet::CheckedType(ReadInt(*entity, kPerceptionInfoType, kPerceptionInfoNone));
        last = append(type);
        if (last != nullptr && type == kTypePlayer) {
            SetCurrent(kTypePlayer, last);
            m_playerRecord = last;
        }
    } else if (KRIntrusivePointer<KRPropertyVector> list =
                   ReadVector(*entity, kPerceptionInfoTypeList)) {
        // An animal that states no size counts as 1, the medium one.
        const int32_t size = ReadInt(*m_variables, kAnimalSize, 1);
        bool made[kPerceptionInfoSlotCount] = {};
        for (int32_t i = 0; i < list->Count(); ++i) {
            const IKRPropertyContainer* entry = HeldMap(list->HolderAt(i));
            if (entry == nullptr) {
                continue;
            }
            KRIntrusivePointer<IKRPropertyContainer> parameters =
                rule_description::ReadMap(*entry, kObjectParameters);
            // An entry without parameters suits every size. One refused here has not yet marked
            // its type, so a later entry of the same type may still supply the record.
            if (parameters && !AcceptsSize(*parameters, size)) {
                continue;
            }
            const int32_t type = PerceptionSet::CheckedType(
                ReadInt(*entry, kPerceptionInfoType, kPerceptionInfoNone));
            // One record per type: a repeated entry would only double the work.
            if (made[type]) {
                continue;
            }
            made[type] = true;
            if (PerceptionInfo* record = append(type)) {
                record->objectParameters = parameters;
                last = record;
            }
        }
    } else {
        last = append(kPerceptionInfoNone);
    }
    if (entity == Animal() && last != nullptr) {
        SetCurrent(kPerceptionInfoSelf, last);
    }
    // Every record of the entity starts from its entity, so that none is stepped from an
    // unset transform.
    for (size_t i = first; i < m_records.size(); ++i) {
        PerceptionInfo* record = m_records[i];
        m_set->InitFromEntity(*record, Animal());
        // Parents are linked at creation only while the setting is active.
        if (m_settingActive) {
            m_set->LinkParent(*record, m_services.movement);
        }
    }
    return last;
}

// Drops the pointers to a record held by the table, the attention controller and this class. It
// has to run before the record is destroyed, or they would dangle.
void AnimalAIController::Forget(PerceptionInfo* record) {
    if (m_table) {
        m_table->Forget(record);
    }
    if (m_attention) {
        m_attention->ForgetRecord(record);
    }
    if (record == m_playerRecord) {
        m_playerRecord = nullptr;
    }
    // The loop goes over the addresses of the members, so that clearing through the pointer resets
    // the member and not a copy.
    for (PerceptionInfo** proxy :
         {&m_pointOfInterestRecord, &m_locomotionStartRecord, &m_activeCameraRecord}) {
        if (*proxy == record) {
            *proxy = nullptr;
        }
    }
}

// Removes every record of the entity, as it may have one for each of its types. An id of 0 belongs
// to no entity and is ignored.
void AnimalAIController::RemovePerceptionsOf(const EntityHandle& handle) {
    const uintptr_t id = handle.GetId();
    if (id == 0) {
        return;
    }
    // The index advances only past records that stay; after an erase the next record has moved
    // into the same place.
    for (size_t i = 0; i < m_records.size();) {
        PerceptionInfo* record = m_records[i];
        if (record->entity.GetId() != id) {
            ++i;
            continue;
        }
        PutDown(id, false);
        if (record->type == kTypeAnimal && static_cast<int32_t>(id) != m_animalId && m_movement) {
            m_movement->RemoveAnimal(record);
        }
        // The order matters: pointers to the record are cleared first, then both parallel entries
        // go, and only then is the record destroyed.
        Forget(record);
        m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
        m_refreshCounts.erase(m_refreshCounts.begin() + static_cast<std::ptrdiff_t>(i));
        m_factory->Destroy(record);
    }
}

// Switches the listed types on or off for the sliced refresh in StepPerception. Types that are not
// listed keep their state, and elements that are not integers are passed over.
void AnimalAIController::SetUpdateTypes(const IKRPropertyContainer& payload, bool value) {
    KRIntrusivePointer<KRPropertyVector> list = ReadVector(payload, kPerceptionInfoTypeList);
    if (!list) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const KRPropertyValueRef* holder = list->HolderAt(i);
        const int32_t* type =
            PayloadAs<IntPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
        if (type == nullptr) {
            continue;
        }
        // The type is used as an index just below, so a value outside the slots has to be turned
        // away first.
        if (*type < 0 || *type >= kPerceptionInfoSlotCount) {
            ReportPropertyError("Perception type %d is out of range; the update type is ignored",
                                *type);
            continue;
        }
        m_updateTypes[static_cast<size_t>(*type)] = value;
    }
}

// Steps the timers of the records it visits but recomputes geometry for only some: those in the
// current slice whose type is switched on, and those that are busy. This spreads the costly part
// over kSliceCount calls.
void AnimalAIController::StepPerception() {
    const size_t n = m_records.size();
    const size_t q = n / kSliceCount;
    const size_t c = static_cast<size_t>(m_slice);
    const size_t begin = c * q;
    // The last slice also takes the remainder. If there were 4 slices and 10 records, q would be
    // 2, giving 0-1, 2-3, 4-5 and 6-9. With fewer records than slices q is 0 and they all fall
    // into the last one.
    const size_t end = c + 1 == static_cast<size_t>(kSliceCount) ? n : std::min(n, (c + 1) * q);

    // The body is the chest and the head the bone the animal names for it; the entity's own
    // placement stands in for a bone its skeleton lacks. The reference's height is the head's
    // above the animal's feet, which puts the ground under them.
    Entity* animal = Animal();
    const Matrix44 placed = animal != nullptr ? animal->GetWorldMatrix() : Matrix44();
    Matrix44 body = placed;
    Matrix44 head = placed;
    if (animal != nullptr) {
        if (IBehaviorBones* bones = FindBehaviorBones(*animal)) {
            static const StringToken kRibcage("Ribcage");
            static const StringToken kChest("Chest");
            if (!bones->GetBoneWorldTransformByName(kRibcage, body) &&
                !bones->GetBoneWorldTransformByName(kChest, body)) {
                // Puts the placement back in case a failed lookup has written to the matrix.
                body = placed;
            }
            static const StringToken kBoneForHeadPosition("BoneForHeadPosition");
            const StringToken headBone =
                rule_description::ReadToken(*animal, kBoneForHeadPosition, StringToken("Head"));
            if (!bones->GetBoneWorldTransformByName(headBone, head)) {
                head = placed;
            }
        }
    }
    Matrix44 reference;
    reference.Translation(0.0f, head.At(3, 1) - placed.At(3, 1), 0.0f);
    PerceiverTransforms from;
    from.body = &body;
    from.head = &head;
    from.reference = &reference;
    const float dt = Delta();
    // Cleared on every step and set again by RefreshRecord when it meets an attached record.
    // Attached records count as busy, so this does not wait for their slice.
    SetCurrent(kTypeHeldObject, nullptr);

    m_lastRefreshed = 0;
    // The size is read anew on each pass, because a refresh can shorten the list.
    for (size_t i = 0; i < m_records.size(); ++i) {
        PerceptionInfo* record = m_records[i];
        const uintptr_t id = record->entity.GetId();
        // Passes over the animal itself and records whose entity is gone. Records of one entity
        // are appended side by side, so once one of them has been refreshed the ones right after
        // it are skipped for this step, timers included.
        if (id == 0 || static_cast<int32_t>(id) == m_animalId || id == m_lastRefreshed ||
            record->entity.Get() == nullptr) {
            continue;
        }
        if (m_navigationChanged) {
            record->PositionChanged = true;
        }
        const bool inSlice = i >= begin && i < end;
        // Performance points are refreshed under their own switch or under the one for
        // kTypeNeedSatisfyingAmbient.
        const bool forced = inSlice && (IsUpdateType(record->type) ||
                                        (record->type == kPerceptionInfoPerformancePoint &&
                                         m_updateTypes[kTypeNeedSatisfyingAmbient]));
        // Something touched, held, attached, attended to, engaged or of age 0 is refreshed in
        // every step, whatever its slice or type switch. This is judged before UpdateTimers runs
        // on the record.
        const bool busy = record->TouchStrength > 0.0f || record->Age == 0.0f || record->incoming ||
                          record->attached || record->IsAttentionTarget ||
                          record->LastHeldByPlayer || record->HeldByPlayer ||
                          record->partOfMyInteraction || record->engaged;
        m_set->UpdateTimers(*record, dt);
        if (forced || busy) {
            RefreshRecord(*record, from);
            // The refresh may send messages whose handlers change the list.
            if (i < m_records.size() && m_records[i] == record) {
                ++m_refreshCounts[i];
                m_lastRefreshed = id;
            }
        }
    }
    // Wraps to the first slice after the last. The navigation flag is cleared only after the loop,
    // so that each record visited in this step has seen it.
    m_slice = (m_slice + 1) % kSliceCount;
    m_navigationChanged = false;
}

void AnimalAIController::RefreshRecord(PerceptionInfo& record, const PerceiverTransforms& from) {
    if (record.attached) {
        SetCurrent(kTypeHeldObject, &record);
    }
    if (record.HeldByPlayer) {
        if (PerceptionInfo* cursor = Current(kTypeCursor)) {
            // An object in the player's hand is never taken to move faster than the cursor that
            // carries it.
            record.speed = std::min(record.speed, cursor->speed);
            Entity* cursorEntity = cursor->entity.Get();
            // The object is held by the player and attached at once. The player gets a soft rumble
            // and the object is taken off the cursor; a player ID of -1 stands for a cursor that
            // names no player.
            if (record.attached && m_general && m_cursor) {
                const int32_t player =
                    cursorEntity != nullptr ? ReadInt(*cursorEntity, kPlayerID, -1) : -1;
                KRPropertyMap::SetStringToken(*m_general, kIdentifierValue, kMediumRumbleSoft);
                KRPropertyMap::SetInt(*m_general, kPlayerID, player);
                KRPropertyMapMessage rumble(MsgType::SendForceFeedbackEvent, m_general.Get());
                Send(rumble);
                KRPropertyMap::SetEntityHandle(*m_cursor, kEntityHandle, record.entity);
                KRPropertyMapMessage off(MsgType::TakeEntityOffCursor, m_cursor.Get());
                Send(off);
                // A handler may have removed the entity from the world, and its record with it.
                if (std::find(m_records.begin(), m_records.end(), &record) == m_records.end()) {
                    // The search compares addresses without reading the record, which may already
                    // be destroyed; touching it after this point would be invalid.
                    return;
                }
            }
        }
    }
    // Without a player record, or with its entity gone, the geometry is updated with a null
    // viewer.
    Entity* viewer = m_playerRecord != nullptr ? m_playerRecord->entity.Get() : nullptr;
    m_set->UpdateGeometry(record, m_animal, viewer, from, m_services.attachments);
}

// A hit within the window renews its time, so a lasting contact stays suppressed until a full
// pause. If the window were 1 second, after a contact at 0 those at 0.8 and 1.6 would count as
// recent and one at 2.7 as new. An expired entry is left for MarkContact to renew.
bool AnimalAIController::IsRecentContact(const EntityHandle& entity) {
    for (Contact& contact : m_contacts) {
        if (contact.entity.GetId() == entity.GetId()) {
            if (Now() - contact.time < kContactSeconds) {
                contact.time = Now();
                return true;
            }
            return false;
        }
    }
    return false;
}

// Keeps a single entry per entity, which IsRecentContact depends on, as it stops at the first
// match.
void AnimalAIController::MarkContact(const EntityHandle& entity) {
    for (Contact& contact : m_contacts) {
        if (contact.entity.GetId() == entity.GetId()) {
            contact.time = Now();
            return;
        }
    }
    m_contacts.push_back(Contact{entity, Now()});
}

// Finds the body that is not the animal and raises the event for its type, once per contact.
// Collisions between two other entities, with an entity that is gone, or within a recent contact
// are dropped.
void AnimalAIController::OnCollision(const TwoEntityMessage& contact) {
    const EntityHandle& first = contact.GetFirstBody().entity;
    const EntityHandle& second = contact.GetSecondBody().entity;
    Entity* a = first.Get();
    Entity* b = second.Get();
    Entity* animal = Animal();
    if (a == nullptr || b == nullptr || animal == nullptr) {
        return;
    }
    const EntityHandle* otherHandle = nullptr;
    if (a == animal) {
        otherHandle = &second;
    } else if (b == animal) {
        otherHandle = &first;
    } else {
        return;
    }
    Entity* other = otherHandle->Get();
    if (other == nullptr || other == animal || IsRecentContact(*otherHandle)) {
        return;
    }
    PerceptionInfo* record = FindPerceptionInfo(otherHandle->GetId());
    if (record != nullptr) {
        record->timeSinceMouseOver = 0.0f;
    }
    if (!rule_description::Has(*other, kPerceptionInfoType)) {
        return;
    }
    const int32_t type = ReadInt(*other, kPerceptionInfoType, kPerceptionInfoNone);
    int32_t event = -1;
    if (type == kTypeScaryToy || type == kTypeToy) {
        // An object without a record counts as not big and gives 7.
        event = record != nullptr && record->BigObject ? 8 : 7;
        KRPropertyMap::SetUnicodeString(*m_variables, kLastToyDescription,
                                        KRUnicodeString(other->GetDescriptionName().CStr()));
    } else if (type == kTypeFood) {
        event = 9;
    } else if (type == kTypeAnimal) {
        event = 45;
    }
    // Marked before the event is decided, so a contact that raises nothing, because of its type or
    // the size test below, still opens the window.
    MarkContact(*otherHandle);
    if (event < 0) {
        return;
    }
    if (event == 45) {
        // Of two animals of different size only the smaller reacts: with 1.0 here and 0.6 there
        // this one stops. Within kThreshold they count as equal and the lower GUID reacts.
        const float mine = owner_reads::Float(*animal, kEntityScale, 1.0f);
        const float theirs = owner_reads::Float(*other, kEntityScale, 1.0f);
        if (std::fabs(mine - theirs) <= kThreshold) {
            // Two equal animals pushing each other: only one of them reacts.
            if (animal->GetGUID() > other->GetGUID()) {
                return;
            }
        } else if (theirs < mine) {
            return;
        }
        // Written before the event is raised, so that the reaction can already read the direction.
        if (m_behavior) {
            m_behavior->SetInt(kBumpDirection, static_cast<int32_t>(contact.GetExtraWord(2)));
        }
    }
    RaiseAttentionEvent(event);
}
