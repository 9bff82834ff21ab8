/*
 * Finds a family's animals across the stored settings, filters and sorts them for display, and
 * counts how many more the family may have. Both public Collect overloads reduce their input to a
 * list of families and hand it to CollectSet, which walks the instance store and returns one pair
 * per setting. ApplyFilter then flattens those pairs and lets FamilyFilterSet choose and order the
 * animals. FamilyCapacity walks the same store by itself with looser rules, so its count can
 * differ from the size of a collected list.
 */
#include "ui/FamilyAnimalQuery.h"

#include "app/flow/SettingWorld.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/RuleDescription.h"
#include "ui/UIItemInfoProvider.h"
#include "world/setting/InstanceDataStore.h"

#include <algorithm>

namespace {

const StringToken& FamilyTokenKey() {
    static const StringToken key("AnimalFamily");
    return key;
}

// Reads a bool property, or the fallback when the map has none. The fallback is a by-value
// parameter whose address is passed on, so the result must be dereferenced before returning, as it
// is here.
bool FamilyMapFlag(const IKRPropertyContainer& map, const char* name, bool fallback) {
    const StringToken key(name);
    return *map.GetValueOrDefault<bool>(key, &fallback);
}

bool IsFamilyStar(const IKRPropertyContainer& map) {
    return FamilyMapFlag(map, "IsStarAnimal", false);
}

// Takes every entity instance of a setting, as the store holds it now.
class FamilyMapCollector final : public IEntityVisitor {
public:
    void Visit(IKRPropertyContainer& entity) override {
        // Holding a counted pointer lets the list be used after the visit has ended.
        maps.push_back(KRIntrusivePointer<IKRPropertyContainer>(&entity));
    }
    AnimalMapList maps;
};

// Counts the regular animals of one family over as many visits as it is passed to, so one counter
// can add up several settings. It doesn't look at "AlwaysActive", so an animal that CollectSet
// leaves out for that flag still takes a place here.
class FamilyRegularCounter final : public IEntityVisitor {
public:
    explicit FamilyRegularCounter(const StringToken& family) : m_family(family) {}
    void Visit(IKRPropertyContainer& entity) override {
        const StringToken* family =
            entity.GetValueOrDefault<StringToken>(FamilyTokenKey(), nullptr);
        if (!IsFamilyStar(entity) && family != nullptr && *family == m_family) {
            ++count;
        }
    }
    int32_t count = 0;

private:
    StringToken m_family;
};

} // namespace

// Filters first and sorts afterwards, so the comparators never meet a null pointer: null entries
// are dropped in the loop. The input list stays unchanged.
AnimalMapList FamilyFilterSet::Apply(const AnimalMapList& animals, int32_t index) const {
    AnimalMapList kept;
    const UnlockedTest unlocked(m_unlocks);
    for (const auto& animal : animals) {
        if (animal == nullptr) {
            continue;
        }
        const bool keep = index == kUnlocked         ? unlocked(*animal)
                          : index == kStarAnimals    ? IsFamilyStar(*animal)
                          : index == kRegularAnimals ? !IsFamilyStar(*animal)
                                                     : false;
        if (keep) {
            kept.push_back(animal);
        }
    }
    const GuidOrder byGuid;
    if (index == kUnlocked) {
        std::stable_sort(kept.begin(), kept.end(), [&byGuid](const auto& a, const auto& b) {
            const bool starA = IsFamilyStar(*a);
            const bool starB = IsFamilyStar(*b);
            // When just one of the two is a star, the regular one goes first: with a regular and b
            // a star, starA is false and the result is true. Two of the same kind fall through to
            // the "GUID" order.
            return starA != starB ? !starA : byGuid(a.Get(), b.Get());
        });
    } else {
        std::stable_sort(kept.begin(), kept.end(), [&byGuid](const auto& a, const auto& b) {
            return byGuid(a.Get(), b.Get());
        });
    }
    return kept;
}

bool FamilyAnimalQuery::IsBabyOrBrave(const IKRPropertyContainer& animal) {
    static const StringToken personalityKey("Personality");
    static const StringToken brave("PersonalityBrave");
    const StringToken* personality = animal.GetValueOrDefault<StringToken>(personalityKey, nullptr);
    return FamilyMapFlag(animal, "IsBabyAnimal", false) ||
           (personality != nullptr && *personality == brave);
}

std::vector<FamilyAnimalQuery::SettingAnimals>
FamilyAnimalQuery::Collect(const StringToken& family) const {
    std::vector<StringToken> families;
    if (!family.IsEmpty()) {
        // An empty token must not enter the list, because CollectSet takes an empty list to mean
        // every family, while a list holding one empty token would match only that token.
        families.push_back(family);
    }
    return CollectSet(std::move(families), false);
}

std::vector<FamilyAnimalQuery::SettingAnimals>
FamilyAnimalQuery::Collect(const IKRPropertyContainer& exhibit) const {
    static const StringToken familiesKey("FamiliesForExhibit");
    std::vector<StringToken> families;
    if (KRIntrusivePointer<KRPropertyVector> list =
            rule_description::ReadVector(exhibit, familiesKey)) {
        for (int32_t i = 0; i < list->Count(); ++i) {
            const KRPropertyValueRef* holder = list->HolderAt(i);
            // Entries that hold no token are skipped. If none of the entries is a token, the list
            // stays empty and the exhibit accepts every family, just as when the property is
            // absent.
            if (const StringToken* token =
                    holder != nullptr ? PayloadAs<StringTokenValue>(holder->GetValue()) : nullptr) {
                families.push_back(*token);
            }
        }
    }
    return CollectSet(std::move(families),
                      FamilyMapFlag(exhibit, "AdultsProhibitedFromExhibit", false));
}

std::vector<FamilyAnimalQuery::SettingAnimals>
FamilyAnimalQuery::CollectSet(std::vector<StringToken> families, bool adultsProhibited) const {
    std::vector<SettingAnimals> result;
    if (m_store == nullptr) {
        return result;
    }
    // The binary search below needs this order. Removing duplicates only shortens the list, as an
    // animal is added once however often its family was named.
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    std::vector<StringToken> names;
    m_store->GetInstanceNames(names);
    for (const StringToken& name : names) {
        // Animals in the viewing pen and the achievement browser are not listed as living in a
        // setting.
        if (name == InstanceDataStore::GetViewingPenName() ||
            name == InstanceDataStore::GetAchievementBrowserName()) {
            continue;
        }
        FamilyMapCollector all;
        m_store->VisitEntityInstances(name, all);
        AnimalMapList kept;
        for (const auto& animal : all.maps) {
            const StringToken* family =
                animal->GetValueOrDefault<StringToken>(FamilyTokenKey(), nullptr);
            // A missing "AlwaysActive" counts as true, so only an explicit false excludes the
            // animal. One without a family is dropped even when every family is wanted.
            if (!FamilyMapFlag(*animal, "AlwaysActive", true) || family == nullptr ||
                (adultsProhibited && !IsBabyOrBrave(*animal))) {
                continue;
            }
            if (families.empty() || std::binary_search(families.begin(), families.end(), *family)) {
                kept.push_back(animal);
            }
        }
        // Settings without a match add no pair, so callers never get an empty list beside a
        // setting name.
        if (!kept.empty()) {
            result.emplace_back(std::move(kept), name);
        }
    }
    return result;
}

// Joins the animals of all pairs, which loses the setting each came from, then filters the joined
// list so that the order runs across settings. Without a filter set, a temporary one with no
// unlock state does the same work.
AnimalMapList FamilyAnimalQuery::ApplyFilter(const std::vector<SettingAnimals>& pairs,
                                             int32_t index) const {
    AnimalMapList flat;
    for (const SettingAnimals& pair : pairs) {
        flat.insert(flat.end(), pair.first.begin(), pair.first.end());
    }
    if (m_filters == nullptr) {
        const FamilyFilterSet unfiltered(nullptr);
        return unfiltered.Apply(flat, index);
    }
    return m_filters->Apply(flat, index);
}

FamilyCapacity::FamilyCapacity(KRMessageManager* messages, InstanceDataStore* store)
    : KRUListener(messages), m_store(store) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::InitializeDeveloperMode, this);
    }
}

FamilyCapacity::~FamilyCapacity() = default;

// Counts afresh on each call, so the answer follows the store without any cached total. Only the
// viewing pen is left out; the achievement browser is counted, unlike in CollectSet. With 22
// regular animals the result is 20 - 22 = -2, which IsFull treats as full.
int32_t FamilyCapacity::FreePlaces(const StringToken& family) const {
    FamilyRegularCounter counter(family);
    if (m_store != nullptr) {
        std::vector<StringToken> names;
        m_store->GetInstanceNames(names);
        for (const StringToken& name : names) {
            if (name != InstanceDataStore::GetViewingPenName()) {
                m_store->VisitEntityInstances(name, counter);
            }
        }
    }
    return kPlaces - counter.count;
}

void FamilyCapacity::OnMessage(KRMessage* message) {
    // The flag is only ever set here, so developer mode stays on for the life of this object.
    // FreePlaces ignores it; callers have to ask for it separately.
    if (message != nullptr && message->GetTypeId() == MsgType::InitializeDeveloperMode) {
        m_developerMode = true;
    }
}
