/*
 * Keeps a family's unlocked flag and its count of new animals, and passes changes on to the unlock
 * registry and the new item tracker. The state class holds plain values; the tracker's own methods
 * change them and then look up the item to touch in the family's data. Load and CopyFrom set the
 * state alone and notify neither. A tracker from the factory needs one of these two first, since
 * its lookups go by the family id.
 */
#include "progression/economy/FamilyUnlockTracker.h"

#include "progression/economy/NewItemTracker.h"
#include "progression/economy/ProgressionData.h"
#include "progression/economy/UnlockRegistry.h"
#include "properties/KRPropertyMap.h"

#include <limits>

namespace {

const StringToken kStateFamily("AnimalFamily");
const StringToken kUnlocked("Unlocked");
const StringToken kNewChildrenCount("NewChildrenCount");
const StringToken kFamilyUnlockedId("FamilyUnlockedID");
const StringToken kNewAnimalsId("NewAnimalsID");

constexpr int32_t kFirstVersionWithFamilyState = 8;

} // namespace

void FamilyUnlockState::Load(const IKRPropertyContainer& map, int32_t version) {
    m_unlocked = false;
    m_newChildren = 0;
    if (version < kFirstVersionWithFamilyState) {
        return;
    }
    m_family = ReadToken(map, kStateFamily);
    m_unlocked = ReadBool(map, kUnlocked, false);
    int32_t count = 0;
    ReadInteger(map, kNewChildrenCount, count);
    // A negative count would hide the mark of the next new animal.
    m_newChildren = count > 0 ? count : 0;
}

// Load fills a missing key with the same default, so a locked family without new animals needs
// only its id.
void FamilyUnlockState::Save(IKRPropertyContainer& map) const {
    KRPropertyMap::SetStringToken(map, kStateFamily, m_family);
    if (m_unlocked) {
        KRPropertyMap::SetBool(map, kUnlocked, true);
    }
    if (m_newChildren != 0) {
        KRPropertyMap::SetInt(map, kNewChildrenCount, m_newChildren);
    }
}

void FamilyUnlockState::IncrementNewChildren() {
    if (m_newChildren < std::numeric_limits<int32_t>::max()) {
        ++m_newChildren;
    }
}

void FamilyUnlockState::DecrementNewChildren() {
    if (m_newChildren > 0) {
        --m_newChildren;
    }
}

// Reads through the virtual getters, so a subclass's own answers are what is copied.
void FamilyUnlockState::CopyFrom(const FamilyUnlockState& other) {
    if (m_family.IsEmpty()) {
        m_family = other.GetFamilyId();
    }
    m_unlocked = other.IsUnlocked();
    m_newChildren = other.GetNewChildrenCount();
}

FamilyUnlockTracker::FamilyUnlockTracker(UnlockRegistry* registry, NewItemTracker* newItems,
                                         IFamilyDataLookup* families)
    : m_registry(registry), m_newItems(newItems), m_families(families) {}

// Without a lookup or family data the token is empty. The new item tracker keeps no node under an
// empty id, so marking it does nothing.
StringToken FamilyUnlockTracker::FamilyToken(const StringToken& key) const {
    KRIntrusivePointer<IKRPropertyContainer> data =
        m_families != nullptr ? m_families->GetFamilyData(m_state.GetFamilyId()) : nullptr;
    return data != nullptr ? ReadToken(*data, key) : StringToken();
}

void FamilyUnlockTracker::AddNewChild() {
    const bool wasNone = m_state.GetNewChildrenCount() == 0;
    m_state.IncrementNewChildren();
    // Only the step from 0 to 1 marks the item; from 1 to 2 a mark cleared in the meantime stays
    // cleared.
    if (wasNone && m_state.GetNewChildrenCount() != 0 && m_newItems != nullptr) {
        m_newItems->MarkNew(FamilyToken(kNewAnimalsId));
    }
}

void FamilyUnlockTracker::RemoveNewChild() {
    // A remove with none left changes nothing, so the next new animal is marked again.
    if (m_state.GetNewChildrenCount() == 0) {
        return;
    }
    m_state.DecrementNewChildren();
    if (m_state.GetNewChildrenCount() == 0 && m_newItems != nullptr) {
        m_newItems->ClearNew(FamilyToken(kNewAnimalsId));
    }
}

void FamilyUnlockTracker::MarkUnlocked() {
    // Set before the registry is called, so code reached from UnlockGroup already finds the family
    // unlocked.
    m_state.MarkUnlocked();
    if (m_registry != nullptr) {
        m_registry->UnlockGroup(FamilyToken(kFamilyUnlockedId));
    }
}

std::unique_ptr<FamilyUnlockTracker> FamilyTrackerFactory::Create() {
    return std::make_unique<FamilyUnlockTracker>(m_registry, m_newItems, m_families);
}
