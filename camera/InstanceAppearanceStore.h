#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "render/entity/ModelInstanceBuilder.h"
#include "world/setting/InstanceAppearanceSteps.h"
#include "world/setting/MaterialOverrideTable.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class IKRPropertyContainer;
class RenderModel;

// What star and edited animals look like, by GUID: the model their instance is made from and
// its morph state, and the table of their generated textures. The setting loader fills it as
// animals are prepared; the entity view asks it for each entity's model and material overrides.
// A new game or a loaded save clears it.
class InstanceAppearanceStore final : public IAppearanceRegistry, public InstanceHook {
public:
    InstanceAppearanceStore() = default;
    ~InstanceAppearanceStore() override;
    InstanceAppearanceStore(const InstanceAppearanceStore&) = delete;
    InstanceAppearanceStore& operator=(const InstanceAppearanceStore&) = delete;

    // The GUID's entry takes the model and the state; the ones it had are released.
    void Set(uint32_t guid, KRIntrusivePointer<KRURefCounted> model,
             KRIntrusivePointer<KRURefCounted> morphState) override;
    MaterialOverrideTable* FindOrCreate(uint32_t guid, bool create) override;
    KRIntrusivePointer<KRURefCounted> FindModel(uint32_t guid) const override;
    KRIntrusivePointer<KRURefCounted> FindMorphState(uint32_t guid) const override;
    void Clear() override;

    // The model of the map's "GUID", with a reference of the caller's; null without a GUID, an
    // entry or a model.
    KRIntrusivePointer<KRURefCounted> GetModel(const IKRPropertyContainer& map) const;
    // The GUID's morph state; null without an entry.
    KRURefCounted* GetValue(uint32_t guid) const;
    // Binds the generated textures of the map's "GUID" to the target's materials when there
    // are any. The caller's reference on the target is let go either way.
    void Apply(const IKRPropertyContainer& map, KRIntrusivePointer<RenderModel> target);

    // The entity view's side.
    void Apply(IRenderEntity& entity, RenderModel& instance, bool isNew) override;
    KRIntrusivePointer<RenderModel> Provide(IRenderEntity& entity) override;

    size_t GetModelCount() const { return m_models.size(); }
    size_t GetRecordCount() const { return m_records.size(); }

private:
    struct ModelEntry {
        uint32_t guid = 0;
        KRIntrusivePointer<KRURefCounted> model;
        KRIntrusivePointer<KRURefCounted> morphState;
    };
    using Record = std::pair<uint32_t, std::unique_ptr<MaterialOverrideTable>>;

    const ModelEntry* FindEntry(uint32_t guid) const;
    MaterialOverrideTable* FindRecord(uint32_t guid) const;

    // Both kept sorted by GUID.
    std::vector<ModelEntry> m_models;
    std::vector<Record> m_records;
};
