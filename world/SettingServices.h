#pragma once

#include "app/IKRUpdatable.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "world/RandomSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class Entity;
class IKRPropertyContainer;
class IResourceRequester;
class KRMessageManager;
class KRPropertyMap;
class KRUnicodeString;
class LayeredPropertyMap;

// Layers the file that "SettingBehaviorMap" names for the current behaviour key under the
// setting's map, and notes it as "LoadedSettingFile".
class SettingBehaviorMapService {
public:
    // The requester is not owned and may be null (nothing is layered then).
    SettingBehaviorMapService(IResourceRequester* loader, const StringToken& behaviorKey)
        : m_loader(loader), m_key(behaviorKey) {}
    // True when a layer was added.
    bool Apply(LayeredPropertyMap& settingMap);
    const StringToken& GetBehaviorKey() const { return m_key; }

private:
    IResourceRequester* m_loader;
    StringToken m_key;
};

// Makes the setting's per-frame challenge and playset objects; any may be null (left out).
class ISettingUpdatableMaker {
public:
    virtual ~ISettingUpdatableMaker() = default;
    virtual std::unique_ptr<IKRUpdatable> MakeChallengeTimer(KRMessageManager* messages) = 0;
    virtual std::unique_ptr<IKRUpdatable> MakeChallengeScore(KRMessageManager* messages) = 0;
    virtual std::unique_ptr<IKRUpdatable> MakeChallengeProgress(KRMessageManager* messages) = 0;
    virtual std::unique_ptr<IKRUpdatable> MakePlaysetPanel(KRMessageManager* messages,
                                                           IKRPropertyContainer* settingMap) = 0;
};

// Until the challenge and playset subsystems exist, the list stays empty.
class NullSettingUpdatableMaker final : public ISettingUpdatableMaker {
public:
    std::unique_ptr<IKRUpdatable> MakeChallengeTimer(KRMessageManager*) override { return {}; }
    std::unique_ptr<IKRUpdatable> MakeChallengeScore(KRMessageManager*) override { return {}; }
    std::unique_ptr<IKRUpdatable> MakeChallengeProgress(KRMessageManager*) override { return {}; }
    std::unique_ptr<IKRUpdatable> MakePlaysetPanel(KRMessageManager*,
                                                   IKRPropertyContainer*) override {
        return {};
    }
};

// The setting's own updatables: challenge timer, score, progress, then the playset panel,
// updated in that order and destroyed in that order.
class SettingUpdatableList {
public:
    SettingUpdatableList(ISettingUpdatableMaker& maker, KRMessageManager* messages,
                         IKRPropertyContainer* settingMap);
    ~SettingUpdatableList();

    SettingUpdatableList(const SettingUpdatableList&) = delete;
    SettingUpdatableList& operator=(const SettingUpdatableList&) = delete;

    void UpdateAll();
    size_t Count() const { return m_objects.size(); }

private:
    std::vector<std::unique_ptr<IKRUpdatable>> m_objects;
};

// Decides whether an entity belongs to a tracked group.
class IEntityMembershipTest {
public:
    virtual ~IEntityMembershipTest() = default;
    virtual bool Test(Entity& entity) = 0;
};

// Which description names an entity group holds (the entity-group mapper's records).
class IEntityGroupRoster {
public:
    virtual ~IEntityGroupRoster() = default;
    virtual bool Contains(const StringToken& group, const KRUnicodeString& descriptionName) = 0;
};

// No group holds anything until the mapper's records list their descriptions.
class NullEntityGroupRoster final : public IEntityGroupRoster {
public:
    bool Contains(const StringToken&, const KRUnicodeString&) override { return false; }
};

// True when the entity's description name is in the named group.
class EntityGroupMembershipTest final : public IEntityMembershipTest {
public:
    // The roster is not owned and may be null (nothing belongs then).
    EntityGroupMembershipTest(IEntityGroupRoster* roster, const StringToken& group)
        : m_roster(roster), m_group(group) {}
    bool Test(Entity& entity) override;

private:
    IEntityGroupRoster* m_roster;
    StringToken m_group;
};

// Keeps, up to its capacity, the entities added to the world that pass its test, and lets
// them go when they leave the world.
class TrackedEntityGroup final : public KRUListener {
public:
    TrackedEntityGroup(KRMessageManager* messages, std::unique_ptr<IEntityMembershipTest> test,
                       int32_t capacity);
    void OnMessage(KRMessage* message) override;

    // Adds an entity already in the world when it passes and there is room.
    void Offer(const EntityHandle& handle);
    bool IsEmpty() const { return m_members.empty(); }
    int32_t Count() const { return static_cast<int32_t>(m_members.size()); }
    const EntityHandle& GetMember(int32_t index) const { return m_members[index]; }

private:
    std::unique_ptr<IEntityMembershipTest> m_test;
    int32_t m_capacity;
    std::vector<EntityHandle> m_members;
};

// The setting's tracked groups by name.
class TrackedEntityGroups {
public:
    static constexpr int32_t kFoliageCapacity = 100;

    // Holds "Foliage" (capacity 100) over the roster (not owned, may be null).
    TrackedEntityGroups(KRMessageManager* messages, IEntityGroupRoster* roster);
    // Null when no group has the name.
    TrackedEntityGroup* Find(const StringToken& name) const;
    void Add(const StringToken& name, std::unique_ptr<TrackedEntityGroup> group);

private:
    std::vector<std::pair<StringToken, std::unique_ptr<TrackedEntityGroup>>> m_groups;
};

// Switches named sets of operators on "RequestSettingPlayMode".
class SettingPlayModes final : public KRUListener {
public:
    // Idle unless the setting map has "PlayModes".
    SettingPlayModes(KRMessageManager* messages, const IKRPropertyContainer& settingMap);
    ~SettingPlayModes() override;
    void OnMessage(KRMessage* message) override;

    void Request(uint32_t id);
    uint32_t GetCurrent() const { return m_current; }
    // Null when no mode is stored under the id; ids 0 and 1 always have an entry, empty until
    // the setting lists a mode for them.
    IKRPropertyContainer* FindMode(uint32_t id) const;
    size_t Count() const { return m_modes.size(); }

    // Switches a request may chain through (each asking for the next) before the rest drop.
    static constexpr int32_t kMaxChainedRequests = 16;

private:
    void Switch(uint32_t id);
    void Deactivate();

    std::map<uint32_t, KRIntrusivePointer<IKRPropertyContainer>> m_modes;
    uint32_t m_current = 0;
    // A request made by a mode's own operators waits until the switch under way is whole.
    bool m_switching = false;
    bool m_hasQueued = false;
    uint32_t m_queued = 0;
};

// Passes when RandomInt (0, 99) falls below the percentage.
class PercentChanceTest {
public:
    PercentChanceTest(RandomSource* random, int32_t percentage)
        : m_random(random), m_percentage(percentage) {}
    bool Test() const;
    int32_t GetPercentage() const { return m_percentage; }

private:
    RandomSource* m_random;
    int32_t m_percentage;
};

// The entities taking part in magic moments, by id.
class MagicMomentParticipantRegistry {
public:
    void Register(uint32_t id) { m_ids.insert(id); }
    void Unregister(uint32_t id) { m_ids.erase(id); }
    bool Contains(uint32_t id) const { return m_ids.count(id) != 0; }
    size_t Count() const { return m_ids.size(); }

private:
    std::set<uint32_t> m_ids;
};
