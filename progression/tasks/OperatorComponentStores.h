#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "messages/gamestate/GameStateWatches.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class KRMessageManager;

// The game-state tracker of the game-task manager: three stores of watched things. A value
// that changes, a message that arrives or a frame that passes makes the objects registered on
// it due; the tick runs what is due, once each, outside the change that caused it.
class OperatorComponentStores final : public IGameStateTracker {
public:
    explicit OperatorComponentStores(KRMessageManager* messages);
    ~OperatorComponentStores() override;

    OperatorComponentStores(const OperatorComponentStores&) = delete;
    OperatorComponentStores& operator=(const OperatorComponentStores&) = delete;

    void Register(GameStateWatch& watch, IWatchTarget* target) override;
    void Unregister(GameStateWatch& watch, IWatchTarget* target) override;
    void Changed(GameStateWatch& watch) override;

    // Advances the frame counter and runs every due entry of the stores whose period divides
    // it (all three use 1).
    void Tick();

    uint32_t GetFrame() const { return m_frame; }
    size_t GetPropertyEntryCount() const;
    size_t GetMessageEntryCount() const;
    size_t GetTimeEntryCount() const { return m_timeTargets.size(); }
    bool IsSubscribed(int32_t messageTypeId) const;

private:
    using PropertyId = std::pair<int32_t, StringToken>;

    // Subscribes to a message while somebody waits for it.
    class MessageStore final : public KRUListener {
    public:
        MessageStore(KRMessageManager* messages, OperatorComponentStores& owner)
            : KRUListener(messages), m_owner(owner) {}
        void OnMessage(KRMessage* message) override;

    private:
        OperatorComponentStores& m_owner;
    };

    // A target's registrations over all stores, and whether it waits for the next tick.
    struct Registration {
        uint32_t count = 0;
        bool due = false;
    };
    struct Entry {
        IWatchTarget* target = nullptr;
        uint32_t count = 0;
        // Null for registrations without a target.
        Registration* registration = nullptr;
    };
    void Add(std::vector<Entry>& entries, IWatchTarget* target);
    // False when the target was not there.
    bool Remove(std::vector<Entry>& entries, IWatchTarget* target);
    void MarkDue(const std::vector<Entry>& entries);

    KRMessageManager* m_messages;
    MessageStore m_messageStore;
    uint32_t m_frame = 0;
    std::map<PropertyId, std::vector<Entry>> m_properties;
    std::map<int32_t, std::vector<Entry>> m_messageTargets;
    std::vector<Entry> m_timeTargets;
    // A target that has no registration left is no longer run, even when it was due.
    std::map<IWatchTarget*, Registration> m_registrations;
    std::vector<IWatchTarget*> m_due;
    std::vector<IWatchTarget*> m_running;
};
