/*
 * Decides which description a build slot gets and answers yes-or-no questions about slots. The
 * registry's descriptions are gathered into one sorted cache, and filtering it by the tags of a
 * slot's building point gives the positions that the slot's "Variation" counts through. Choosers
 * can wrap one another: the outer one asks the inner one, then records or replaces the name. The
 * place in a cycle lives in the slot's properties, not in the chooser. After the registry's
 * descriptions change, Invalidate has to run before the next Get for the cache to follow.
 */
#include "world/build/BuildChoosers.h"

#include "core/strings/KRUnicodeString.h"
#include "core/util/FrameClock.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/EntityPredicates.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleWorldServices.h"
#include "world/Entity.h"
#include "world/build/BuildKeys.h"
#include "world/build/BuildOptionNode.h"
#include "world/build/BuildWorld.h"

#include <algorithm>
#include <new>

namespace {

using rule_description::ReadBool;
using rule_description::ReadInt;
using rule_description::ReadMap;
using rule_description::ReadUnsigned;
using rule_description::ReadVector;

// The null check is needed because building a std::u16string from a null pointer is undefined; a
// token without text becomes an empty string.
std::u16string TextOf(const UnicodeStringToken& name) {
    const char16_t* text = name.CStr();
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// The rules reach the slots' items through the build world.
class BuildWorldEntities final : public IRuleEntityAccess {
public:
    explicit BuildWorldEntities(IBuildWorld* world) : m_world(world) {}
    // The handle is resolved on each call and nothing is kept, so the answer reflects the world at
    // that moment.
    IKRPropertyContainer* GetProperties(const EntityHandle& handle) override {
        return m_world != nullptr ? m_world->Resolve(handle) : nullptr;
    }
    IKRPropertyContainer* GetEntityProperties(Entity* entity) override { return entity; }
    // The output is written only on success; on false it keeps the caller's value.
    bool GetWorldTransform(const EntityHandle& handle, Matrix44& out) override {
        Entity* entity = m_world != nullptr ? m_world->Resolve(handle) : nullptr;
        if (entity == nullptr) {
            return false;
        }
        out = entity->GetWorldMatrix();
        return true;
    }

private:
    IBuildWorld* m_world;
};

// An id of 0 counts as no item and is not looked up. A missing world gives null as well, so the
// slot tests and the sequence chooser treat both cases as an empty slot.
Entity* ItemOfSlot(IBuildWorld* world, const IKRPropertyContainer& slot) {
    const EntityHandle handle = BuildReadHandle(slot, BuildKeySpawnedEntity());
    return world != nullptr && handle.GetId() != 0 ? world->Resolve(handle) : nullptr;
}

} // namespace

EntityHandle BuildReadHandle(const IKRPropertyContainer& map, const StringToken& key) {
    const EntityHandle* handle = map.GetValueOrDefault<EntityHandle>(key, nullptr);
    return handle != nullptr ? *handle : EntityHandle();
}

// Tries one payload type after another and takes the first that fits. A missing, empty or
// differently typed value gives the empty token, so callers need only test HasText.
UnicodeStringToken BuildNameOfValue(const KRPropertyValueRef* holder) {
    if (holder == nullptr || !holder->HasValue()) {
        return UnicodeStringToken();
    }
    const KRPropertyValue* value = holder->GetValue();
    if (const auto* token = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        return *token;
    }
    if (const auto* resource = PayloadAs<ResourcePropertyValue>(value)) {
        return *resource;
    }
    if (const auto* text = PayloadAs<UnicodeStringValue>(value)) {
        return UnicodeStringToken(*text);
    }
    if (const auto* narrow = PayloadAs<StringTokenValue>(value)) {
        const char* chars = narrow->CStr();
        std::u16string wide;
        for (; chars != nullptr && *chars != 0; ++chars) {
            // The step through unsigned char stops bytes above 127 from being sign-extended where
            // char is signed: 0xE9 becomes 0x00E9, not 0xFFE9.
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*chars)));
        }
        return UnicodeStringToken(wide.c_str());
    }
    return UnicodeStringToken();
}

UnicodeStringToken BuildReadName(const IKRPropertyContainer& map, const StringToken& key) {
    return BuildNameOfValue(map.Get(key));
}

void BuildWriteName(IKRPropertyContainer& map, const StringToken& key,
                    const UnicodeStringToken& name) {
    map.Set(key, MakeHeldObjectValue(name));
}

bool BuildListHasTag(const KRPropertyVector* list, const StringToken& tag) {
    if (list == nullptr) {
        return false;
    }
    for (auto it = list->Begin(); it != list->End(); ++it) {
        if (it->holder == nullptr) {
            continue;
        }
        // An entry of another type gives a null token and is passed over; it does not end the
        // search.
        const StringToken* token = PayloadAs<StringTokenValue>(it->holder->GetValue());
        if (token != nullptr && *token == tag) {
            return true;
        }
    }
    return false;
}

// A null list shares nothing, so a building point without prohibited tags blocks no candidate.
bool BuildListsShareTag(const KRPropertyVector* first, const KRPropertyVector* second) {
    if (first == nullptr || second == nullptr) {
        return false;
    }
    for (auto it = first->Begin(); it != first->End(); ++it) {
        if (it->holder == nullptr) {
            continue;
        }
        const StringToken* token = PayloadAs<StringTokenValue>(it->holder->GetValue());
        if (token != nullptr && BuildListHasTag(second, *token)) {
            return true;
        }
    }
    return false;
}

// Works on a copy of the text. WriteVariationIndex compares names lowered this way on both sides,
// which makes its match ignore case.
UnicodeStringToken BuildLowerCase(const UnicodeStringToken& name) {
    KRUnicodeString text(name.GetString());
    text.ToLower();
    return UnicodeStringToken(text);
}

void BuildableDescriptionList::Fill() {
    m_cache.clear();
    // Cleared before the early returns, so a missing registry or an empty listing is not tried
    // again on each Get; the cache stays empty until Invalidate.
    m_dirty = false;
    if (m_registry == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> listed(new KRPropertyMap());
    if (listed == nullptr) {
        return;
    }
    m_registry->ListDescriptions(*listed);
    KRIntrusivePointer<KRPropertyVector> all = ReadVector(*listed, StringToken("Descriptions"));
    if (all == nullptr) {
        return;
    }
    for (int32_t i = 0; i < all->Count(); ++i) {
        IKRPropertyContainer* description = rule_description::HeldMap(all->HolderAt(i));
        // The "BuildingTags" key alone admits a description. If the key holds something other than
        // a list, the candidate's tags are null and Get skips it.
        if (description == nullptr ||
            !rule_description::Has(*description, BuildKeyBuildingTags())) {
            continue;
        }
        BuildCandidate candidate;
        candidate.description = KRIntrusivePointer<IKRPropertyContainer>(description);
        candidate.tags = ReadVector(*description, BuildKeyBuildingTags());
        candidate.priority = ReadInt(*description, BuildKeyBuildPriority(), 1);
        candidate.nameToken = BuildReadName(*description, BuildKeyDescriptionName());
        candidate.name = TextOf(candidate.nameToken);
        // Lowered once here, so that searching for a position needs only token comparisons.
        candidate.lowerToken = BuildLowerCase(candidate.nameToken);
        m_cache.push_back(std::move(candidate));
    }
    // Priorities 2 for "A", 1 for "C" and 1 for "B" come out as B, C, A. "Variation" stores
    // positions that follow this order, so a change here changes what a stored number selects.
    std::sort(m_cache.begin(), m_cache.end(), [](const BuildCandidate& a, const BuildCandidate& b) {
        if (a.priority != b.priority) {
            return a.priority < b.priority;
        }
        return a.name < b.name;
    });
}

void BuildableDescriptionList::Get(const IKRPropertyContainer* buildingPoint,
                                   std::vector<const BuildCandidate*>& out) {
    // Cleared ahead of the early returns, so a caller that reuses its vector, as the cycler does,
    // is not left with the candidates of another point.
    out.clear();
    // Filling waits for the first use after construction or Invalidate. While the flag is clear
    // the cache is not touched, which keeps pointers from earlier calls valid.
    if (m_dirty) {
        Fill();
    }
    if (buildingPoint == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> allowed =
        ReadVector(*buildingPoint, BuildKeyAllowedTags());
    if (allowed == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> prohibited =
        ReadVector(*buildingPoint, BuildKeyProhibitedTags());
    for (const BuildCandidate& candidate : m_cache) {
        if (candidate.tags == nullptr) {
            continue;
        }
        // With A allowed and B prohibited, a candidate tagged A and B is dropped here, one tagged
        // only A is kept, and one tagged only C fails the next test.
        if (prohibited != nullptr && BuildListsShareTag(candidate.tags.Get(), prohibited.Get())) {
            continue;
        }
        if (BuildListsShareTag(candidate.tags.Get(), allowed.Get())) {
            out.push_back(&candidate);
        }
    }
    // The cache is kept in build order, so the filtered list needs no sort of its own.
}

// Empties the cache at once but leaves the refill to the next Get, so CachedCount gives 0 in
// between.
void BuildableDescriptionList::Invalidate() {
    m_cache.clear();
    m_dirty = true;
}

// If the name is the second of three candidates, the index is 1 and an offset of 1 stores 2, from
// which a cycler goes on with the third.
void WriteVariationIndex(BuildableDescriptionList& list, IKRPropertyContainer& slot,
                         const UnicodeStringToken& name, uint32_t offset) {
    std::vector<const BuildCandidate*> candidates;
    KRIntrusivePointer<IKRPropertyContainer> point = ReadMap(slot, BuildKeyBuildingPoint());
    list.Get(point.Get(), candidates);
    const UnicodeStringToken lower = BuildLowerCase(name);
    uint32_t index = 0;
    while (index < candidates.size() && candidates[index]->lowerToken != lower) {
        ++index;
    }
    KRPropertyMap::SetUnsignedIntValue(slot, BuildKeyVariation(), index + offset);
}

// A set with entries decides alone: when its first entry cannot be found, the fallback is not
// tried. Entries after the first have no effect.
UnicodeStringToken DescriptionSetChooser::Choose(IKRPropertyContainer& slot) {
    KRIntrusivePointer<IKRPropertyContainer> point = ReadMap(slot, BuildKeyBuildingPoint());
    if (point != nullptr) {
        KRIntrusivePointer<KRPropertyVector> set = ReadVector(*point, m_setKey);
        if (set != nullptr && set->Count() > 0) {
            const UnicodeStringToken entry = BuildNameOfValue(set->HolderAt(0));
            KRIntrusivePointer<IKRPropertyContainer> description;
            if (m_registry != nullptr && entry.HasText()) {
                description = m_registry->Find(entry);
            }
            // An entry nobody can load builds nothing rather than something unexpected.
            if (description == nullptr) {
                return UnicodeStringToken();
            }
            // The description's own name is preferred because the candidate list is built from
            // those names; the entry's name stands in only when there is none.
            UnicodeStringToken name = BuildReadName(*description, BuildKeyDescriptionName());
            if (!name.HasText()) {
                name = entry;
            }
            if (m_list != nullptr) {
                WriteVariationIndex(*m_list, slot, name, m_offset);
            }
            return name;
        }
    }
    if (m_fallback && m_list != nullptr) {
        std::vector<const BuildCandidate*> candidates;
        m_list->Get(point.Get(), candidates);
        if (!candidates.empty()) {
            // The front candidate is at position 0, so the offset alone is the value to store.
            KRPropertyMap::SetUnsignedIntValue(slot, BuildKeyVariation(), m_offset);
            return candidates.front()->nameToken;
        }
    }
    return UnicodeStringToken();
}

// A BuildOptionNode found for the parent slot's GUID and the slot's name settles the choice, even
// with nothing selected. Otherwise the inner chooser decides.
UnicodeStringToken RememberingChooser::Choose(IKRPropertyContainer& slot) {
    IBuildRecord* record = nullptr;
    if (m_store != nullptr) {
        record = m_store->FindBuildRecord(
            ReadUnsigned(slot, BuildKeyParentSlotGuid(), 0),
            rule_description::ReadToken(slot, BuildKeyName(), StringToken()));
    }
    // A dynamic_cast of null gives null, so a missing store, a missing record and a record of
    // another kind all lead to the inner chooser.
    auto* node = dynamic_cast<BuildOptionNode*>(record);
    if (node == nullptr) {
        return m_inner != nullptr ? m_inner->Choose(slot) : UnicodeStringToken();
    }
    if (node->GetSelected() < 0) {
        return UnicodeStringToken();
    }
    const UnicodeStringToken name = node->SelectedOption().GetName();
    // The offset of 1 makes a later cycle continue after the remembered item: one at position 0
    // stores 1.
    if (m_list != nullptr) {
        WriteVariationIndex(*m_list, slot, name, 1);
    }
    return name;
}

UnicodeStringToken DescriptionResourceChooser::Choose(IKRPropertyContainer& slot) {
    const UnicodeStringToken name =
        m_inner != nullptr ? m_inner->Choose(slot) : UnicodeStringToken();
    // Written before the early returns, so an empty choice also replaces the name left by an
    // earlier one. The slot keeps the inner name while the caller may get another: "Wall" with the
    // preview "WallGhost" stores "Wall" and returns "WallGhost".
    BuildWriteName(slot, BuildKeyBuildItemResource(), name);
    if (!name.HasText() || m_registry == nullptr) {
        return name;
    }
    KRIntrusivePointer<IKRPropertyContainer> description = m_registry->Find(name);
    if (description == nullptr) {
        return name;
    }
    const UnicodeStringToken preview = BuildReadName(*description, BuildKeyPreviewDescription());
    return preview.HasText() ? preview : name;
}

// Returns the candidate at the stored position and stores that position plus the offset. With
// three candidates, offset 1 and no empty position, a "Variation" of 2 returns the third and
// stores 3; the next call wraps 3 to 0 and returns the first.
UnicodeStringToken VariationCycler::Choose(IKRPropertyContainer& slot) {
    KRIntrusivePointer<IKRPropertyContainer> point = ReadMap(slot, BuildKeyBuildingPoint());
    if (m_list == nullptr) {
        return UnicodeStringToken();
    }
    m_list->Get(point.Get(), m_candidates);
    const auto count = static_cast<uint32_t>(m_candidates.size());
    if (count == 0) {
        return UnicodeStringToken();
    }
    // The extra position, equal to the count, stands for building nothing. It exists only if the
    // chooser honours it and the slot does not refuse it: three candidates then have positions 0
    // to 3.
    const uint32_t limit =
        count + (m_honourNothing && ReadBool(slot, BuildKeyCanCycleToNothing(), true) ? 1 : 0);
    auto advance = [&]() {
        uint32_t current = ReadUnsigned(slot, BuildKeyVariation(), 0);
        // The stored position can lie past the end, because the last step led there or the
        // candidates have changed; the cycle then restarts at 0.
        if (current >= limit) {
            current = 0;
        }
        KRPropertyMap::SetUnsignedIntValue(slot, BuildKeyVariation(), current + m_offset);
        return current;
    };
    uint32_t position = advance();
    const uint32_t start = position;
    // Every position is seen at most once per turn; the bound only guards odd offsets.
    for (uint32_t step = 0; step <= limit; ++step) {
        if (position < count && Accepts(*m_candidates[position])) {
            return m_candidates[position]->nameToken;
        }
        const uint32_t previous = position;
        position = advance();
        // The search ends once the empty position has been looked at or the cycle is back at its
        // start. With an offset of 0 the position does not move, so just one position is tried.
        if (previous == count || position == start) {
            break;
        }
    }
    return UnicodeStringToken();
}

// A refusal makes the base class step on to the next position, and each step is stored in the
// slot.
bool TaggedVariationCycler::Accepts(const BuildCandidate& candidate) const {
    return BuildListHasTag(candidate.tags.Get(), m_tag);
}

// Resets the position, so that a later cycle starts at the first candidate.
UnicodeStringToken NothingChooser::Choose(IKRPropertyContainer& slot) {
    KRPropertyMap::SetUnsignedIntValue(slot, BuildKeyVariation(), 0);
    return UnicodeStringToken();
}

// With the names A, B, C, an empty slot gives A, item A gives B, item C gives nothing and an
// unlisted item gives A. The comparison respects case and stops at the first match, so the names
// must be distinct for every entry to be reached.
UnicodeStringToken SequenceChooser::Choose(IKRPropertyContainer& slot) {
    if (m_names.empty()) {
        return UnicodeStringToken();
    }
    Entity* item = ItemOfSlot(m_world, slot);
    if (item == nullptr) {
        return m_names.front();
    }
    const std::u16string current = TextOf(BuildReadName(*item, BuildKeyDescriptionName()));
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (TextOf(m_names[i]) == current) {
            return i + 1 < m_names.size() ? m_names[i + 1] : UnicodeStringToken();
        }
    }
    return m_names.front();
}

bool EmptySlotTest::Test(IKRPropertyContainer& slot) {
    return ItemOfSlot(m_world, slot) == nullptr;
}

// The flag is read from the item, not from the slot, and an empty slot does not count as a
// preview.
bool PreviewItemTest::Test(IKRPropertyContainer& slot) {
    Entity* item = ItemOfSlot(m_world, slot);
    return item != nullptr && ReadBool(*item, BuildKeyPreviewBuildItem(), false);
}

// The delay must be exceeded: with 500, an elapsed 500 fails and 501 passes. Across the wrap, a
// stamp of 0xFFFFFF00 and a time of 0x100 differ by 0x200, which is 512, and pass.
bool MinBuildDelayTest::Test(IKRPropertyContainer& slot) {
    const uint32_t last = ReadUnsigned(slot, BuildKeyLastBuildTime(), 0);
    const uint32_t delay = ReadUnsigned(slot, BuildKeyMinBuildDelay(), 500);
    const uint32_t now = m_clock != nullptr ? m_clock->GetRunningMilliseconds() : 0;
    // The time since the last build, by unsigned difference: right on both sides of the wrap of
    // the 32-bit running time, where the sum of the stamp and the delay is not.
    return now - last > delay;
}

bool BuildingTagTest::Test(IKRPropertyContainer& slot) {
    // The predicate is given this local's address, so neither may be kept beyond the call.
    BuildWorldEntities entities(m_world);
    BuildingTagPredicate predicate(&entities, m_key, m_tag, m_expected);
    return predicate.Evaluate(slot);
}

bool BuildingPointPredicate::Evaluate(IKRPropertyContainer& candidate, const StringToken& tag,
                                      ISlotTest* filter) {
    if (!rule_description::Has(candidate, BuildKeyBuildingPoint())) {
        return false;
    }
    if (filter != nullptr && !filter->Test(candidate)) {
        return false;
    }
    // Offset 0 tests the current position without moving the slot's cycle; only an absent or
    // out-of-range "Variation" ends up as 0. The filter runs first, so a slot it refuses is not
    // written to.
    TaggedVariationCycler cycler(m_list, 0, false, tag);
    return cycler.Choose(candidate).HasText();
}
