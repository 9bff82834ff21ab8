#pragma once

#include "app/flow/SettingWorld.h"
#include "messages/KRUListener.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <map>
#include <vector>

class ControllerRegistry;
class IFrameTimeSource;

// A setting's controllers: made while its entities are built, updated every frame in the
// order they were made, dropped with their owner, and destroyed time-sliced at unload. As the
// setting's deletion service it is finished once all its controllers are destroyed.
class ControllerManager final : public IEntityDeletionService {
public:
    // The time source is the platform millisecond clock that paces DestroyAll.
    ControllerManager(KRMessageManager* messages, ControllerRegistry* registry,
                      IFrameTimeSource* clock);
    ~ControllerManager() override;

    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;

    // Controllers made since the last call join the end of the active ones first.
    void Update() override;
    // The new controller runs from the next Update on.
    KRController* CreateController(const EntityHandle& owner, IKRPropertyContainer& description);
    void AddPending(KRController* controller, uint32_t ownerId);
    void AddController(KRController* controller, uint32_t ownerId);
    // Destroys from the last to the first; unless finish is set, returns false after the
    // first destruction that ends more than 85 ms after the call began.
    bool DestroyAll(bool finish);
    bool IsFinished(bool force) override { return DestroyAll(force); }

    size_t ActiveCount() const { return m_active.size() - m_holes; }
    size_t PendingCount() const { return m_pending.size(); }
    size_t OwnerCount() const { return m_byOwner.size(); }
    // The owner's controllers, active or pending, in the order they were made.
    std::vector<KRController*> ControllersOf(uint32_t ownerId) const;

    static constexpr uint32_t kDestroySliceMilliseconds = 85;

private:
    struct Slot {
        KRController* controller;
        uint32_t owner;
    };
    class DeletionListener final : public KRUListener {
    public:
        DeletionListener(KRMessageManager* messages, ControllerManager& manager)
            : KRUListener(messages), m_manager(manager) {}
        void OnMessage(KRMessage* message) override;

    private:
        ControllerManager& m_manager;
    };

    // Where an owner's controller sits: its slot among the active ones, or still pending.
    struct Owned {
        KRController* controller;
        size_t slot;
    };
    static constexpr size_t kPendingSlot = SIZE_MAX;

    void OnOwnerDeleting(uint32_t ownerId);
    Owned* FindOwned(uint32_t owner, const KRController* controller);
    void ForgetOwned(const Slot& slot);
    // Closes the holes, keeping the order, once they are a quarter of the slots.
    void CompactIfSparse();

    DeletionListener m_listener;
    KRMessageManager* m_messages;
    ControllerRegistry* m_registry;
    IFrameTimeSource* m_clock;
    // A deleted owner's controllers leave a hole (a null controller), so a deletion need not
    // search or shift the vector; the update walk skips holes.
    std::vector<Slot> m_active;
    size_t m_holes = 0;
    std::vector<Slot> m_pending;
    std::map<uint32_t, std::vector<Owned>> m_byOwner;
    // While Update walks the active controllers, those whose owner goes are destroyed after the
    // walk: one may be the controller running.
    bool m_updating = false;
    std::vector<KRController*> m_doomed;
};
