#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "properties/IKRPropertyContainer.h"

#include <cstdint>
#include <vector>

class FrameClock;
class IBehaviorComponent;
class ICameraPoseSource;
class IEntityLog;
class IRandomGenerator;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
struct Vector3;

// Which unlockables the player has; an id it does not know counts as locked.
class IUnlockQuery {
public:
    virtual ~IUnlockQuery() = default;
    virtual bool IsUnlocked(const StringToken& id) = 0;
};

// Until the player's progress answers, nothing is unlocked.
class NullUnlockQuery final : public IUnlockQuery {
public:
    bool IsUnlocked(const StringToken&) override { return false; }
};

// The player's inventory lists ("PlayerInventoryFood", "PlayerInventoryToys",
// "PlayerInventoryTools"); null when there is none.
class IInventorySource {
public:
    virtual ~IInventorySource() = default;
    virtual KRIntrusivePointer<IKRPropertyContainer> GetInventory() = 0;
};

class NullInventorySource final : public IInventorySource {
public:
    KRIntrusivePointer<IKRPropertyContainer> GetInventory() override { return nullptr; }
};

// Where a world point shows on screen, as u and v from 0 to 1.
class IScreenProjection {
public:
    virtual ~IScreenProjection() = default;
    virtual void ProjectToScreenUV(const Vector3& point, float (&uv)[2]) = 0;
};

// One thing a bubble can offer.
struct ThoughtBubbleItem {
    StringToken Icon;
    StringToken Template;
    StringToken ToolID;
    StringToken UnlockableID;
};

// What the thought bubbles of a setting's animals are made over; none owned, all outliving the
// controllers. Without a projection every animal is off screen; without a camera pose nothing
// is taken to be behind the eye.
struct ThoughtBubbleServices {
    KRMessageManager* messages = nullptr;
    const FrameClock* clock = nullptr;
    IUnlockQuery* unlocks = nullptr;
    IScreenProjection* projection = nullptr;
    const ICameraPoseSource* camera = nullptr;
    IInventorySource* inventory = nullptr;
    IRandomGenerator* random = nullptr;
    IEntityLog* log = nullptr;
};

// Shows over an animal, in the tool well, what would help it: a food or a toy of the player's
// inventory for hunger or play, the sleep icon for rest, a cleaning tool when it is dirty and
// wants nothing else. What the player already holds is not suggested again. The choice stands
// for 10 seconds while the top need stays.
class ThoughtBubbleController final : public KRUListener {
public:
    static constexpr float kRepeatSeconds = 10.0f;
    static constexpr float kDirtyAbove = 0.5f;
    static constexpr float kIconScale = 3.0f;

    // The table is the animal's variable table (held; null reads nothing).
    ThoughtBubbleController(const ThoughtBubbleServices& services, const EntityHandle& animal,
                            IKRPropertyContainer* table);
    ~ThoughtBubbleController() override;

    ThoughtBubbleController(const ThoughtBubbleController&) = delete;
    ThoughtBubbleController& operator=(const ThoughtBubbleController&) = delete;

    // Once a frame: the repeat time runs down.
    void Update();
    void OnMessage(KRMessage* message) override;

    // The tool well's activation reads the inventory again.
    void ReadInventory();
    void Show();
    void Hide();

    const std::vector<ThoughtBubbleItem>& GetFood() const { return m_food; }
    const std::vector<ThoughtBubbleItem>& GetToys() const { return m_toys; }
    const std::vector<ThoughtBubbleItem>& GetTools() const { return m_tools; }
    const ThoughtBubbleItem& GetLastItem() const { return m_last; }
    float GetRepeatTime() const { return m_repeat; }
    size_t GetHeldCount() const { return m_held.size(); }

private:
    bool OnScreen(float (&uv)[2]) const;
    // False when nothing is to be shown.
    bool ChooseItem(int32_t topNeed, ThoughtBubbleItem& out);
    bool ChooseCleaningTool(ThoughtBubbleItem& out);
    bool ChooseFrom(const std::vector<ThoughtBubbleItem>& items, bool needChanged,
                    ThoughtBubbleItem& out);
    bool IsUnlocked(const StringToken& id) const;
    bool IsHeld(const StringToken& description) const;
    void Send(KRPropertyMap& request);
    void OnHeld(const EntityHandle& entity, bool add);
    float Variable(const StringToken& key, float fallback) const;

    ThoughtBubbleServices m_services;
    EntityHandle m_animal;
    int32_t m_guid = 0;
    KRIntrusivePointer<IKRPropertyContainer> m_table;
    KRIntrusivePointer<IBehaviorComponent> m_behavior;
    KRIntrusivePointer<KRPropertyMap> m_show;
    KRIntrusivePointer<KRPropertyMap> m_hide;
    std::vector<ThoughtBubbleItem> m_food;
    std::vector<ThoughtBubbleItem> m_toys;
    std::vector<ThoughtBubbleItem> m_tools;
    ThoughtBubbleItem m_last;
    float m_repeat = kRepeatSeconds;
    int32_t m_lastTopNeed = 0;
    std::vector<StringToken> m_cleaningTools;
    std::vector<EntityHandle> m_held;
};
