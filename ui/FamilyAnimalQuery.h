#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "ui/GUIScreenRegistry.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class IKRPropertyContainer;
class IUnlockState;
class InstanceDataStore;

using AnimalMapList = std::vector<KRIntrusivePointer<IKRPropertyContainer>>;

// The three ways the screens list a family's animals: 0 the unlocked ones (regular animals
// before star animals), 1 the star animals, 2 the regular animals; each ordered by "GUID".
class FamilyFilterSet final : public GUIRegistryMember {
public:
    static constexpr int32_t kUnlocked = 0;
    static constexpr int32_t kStarAnimals = 1;
    static constexpr int32_t kRegularAnimals = 2;

    // Not owned; null counts every animal unlocked.
    explicit FamilyFilterSet(const IUnlockState* unlocks) : m_unlocks(unlocks) {}

    // Keeps what passes the filter in its order, then sorts it stably; an unknown index keeps
    // nothing.
    AnimalMapList Apply(const AnimalMapList& animals, int32_t index) const;

private:
    const IUnlockState* m_unlocks;
};

// Which animals of a family live in the zoo's settings.
class FamilyAnimalQuery final : public GUIRegistryMember {
public:
    using SettingAnimals = std::pair<AnimalMapList, StringToken>;

    // Neither is owned; both outlive the query (a null store holds no animals).
    FamilyAnimalQuery(InstanceDataStore* store, const FamilyFilterSet* filters)
        : m_store(store), m_filters(filters) {}

    // An empty family collects every family; one pair per setting with a match, in the
    // store's order.
    std::vector<SettingAnimals> Collect(const StringToken& family) const;
    // The exhibit's "FamiliesForExhibit" (every family without it), adults only when brave
    // where "AdultsProhibitedFromExhibit" is set.
    std::vector<SettingAnimals> Collect(const IKRPropertyContainer& exhibit) const;
    AnimalMapList ApplyFilter(const std::vector<SettingAnimals>& pairs, int32_t index) const;
    static bool IsBabyOrBrave(const IKRPropertyContainer& animal);

private:
    std::vector<SettingAnimals> CollectSet(std::vector<StringToken> families,
                                           bool adultsProhibited) const;

    InstanceDataStore* m_store;
    const FamilyFilterSet* m_filters;
};

// How many more animals a family may have: 20 places, taken by its regular animals anywhere
// but in the editor's viewing pen.
class FamilyCapacity final : public GUIRegistryMember, public KRUListener {
public:
    static constexpr int32_t kPlaces = 20;

    // The store is not owned (null: every place free).
    FamilyCapacity(KRMessageManager* messages, InstanceDataStore* store);
    ~FamilyCapacity() override;

    // Negative when the family has more animals than places.
    int32_t FreePlaces(const StringToken& family) const;
    bool IsFull(const StringToken& family) const { return FreePlaces(family) <= 0; }
    bool IsDeveloperMode() const { return m_developerMode; }

    void OnMessage(KRMessage* message) override;

private:
    InstanceDataStore* m_store;
    bool m_developerMode = false;
};
