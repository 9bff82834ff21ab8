#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "properties/rules/SpawnedEntityRecord.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class Entity;
class FrameClock;
class IEntityLog;
class IKRPropertyContainer;
class ISpawnerEntities;
class SpawnerRecordWorld;
class KRMessageManager;
class KRPropertyMap;
class IRandomGenerator;
struct Vector3;

// Time stamps of recent events on a millisecond clock, newest first. Ages are unsigned
// differences, so a clock that wraps still gives the right ones.
class TimedEventHistory {
public:
    TimedEventHistory(const FrameClock* clock, uint32_t windowMilliseconds)
        : m_clock(clock), m_window(windowMilliseconds) {}

    // Forgets the stamps at least a window old, then records now.
    void Record();
    // The stamps at most the given age.
    int32_t CountWithin(uint32_t milliseconds) const;
    size_t GetSize() const { return m_stamps.size(); }

private:
    uint32_t Now() const;

    const FrameClock* m_clock;
    uint32_t m_window;
    std::deque<uint32_t> m_stamps;
};

// An invisible entity the animals may perceive, spawned from its description under its name
// and then only moved. Its spawned entity record does the spawning and keeps the entity;
// releasing drops the record and leaves the entity with the setting.
class LocationProxy {
public:
    LocationProxy(const char16_t* description, const char* name);
    ~LocationProxy();
    LocationProxy(const LocationProxy&) = delete;
    LocationProxy& operator=(const LocationProxy&) = delete;

    // The proxy's entity, null until spawned or once the setting removed it.
    Entity* Get(ISpawnerEntities& entities) const;
    // Spawns the entity unless it still exists; false when none could be built.
    bool Spawn(ISpawnerEntities& entities);
    // Moves the entity's world matrix to the position, keeping its orientation.
    bool MoveTo(ISpawnerEntities& entities, const Vector3& position);
    void Release();
    // The record of the spawned entity; null before the first spawn and after a release.
    SpawnedEntityRecord* GetRecord() const { return m_record.Get(); }

private:
    KRUnicodeString m_description;
    StringToken m_name;
    std::unique_ptr<SpawnerRecordWorld> m_world;
    KRIntrusivePointer<SpawnedEntityRecord> m_record;
};

// One attachment point of a tapped entity: its world matrix and the properties that may hold
// its "PerceptionInfoTypeList".
struct TapAttachmentPoint {
    Matrix44 world;
    KRIntrusivePointer<IKRPropertyContainer> properties;
};

// The attachment points an entity offers taps.
class ITapAttachmentPoints {
public:
    virtual ~ITapAttachmentPoints() = default;
    virtual void Collect(Entity& entity, std::vector<TapAttachmentPoint>& out) = 0;
};

// The points of an entity's "AttachmentComponent": each attached entity, where it stands.
class ComponentTapAttachmentPoints final : public ITapAttachmentPoints {
public:
    void Collect(Entity& entity, std::vector<TapAttachmentPoint>& out) override;
};

// Where the player tapped, bashed or built, as one of two proxies the animals can notice:
// "WorldWasTapped" and "EntityBuilt" move a proxy there and tell "WorldWasTouched" with the
// proxy's GUID and how many placements the last two seconds saw. Nothing is placed before the
// setting's first "SettingActivated", which spawns the proxies.
class TapLocationManager final : public KRUListener {
public:
    static constexpr float kBashMagnitude = 150.0f;
    static constexpr uint32_t kHistoryWindow = 10000;
    static constexpr uint32_t kRecentTapWindow = 2000;

    struct Services {
        KRMessageManager* messages = nullptr;
        // The setting's entities: GUID lookups and the proxies' spawns.
        ISpawnerEntities* entities = nullptr;
        const FrameClock* clock = nullptr;
        IRandomGenerator* random = nullptr;
        // Null offers no attachment points: taps place at the payload's spot.
        ITapAttachmentPoints* points = nullptr;
        // Told how many proxies an activation spawned; null tells nobody.
        IEntityLog* log = nullptr;
    };

    explicit TapLocationManager(const Services& services);
    ~TapLocationManager() override;

    void OnMessage(KRMessage* message) override;

    // The spot for the payload's entity, or the payload's own transform under the key; false
    // when nothing is to be placed.
    bool ComputeTapTransform(const IKRPropertyContainer& payload, const StringToken& key,
                             Matrix44& out);
    void PlaceProxy(LocationProxy& proxy, const Matrix44& transform, const KRUnicodeString& name);

    bool IsReady() const { return m_ready; }
    LocationProxy& GetTappedProxy() { return m_tapped; }
    LocationProxy& GetBashedProxy() { return m_bashed; }

private:
    void OnTapped(const IKRPropertyContainer& payload);
    void OnBuilt(const IKRPropertyContainer& payload);
    void OnActivated();
    Entity* FindTarget(const IKRPropertyContainer& payload) const;

    Services m_services;
    std::vector<TapAttachmentPoint> m_points;
    std::vector<size_t> m_candidates;
    LocationProxy m_tapped;
    LocationProxy m_bashed;
    TimedEventHistory m_history;
    bool m_ready = false;
};

// Whether build mode's new entity is one the player can use: its bool "InteractionDisabled"
// is not set and its "Interactable" list holds a "general" entry.
bool IsGenerallyInteractable(const IKRPropertyContainer& entity);
