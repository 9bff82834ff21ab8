#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>

class GameStateWatch;

// What a watch registration calls back when its value changes: the tracker hands the change
// to the object registered with the watch. Watches of state machines register with none.
class IWatchTarget {
public:
    virtual ~IWatchTarget() = default;
    virtual void OnChanged() = 0;
};

// The game-task manager's game-state tracker: it keeps which watches are registered and
// wakes the watched objects when a value changes, a message arrives or time passes.
// Registrations are told apart by the watch itself.
class IGameStateTracker {
public:
    virtual ~IGameStateTracker() = default;
    virtual void Register(GameStateWatch& watch, IWatchTarget* target) = 0;
    virtual void Unregister(GameStateWatch& watch, IWatchTarget* target) = 0;
    virtual void Changed(GameStateWatch& watch) = 0;
};

// Until the game-task manager exists nothing tracks.
class NullGameStateTracker final : public IGameStateTracker {
public:
    void Register(GameStateWatch&, IWatchTarget*) override {}
    void Unregister(GameStateWatch&, IWatchTarget*) override {}
    void Changed(GameStateWatch&) override {}
};

// One thing a condition or a progress display depends on. Each forwards its operations to
// the tracker with itself as the watch.
class GameStateWatch {
public:
    enum class Kind : uint8_t { Property, Message, Time };

    GameStateWatch(Kind kind, IGameStateTracker* tracker) : m_kind(kind), m_tracker(tracker) {}
    virtual ~GameStateWatch() = default;

    GameStateWatch(const GameStateWatch&) = delete;
    GameStateWatch& operator=(const GameStateWatch&) = delete;

    void Register(IWatchTarget* target) {
        if (m_tracker != nullptr) {
            m_tracker->Register(*this, target);
        }
    }
    void Unregister(IWatchTarget* target) {
        if (m_tracker != nullptr) {
            m_tracker->Unregister(*this, target);
        }
    }
    void Changed() {
        if (m_tracker != nullptr) {
            m_tracker->Changed(*this);
        }
    }

    Kind GetKind() const { return m_kind; }

private:
    Kind m_kind;
    IGameStateTracker* m_tracker;
};

// A value of game state: a key of a set or data source.
class PropertyWatch final : public GameStateWatch {
public:
    PropertyWatch(int32_t sourceId, const StringToken& key, IGameStateTracker* tracker)
        : GameStateWatch(Kind::Property, tracker), m_sourceId(sourceId), m_key(key) {}

    int32_t GetSourceId() const { return m_sourceId; }
    const StringToken& GetKey() const { return m_key; }

private:
    int32_t m_sourceId;
    StringToken m_key;
};

// A condition that waits for a message of one type.
class MessageWatch final : public GameStateWatch {
public:
    MessageWatch(int32_t messageTypeId, IGameStateTracker* tracker)
        : GameStateWatch(Kind::Message, tracker), m_messageTypeId(messageTypeId) {}

    int32_t GetMessageTypeId() const { return m_messageTypeId; }

private:
    int32_t m_messageTypeId;
};

// A condition that depends on passing time.
class TimeWatch final : public GameStateWatch {
public:
    explicit TimeWatch(IGameStateTracker* tracker) : GameStateWatch(Kind::Time, tracker) {}
};
