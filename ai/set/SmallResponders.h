#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <memory>

class FrameClock;
class IEntityResolver;
class IInteractableTest;
class IKRPropertyContainer;
class IPerceptionInfoContainer;
class IPhysicsWorldAccess;
class KRMessage;
class KRMessageManager;
struct Vector3;

// "SetVariable" from any sender: "KeyToSet" becomes "BoolValue" in the animal's variable table.
// A key that holds a value of another kind is left alone and reported.
class VariableSetter final : public KRController {
public:
    // The table is held; null sets nothing.
    VariableSetter(KRMessageManager* messages, uint32_t owner, IKRPropertyContainer* table);
    ~VariableSetter() override;
    void Update() override {}
    void HandleMessage(KRMessage* message) override;

private:
    KRIntrusivePointer<IKRPropertyContainer> m_table;
};

// Makes each animal's variable setter when its AI set is assembled.
class VariableSetterFactory {
public:
    explicit VariableSetterFactory(uint32_t owner) : m_owner(owner) {}
    virtual ~VariableSetterFactory() = default;
    // Null without a table.
    virtual std::unique_ptr<KRController> Create(KRMessageManager* messages,
                                                 const EntityHandle& animal,
                                                 IKRPropertyContainer* table) const;

private:
    uint32_t m_owner;
};

// The ground ahead of an animal: whether it is as it was at the last probe, and the kinds of
// its first two stretches (0 no ground, 1 flat, more a step).
class ITerrainProbe {
public:
    virtual ~ITerrainProbe() = default;
    virtual bool Probe(const Vector3& origin, const Vector3& forward, int32_t (&kinds)[2]) = 0;
};

// Once a second while the animal moves, looks for a step ahead; a step seen tells the animal
// "ApproachingTerrainVertDown" and keeps it quiet for 5 seconds.
class TerrainApproachWatcher {
public:
    static constexpr float kCooldownSeconds = 5.0f;
    static constexpr float kIntervalSeconds = 1.0f;

    // The table is held and read at each step; the probe is owned and may be null.
    TerrainApproachWatcher(KRMessageManager* messages, const FrameClock* clock,
                           const EntityHandle& animal, IKRPropertyContainer* table,
                           std::unique_ptr<ITerrainProbe> probe);
    virtual ~TerrainApproachWatcher();
    void Step();

    float GetCooldown() const { return m_cooldown; }
    float GetInterval() const { return m_interval; }

private:
    KRMessageManager* m_messages;
    const FrameClock* m_clock;
    EntityHandle m_animal;
    int32_t m_guid = 0;
    KRIntrusivePointer<IKRPropertyContainer> m_table;
    std::unique_ptr<ITerrainProbe> m_probe;
    float m_cooldown = kCooldownSeconds;
    float m_interval = kIntervalSeconds;
};

// A change of terrain ahead becomes the animal's attention event 31 ("UpcomingTerrainChange").
class TerrainAttentionRelay final : public KRUListener {
public:
    static constexpr int32_t kUpcomingTerrainChange = 31;

    TerrainAttentionRelay(KRMessageManager* messages, const EntityHandle& animal);
    ~TerrainAttentionRelay() override;
    void OnMessage(KRMessage* message) override;
    // Nothing to do each frame.
    void Step() {}

private:
    EntityHandle m_animal;
    int32_t m_guid = 0;
};

// "AnimalTriggerClick": the animal clicks the parent of its performance point, as the player's
// click on it would.
class AnimalClickRelay final : public KRUListener {
public:
    // Neither owned; the test may be null (nothing is clicked).
    AnimalClickRelay(KRMessageManager* messages, const EntityHandle& animal,
                     IInteractableTest* interactable);
    ~AnimalClickRelay() override;
    void OnMessage(KRMessage* message) override;

private:
    EntityHandle m_animal;
    KRIntrusivePointer<IPerceptionInfoContainer> m_slots;
    IInteractableTest* m_interactable;
};

// Records the high-level behaviour the animal's data chooses: "UpdateHighLevelBehavior" sets
// "CurrentHighLevelBehavior"; "ClearHighLevelBehavior" moves it to "LastHighLevelBehavior".
class HighLevelBehaviorTracker final : public KRUListener {
public:
    // The table is held; null records nothing.
    HighLevelBehaviorTracker(KRMessageManager* messages, const EntityHandle& animal,
                             IKRPropertyContainer* table);
    ~HighLevelBehaviorTracker() override;
    void OnMessage(KRMessage* message) override;

private:
    EntityHandle m_animal;
    KRIntrusivePointer<IKRPropertyContainer> m_table;
};

// The terrain feeler of the character side as the watcher's probe.
class FeelerTerrainProbe final : public ITerrainProbe {
public:
    // Neither owned; both outlive the probe.
    FeelerTerrainProbe(IPhysicsWorldAccess& worlds, IEntityResolver* entities);
    ~FeelerTerrainProbe() override;
    bool Probe(const Vector3& origin, const Vector3& forward, int32_t (&kinds)[2]) override;

private:
    struct Feeler;
    std::unique_ptr<Feeler> m_feeler;
};

// Makes the watcher's probe for each animal.
class ITerrainProbeMaker {
public:
    virtual ~ITerrainProbeMaker() = default;
    virtual std::unique_ptr<ITerrainProbe> Create() = 0;
};

// The arguments of three responders, kept so that the set's container makes them when it is
// ready; none owned.
struct TerrainAttentionRelayBuilder {
    KRMessageManager* messages = nullptr;
    EntityHandle animal;
    std::unique_ptr<TerrainAttentionRelay> Create() const {
        return std::make_unique<TerrainAttentionRelay>(messages, animal);
    }
};

struct TerrainApproachWatcherBuilder {
    KRMessageManager* messages = nullptr;
    const FrameClock* clock = nullptr;
    EntityHandle animal;
    IKRPropertyContainer* table = nullptr;
    // Null: a watcher without a probe.
    ITerrainProbeMaker* probes = nullptr;
    std::unique_ptr<TerrainApproachWatcher> Create() const {
        return std::make_unique<TerrainApproachWatcher>(
            messages, clock, animal, table, probes != nullptr ? probes->Create() : nullptr);
    }
};

struct HighLevelBehaviorTrackerBuilder {
    KRMessageManager* messages = nullptr;
    EntityHandle animal;
    IKRPropertyContainer* table = nullptr;
    std::unique_ptr<HighLevelBehaviorTracker> Create() const {
        return std::make_unique<HighLevelBehaviorTracker>(messages, animal, table);
    }
};
