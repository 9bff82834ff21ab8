#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Entity;
class IEntityLog;
class IKRPropertyContainer;
class KRMessageManager;
class KRPropertyVector;
struct Vector3;

// One possible symptom of an animal: a spot on a bone that the scanner finds. A symptom that
// asks for the "Healing" moment is a major one.
struct SymptomRecord {
    static constexpr float kDefaultRadius = 0.5f;
    static constexpr int32_t kDefaultWeight = 1000;
    // What a distance reads when there is nothing to measure against.
    static constexpr float kNoDistance = 99.0f;

    StringToken descriptionId;
    KRUnicodeString guiFileName;
    StringToken soundName;
    float radius = kDefaultRadius;
    StringToken boneName;
    int32_t weight = kDefaultWeight;
    bool requiresMagicMoment = false;

    bool IsMajor() const { return requiresMagicMoment; }
    // Radius times the entity's "EntityScale".
    float ScaledRadius(const Entity* entity) const;
    // From the point to the edge of the spot around the bone: 0 inside it, 99.0 when the
    // entity has no such bone or the point is unset.
    float DistanceFrom(Entity* entity, const Vector3& point) const;

    // One entry of "TouchTargets"; out-of-range values fall back with a data error naming the
    // animal.
    static SymptomRecord Read(const IKRPropertyContainer& entry, const char* animal);
};

// The symptoms an animal has, drawn from its catalogue, and the rules for giving and curing
// them. Counted: the registry, the scanner display and the scanner tool each hold it, so that
// the catalogue they point into stays until the last of them lets go.
class SymptomState final : public KRURefCounted {
public:
    static constexpr int32_t kDefaultMaxSymptoms = 10;
    enum class Kind : int32_t { Minor = 0, Major = 1, Either = 2 };

    // The catalogue is read from touchTargets (null or empty: no symptom ever). messages and
    // log may be null; the log must outlive the state.
    SymptomState(KRMessageManager* messages, const EntityHandle& animal,
                 const KRPropertyVector* touchTargets, int32_t maxSymptoms,
                 IEntityLog* log = nullptr);
    ~SymptomState() override;

    SymptomState(const SymptomState&) = delete;
    SymptomState& operator=(const SymptomState&) = delete;

    // One symptom by the timed rule; the last free place goes to a major one.
    void GiveSymptom();
    // Every symptom replaced by minor ones on distinct bones; the new count.
    int32_t GiveMaxMinorSymptoms();
    void ClearAll();
    void CureMinorSymptom();
    void CureSymptom(const SymptomRecord* symptom);
    void CurePendingMajor();
    // The pending major symptom, given now when there is none; null when none can be given.
    const SymptomRecord* PendingMajor();
    // The pending major; else the nearest current symptom to the point (ties: the earlier).
    const SymptomRecord* NearestSymptom(const Vector3& point);
    void SetDisabled(bool disabled);
    void SetHealWhenSymptomFree() { m_healWhenSymptomFree = true; }

    // The candidate of the kind chosen by a weighted draw; null without one.
    const SymptomRecord* Select(Kind kind);

    const std::vector<std::unique_ptr<SymptomRecord>>& Catalogue() const { return m_catalogue; }
    const std::vector<const SymptomRecord*>& Current() const { return m_current; }
    const SymptomRecord* GetPendingMajor() const { return m_pendingMajor; }
    int32_t GetMaxSymptoms() const { return m_maxSymptoms; }
    int32_t GetDisableCount() const { return m_disableCount; }
    bool HealsWhenSymptomFree() const { return m_healWhenSymptomFree; }
    // The animal, or null once it is gone.
    Entity* GetAnimal() const;

private:
    void Append(const SymptomRecord* symptom);
    void RequestHealing();
    void Log(const SymptomRecord& symptom, const char* what) const;
    static int32_t DrawIndex(int32_t count);

    std::vector<std::unique_ptr<SymptomRecord>> m_catalogue;
    std::vector<const SymptomRecord*> m_current;
    EntityHandle m_animal;
    StringToken m_animalName;
    uint32_t m_guid = 0;
    const SymptomRecord* m_pendingMajor = nullptr;
    int32_t m_maxSymptoms = kDefaultMaxSymptoms;
    int32_t m_disableCount = 0;
    KRMessageManager* m_messages;
    IEntityLog* m_log;
    bool m_healWhenSymptomFree = false;
};

// One symptom state per animal of a setting, kept in order of the entity. The registry holds
// a reference to each state; a state it lets go of lives on while anyone else holds it.
class SymptomRegistry {
public:
    explicit SymptomRegistry(IEntityLog* log = nullptr);
    ~SymptomRegistry();

    SymptomRegistry(const SymptomRegistry&) = delete;
    SymptomRegistry& operator=(const SymptomRegistry&) = delete;

    // A new state for the animal from its "MaxSymptoms" (default 10) and the list, put in
    // place of any state it had.
    SymptomState* Create(KRMessageManager* messages, const EntityHandle& animal,
                         const KRPropertyVector* touchTargets);
    // As Create, with the animal's own "TouchTargets" (a value that is no list gives none).
    SymptomState* CreateFromAnimal(KRMessageManager* messages, const EntityHandle& animal);
    void Put(Entity* entity, SymptomState* state);
    SymptomState* Find(const Entity* entity) const;
    void Remove(const Entity* entity);
    int32_t Count() const { return static_cast<int32_t>(m_states.size()); }

private:
    std::vector<std::pair<const Entity*, KRIntrusivePointer<SymptomState>>> m_states;
    IEntityLog* m_log;
};
