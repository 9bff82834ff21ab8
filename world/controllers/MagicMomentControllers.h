#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "world/controllers/ControllerServices.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class IGameTask;
class IGameTaskSet;
class KRPropertyVector;
class LayeredPropertyMap;

// An animal's magic-moment states: those its description offers (each a game task with a
// start action) and those ready to start. Game-state operators drive it by messages addressed
// to the animal; a start action runs while the Global task set's "StateMutex" is true.
class MagicMomentQueue final : public KRController {
public:
    // global (not owned) is the Global scope's task set; it may be null (the mutex then reads
    // false and is not written).
    MagicMomentQueue(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                     IGameTaskSet* global);
    ~MagicMomentQueue() override;
    void Update() override {}
    void HandleMessage(KRMessage* message) override;

    // A state registered again replaces the old task (destroyed), and a queued copy then
    // starts the new one.
    void RegisterState(const StringToken& name, std::unique_ptr<IGameTask> task);
    bool IsRegistered(const StringToken& name) const;
    bool IsQueued(const StringToken& name) const;
    int32_t GetQueuedCount() const { return static_cast<int32_t>(m_queued.size()); }

private:
    using Registered = std::pair<StringToken, std::unique_ptr<IGameTask>>;
    using Queued = std::pair<StringToken, IGameTask*>;

    IGameTask* FindRegistered(const StringToken& name) const;
    IGameTask* FindQueued(const StringToken& name) const;
    void Enqueue(const StringToken& name, IGameTask* task);
    void Dequeue(const StringToken& name);
    void RunGuarded(IGameTask& task);

    EntityHandle m_owner;
    uint32_t m_guid = 0;
    IGameTaskSet* m_global;
    std::vector<Registered> m_registered;
    std::vector<Queued> m_queued;
};

// Copies the listed properties of an animal (its own, then its "EntityVariables") into its own
// task scope's variables every interval, writing only those that differ.
class TrackedPropertySync final : public KRController {
public:
    static constexpr int32_t kDefaultIntervalMs = 50;

    TrackedPropertySync(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                        IGameTaskSet* target, const FrameClock* clock, int32_t intervalMs,
                        KRPropertyVector* properties);
    ~TrackedPropertySync() override;
    void Update() override;
    void Sync();
    uint32_t GetNextSyncTime() const { return m_next; }

private:
    void SyncOne(const StringToken& key);

    KRIntrusivePointer<KRPropertyVector> m_properties;
    KRIntrusivePointer<LayeredPropertyMap> m_source;
    IGameTaskSet* m_target;
    const FrameClock* m_clock;
    int32_t m_interval;
    uint32_t m_next = 0;
};

// The magic-moment controller's first sub-factory: the queue, with the states of the
// description's "MagicMomentTaskData".
class MagicMomentQueueFactory final : public KRControllerFactory {
public:
    explicit MagicMomentQueueFactory(const ControllerServices& services) : m_services(services) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

private:
    ControllerServices m_services;
};

// The second sub-factory: the sync of "PropertiesToTrack" every "TimeInMs" into the owner's
// own task scope, which it resets. An owner without a task scope gets none (reported).
class TrackedPropertySyncFactory final : public KRControllerFactory {
public:
    explicit TrackedPropertySyncFactory(const ControllerServices& services)
        : m_services(services) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

private:
    ControllerServices m_services;
};
