#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "properties/KRPropertyMap.h"
#include "world/build/BuildChoosers.h"

#include <cstdint>
#include <memory>
#include <vector>

class Entity;
class FrameClock;
class IBuildDescriptions;
class IBuildRecordStore;
class IBuildWorld;
class IKRPropertyContainer;
class KRMessageManager;

// What build mode works with; nothing is owned.
struct BuildModeServices {
    KRMessageManager* messages = nullptr;
    IBuildWorld* world = nullptr;
    IBuildDescriptions* descriptions = nullptr;
    BuildableDescriptionList* list = nullptr;
    IBuildRecordStore* store = nullptr;
    const FrameClock* clock = nullptr;
};

// Child slots nest no deeper than this, whatever the data says.
inline constexpr int32_t kMaxBuildNesting = 32;

// Runs the build item's operator for the event key from its "BuildItemEffects" (or, for a
// preview, "BuildPreviewEffects"), then those of its build attachments and, when recursing,
// of the items in its child slots. Each entity is visited once per call.
void ApplyBuildItemOperator(IBuildWorld* world, const StringToken& key, Entity* item, bool recurse);

// Walks the current setting's slots and build items.
class BuildSlotWalker {
public:
    BuildSlotWalker(IBuildWorld* world, KRMessageManager* messages)
        : m_world(world), m_messages(messages) {}
    // Every build item, previews included.
    void ApplyToAllBuildItems(const StringToken& key);
    // Sends the message, with the slot's "GUID" and "PlayerID" 0, for each slot that passes.
    void SendToSlots(ISlotTest& test, int32_t messageId);
    void ApplyRecursively(uint32_t slotGuid, const StringToken& key, bool recurse);

private:
    IBuildWorld* m_world;
    KRMessageManager* m_messages;
    std::vector<Entity*> m_scratch;
};

// Creates build items in slots and removes them again; it does not choose.
class BuildItemPlacer {
public:
    explicit BuildItemPlacer(const BuildModeServices& services);
    ~BuildItemPlacer();
    BuildItemPlacer(const BuildItemPlacer&) = delete;
    BuildItemPlacer& operator=(const BuildItemPlacer&) = delete;

    // Empty when the name is empty or nothing could be made of it.
    EntityHandle Place(Entity& slot, const UnicodeStringToken& name, const StringToken& startKey,
                       int32_t playerId, bool preview);
    void RemoveSpawned(Entity& slot);

    void SetChained(bool chained) { m_chained = chained; }
    bool IsChained() const { return m_chained; }
    void SetInBuildMode(bool inBuildMode) { m_inBuildMode = inBuildMode; }

private:
    void RememberBuild(Entity& slot, const UnicodeStringToken& name, bool preview);
    void PropagateToChildSlots(Entity& item);
    void ScheduleChildren(Entity& item, const EntityHandle& handle);

    BuildModeServices m_services;
    KRIntrusivePointer<KRPropertyMap> m_childPayload;
    KRIntrusivePointer<KRPropertyMap> m_delayedPayload;
    int32_t m_entityBuiltId = 0;
    bool m_chained = false;
    bool m_inBuildMode = false;
};

// Handles every message that builds, cycles, previews or deletes the item of one slot.
class BuildSlotController final : public KRUListener {
public:
    explicit BuildSlotController(const BuildModeServices& services);
    ~BuildSlotController() override;

    void OnMessage(KRMessage* message) override;

    Entity* FindSlotByGUID(const IKRPropertyContainer& payload);
    Entity* FindSlot(const IKRPropertyContainer& payload);
    Entity* BuildWithChooser(Entity& slot, IBuildItemChooser& chooser, ISlotTest& test,
                             const StringToken& startKey, bool preview, bool choose,
                             int32_t playerId);
    Entity* SpawnInSlot(Entity& slot, const UnicodeStringToken& name, const StringToken& startKey,
                        bool preview, int32_t playerId);
    void ShowPreview(Entity& slot);
    void PlaceChained(Entity& slot, IBuildItemChooser& chooser, bool preview);
    void SpawnChildItems(Entity* item, bool recursive, int32_t depth = 0);

    void SetInBuildMode(bool inBuildMode);
    bool IsInBuildMode() const { return m_inBuildMode; }
    BuildItemPlacer& GetPlacer() { return m_placer; }
    BuildSlotWalker& GetWalker() { return m_walker; }
    ISlotTest& GetEmptySlotTest() { return m_emptyTest; }
    ISlotTest& GetPreviewItemTest() { return m_previewTest; }

private:
    void OnBuildNext(IKRPropertyContainer& payload);
    void OnBuildMatching(IKRPropertyContainer& payload);
    void OnDelete(IKRPropertyContainer& payload);

    BuildModeServices m_services;
    bool m_inBuildMode = false;
    BuildItemPlacer m_placer;
    EmptySlotTest m_emptyTest;
    PreviewItemTest m_previewTest;
    AlwaysTrueTest m_alwaysTrue;
    MinBuildDelayTest m_delayTest;
    std::unique_ptr<IBuildItemChooser> m_previewChooser;
    std::unique_ptr<IBuildItemChooser> m_previewChildChooser;
    std::unique_ptr<IBuildItemChooser> m_nextChooser;
    std::unique_ptr<IBuildItemChooser> m_childChooser;
    NothingChooser m_nothing;
    std::vector<int32_t> m_types;
    BuildSlotWalker m_walker;
};
