#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "progression/economy/FamilyUnlockTracker.h"
#include "progression/userfiles/UserFileFormat.h"
#include "properties/util/ISavedField.h"
#include "properties/util/ZooName.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/ScreenProgressServices.h"
#include "ui/screens/ShownPopUps.h"

#include <cstdint>
#include <string>
#include <vector>

class AnimalFamilyCatalog;
class IdGenerator;
class InstanceDataStore;
class IKRPropertyContainer;
class PlayTimeTracker;
class TokenEconomy;

// The section ids of the slot's information file, in the order they are registered.
namespace save_section {
inline constexpr uint16_t kGuidCounter = 7;
inline constexpr uint16_t kPlayTime = 15;
inline constexpr uint16_t kInstanceStore = 2;
inline constexpr uint16_t kEconomy = 6;
inline constexpr uint16_t kGameTasks = 5;
inline constexpr uint16_t kPhotoCounter = 14;
inline constexpr uint16_t kZooRecord = 16;
inline constexpr uint16_t kDeveloperMode = 18;
inline constexpr uint16_t kSlotIndex = 8;
} // namespace save_section

// "NextGUID" of the entity id counter; a file without data starts it again.
class IdCounterSection final : public ISaveStateTarget {
public:
    explicit IdCounterSection(IdGenerator* ids) : m_ids(ids) {}
    void LoadState(IKRPropertyContainer& map, int32_t fileVersion) override;
    void SaveState(IKRPropertyContainer& map) override;

private:
    IdGenerator* m_ids;
};

class PlayTimeSection final : public ISaveStateTarget {
public:
    explicit PlayTimeSection(PlayTimeTracker* tracker) : m_tracker(tracker) {}
    void LoadState(IKRPropertyContainer& map, int32_t fileVersion) override;
    void SaveState(IKRPropertyContainer& map) override;

private:
    PlayTimeTracker* m_tracker;
};

class InstanceStoreSection final : public ISaveStateTarget {
public:
    explicit InstanceStoreSection(InstanceDataStore* store) : m_store(store) {}
    void LoadState(IKRPropertyContainer& map, int32_t fileVersion) override;
    void SaveState(IKRPropertyContainer& map) override;

private:
    InstanceDataStore* m_store;
};

class EconomySection final : public ISaveStateTarget {
public:
    explicit EconomySection(TokenEconomy* economy) : m_economy(economy) {}
    void LoadState(IKRPropertyContainer& map, int32_t fileVersion) override;
    void SaveState(IKRPropertyContainer& map) override;

private:
    TokenEconomy* m_economy;
};

// Stands in for a section whose owner has not come yet: the element's body is kept as it was
// read and written back unchanged, so a save made meanwhile keeps what an older one held.
class KeptSection final : public IBinaryWritableElement, public IBinaryElementHandler {
public:
    KeptSection(uint16_t sectionId, std::string name) : m_id(sectionId), m_name(std::move(name)) {}

    bool WriteBody(BinaryStreamWriter& writer) override;
    void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& registry, uint32_t fileVersion,
                uint32_t elementVersion) override;
    uint16_t GetElementType() const override { return m_id; }
    uint32_t GetElementVersion() const override { return 1; }

    // As a file without data: an empty map.
    void Reset() { m_body.clear(); }
    const std::string& GetName() const { return m_name; }
    const std::vector<uint8_t>& GetBody() const { return m_body; }

private:
    uint16_t m_id;
    std::string m_name;
    std::vector<uint8_t> m_body;
};

// The catalog's family unlock states as the link after the zoo's name.
class CatalogStatesField final : public ISavedField {
public:
    explicit CatalogStatesField(AnimalFamilyCatalog* catalog) : m_catalog(catalog) {}
    void Load(IKRPropertyContainer& container, int32_t version) override;
    void Save(IKRPropertyContainer& container) override;

private:
    AnimalFamilyCatalog* m_catalog;
};

// The zoo's name followed by the families' unlock states; and both as the slot list shows
// them.
class ZooRecord final : public ISaveStateTarget, public IZooNameSource {
public:
    // The catalog is not owned and may be null (no family states).
    explicit ZooRecord(AnimalFamilyCatalog* catalog);

    void LoadState(IKRPropertyContainer& map, int32_t fileVersion) override;
    void SaveState(IKRPropertyContainer& map) override;

    const KRUnicodeString& GetName() const { return m_name.GetName(); }
    // Keeps the first kMaxZooNameLength characters, as a loaded name does.
    void SetName(const KRUnicodeString& name) { m_name.SetName(BoundZooName(name)); }
    KRUnicodeString GetZooName() const override { return GetName(); }
    // One state per family tracker of the catalog, in the trackers' order, refreshed now.
    const std::vector<FamilyUnlockState>& RefreshFamilyStates();
    // The "ShowOnce" pop-ups this zoo's player has seen; a save without them has seen none.
    ShownPopUps* GetShownPopUps() { return &m_shownPopUps; }

private:
    AnimalFamilyCatalog* m_catalog;
    CatalogStatesField m_states;
    ZooNameField m_name;
    std::vector<FamilyUnlockState> m_families;
    ShownPopUps m_shownPopUps;
};

// Whether the player has the developer's shortcuts ("BoolValue"; saves before version 11 have
// none).
class DeveloperModeFlag final : public ISaveStateTarget, public IDeveloperModeFlag {
public:
    static constexpr int32_t kFirstVersion = 11;

    void LoadState(IKRPropertyContainer& map, int32_t fileVersion) override;
    void SaveState(IKRPropertyContainer& map) override;
    bool IsDeveloperMode() const override { return m_on; }
    void SetDeveloperMode(bool on) override { m_on = on; }
    void Set(bool on) { m_on = on; }

private:
    bool m_on = false;
};
