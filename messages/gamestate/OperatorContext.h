#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/gamestate/IdObjectTable.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/RuleWorldServices.h"

#include <cstdint>
#include <memory>
#include <vector>

class GameStateOperator;
class IGameStateTracker;
class KRPropertyValue;
class KRPropertyValueRef;
class KRPropertyVector;

// Key under which a set's state is saved with the player's data.
inline constexpr const char* kGameStateTrackingDataKey = "GameStateTrackingData";
// Saves older than this carry no game-state tracking data worth reading.
inline constexpr int32_t kFirstTrackingDataVersion = 3;

// How operator components read and write game state. Every write is announced through
// NotifyChanged after the value is stored, so that whatever depends on it looks again.
class OperatorContext {
public:
    virtual ~OperatorContext() = default;

    virtual void Load(IKRPropertyContainer& map, int32_t version) = 0;
    virtual void Save(IKRPropertyContainer& map) = 0;
    virtual KRPropertyMapPointer ReadStateMap() = 0;
    virtual void AddOperator(std::unique_ptr<GameStateOperator> op) = 0;
    virtual void SetValue(const StringToken& key, const KRPropertyValue& value) = 0;
    virtual KRPropertyMapPointer WriteStateMap() = 0;
    virtual void NotifyChanged(const StringToken& key) = 0;

    // The key's holder in the read map (valid while the state map is), or fallback.
    const KRPropertyValueRef* GetValue(const StringToken& key,
                                       const KRPropertyValueRef* fallback = nullptr);
    int32_t GetInt(const StringToken& key, int32_t fallback);
    float GetFloat(const StringToken& key, float fallback);
    // The list under the key, or null.
    KRIntrusivePointer<KRPropertyVector> GetList(const StringToken& key);

    void SetInt(const StringToken& key, int32_t value);
    void SetFloat(const StringToken& key, float value);
    void SetUnsignedInt(const StringToken& key, uint32_t value);
    void SetList(const StringToken& key, KRPropertyVector* list);
};

// A state map with the operators that change it: the game state of one task, goal or the
// whole game. Destroying the set destroys its operators, which leave the message bus.
class GameStateOperatorSet final : public OperatorContext {
public:
    // Takes a reference to the state map (a new empty map when null).
    GameStateOperatorSet(KRPropertyMap* stateMap, IGameStateTracker* tracker, int32_t setId);
    ~GameStateOperatorSet() override;

    GameStateOperatorSet(const GameStateOperatorSet&) = delete;
    GameStateOperatorSet& operator=(const GameStateOperatorSet&) = delete;

    // A fresh state; from version 3 on, the entries saved under "GameStateTrackingData" are
    // copied into it (lists copied too, so the saved map is never changed through the set).
    void Load(IKRPropertyContainer& map, int32_t version) override;
    // Stores the state map itself (shared) under "GameStateTrackingData".
    void Save(IKRPropertyContainer& map) override;
    KRPropertyMapPointer ReadStateMap() override { return m_stateMap; }
    void AddOperator(std::unique_ptr<GameStateOperator> op) override;
    // Assigns into a present value of the same class; otherwise stores a copy.
    void SetValue(const StringToken& key, const KRPropertyValue& value) override;
    KRPropertyMapPointer WriteStateMap() override { return m_stateMap; }
    void NotifyChanged(const StringToken& key) override;

    int32_t GetSetId() const { return m_setId; }
    size_t GetOperatorCount() const { return m_operators.size(); }

private:
    KRPropertyMapPointer m_stateMap;
    IGameStateTracker* m_tracker;
    int32_t m_setId;
    std::vector<std::unique_ptr<GameStateOperator>> m_operators;
};

// The game state's data sources by KRDataSourceType: the global set, and the set of each
// active goal under its own source id. The comparisons read them through IDataSourceRegistry.
class DataSourceRegistry final : public IDataSourceRegistry {
public:
    // Replaces (and deletes) a set stored under the id.
    void Set(int32_t id, std::unique_ptr<GameStateOperatorSet> set) {
        m_sets.Set(id, std::move(set));
    }
    void Remove(int32_t id) { m_sets.Remove(id); }
    GameStateOperatorSet* Find(int32_t id) const { return m_sets.Find(id); }
    size_t Count() const { return m_sets.Count(); }

    // The state map of the id's set, or null.
    KRPropertyMapPointer GetStateMap(int32_t id) const;
    KRIntrusivePointer<IKRPropertyContainer> GetDataSource(int32_t source) override;

private:
    IdObjectTable<GameStateOperatorSet> m_sets;
};
