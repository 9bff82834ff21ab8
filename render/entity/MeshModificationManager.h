#pragma once

#include "app/IKRUpdatable.h"
#include "app/services/MeshModificationEntry.h"
#include "messages/KRUListener.h"
#include "properties/rules/RuleWorldServices.h"
#include "properties/rules/TransformModifiers.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class FrameClock;
class IRenderEntity;
class KRMessageManager;

// Sets the marked meshes of an entity moving for a moment when something touches it: one
// entry per GUID with the entity's modifiers and the fading amount they are all handed each
// frame. The modifiers of model instances are not owned: each takes itself out when its mesh
// goes. Effect modifiers handed over with RegisterOwned are deleted with their entity.
class MeshModificationManager final : public KRUListener,
                                      public IModifierRegistry,
                                      public IMeshModification,
                                      public IKRUpdatable {
public:
    static constexpr float kDefaultMaxTime = 0.25f;

    // The clock is not owned and must outlive the manager.
    MeshModificationManager(KRMessageManager* manager, const FrameClock* clock);
    ~MeshModificationManager() override;

    // Tunes the targets with the entity's "MeshModificationParams" and files them under its
    // GUID; an empty list makes no entry. A second registration of a GUID keeps the entry's
    // first maximum time.
    void Register(IRenderEntity& entity, const std::vector<TransformModifier*>& targets);
    // As Register; the manager then deletes the targets when the entity leaves the world.
    void RegisterOwned(IRenderEntity& entity, const std::vector<TransformModifier*>& targets);
    void ApplyToEntity(IRenderEntity& entity, float amount, const Vector3& direction);
    // A handle's id is its entity's GUID.
    void ApplyToEntity(const EntityHandle& entity, float amount, const Vector3& direction) override;
    // Unknown GUIDs are ignored.
    void Apply(uint32_t guid, float amount, const Vector3& direction);

    // Every entry in ascending GUID order: its targets take the current amount, then the
    // amount moves on by the frame's step.
    void Update() override;

    void RemoveModifier(uint32_t ownerGuid, TransformModifier* modifier) override;
    void OnMessage(KRMessage* message) override;

    bool HasEntry(uint32_t guid) const { return GetState(guid) != nullptr; }
    size_t GetEntryCount() const { return m_entries.size(); }
    // Null without an entry.
    const MeshModificationEntry* GetState(uint32_t guid) const;
    size_t GetTargetCount(uint32_t guid) const;

private:
    struct Entry {
        std::vector<TransformModifier*> targets;
        MeshModificationEntry state;
    };

    using EntryList = std::vector<std::pair<uint32_t, Entry>>;

    void EntityLeft(uint32_t guid);
    // The entry of the GUID, or end.
    EntryList::iterator Find(uint32_t guid);
    EntryList::const_iterator Find(uint32_t guid) const;

    const FrameClock* m_clock;
    // By ascending GUID: the frame's walk is over contiguous entries; entities come and go
    // far less often than frames.
    EntryList m_entries;
    std::map<uint32_t, std::vector<TransformModifier*>> m_owned;
};

// An entity's "GUID" (signed or not); 0 without one.
uint32_t ReadEntityGuid(const IKRPropertyContainer& map);
