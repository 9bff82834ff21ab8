#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>
#include <memory>
#include <vector>

class AttachmentManager;
class Entity;
class IEntityCollection;
class IKRPropertyContainer;
class IRandomGenerator;
class Matrix44;
class NavRepService;
class NavRoute;
class PerceptionInfo;

// Who holds an attached entity; null when nothing does.
class IPerceivedHolderLookup {
public:
    virtual ~IPerceivedHolderLookup() = default;
    virtual Entity* FindHolder(const Entity& entity) = 0;
};

// The world's attachments as the perception set asks them.
class AttachmentHolderLookup final : public IPerceivedHolderLookup {
public:
    // Not owned; null answers nothing.
    explicit AttachmentHolderLookup(AttachmentManager* attachments) : m_attachments(attachments) {}
    Entity* FindHolder(const Entity& entity) override;

private:
    AttachmentManager* m_attachments;
};

// The animal's movement, told which entity a performance point belongs to.
class IPerformancePointLinks {
public:
    virtual ~IPerformancePointLinks() = default;
    virtual void LinkPerformancePoint(PerceptionInfo& point, const EntityHandle& parent) = 0;
};

// The transforms of the perceiving animal that the geometry step measures from.
struct PerceiverTransforms {
    const Matrix44* body = nullptr;
    const Matrix44* head = nullptr;
    // Its height is the head's ground offset.
    const Matrix44* reference = nullptr;
};

// What one animal's perception records are measured against: the world services they need
// and the peek list its hide points share. The records themselves belong to the caller.
class PerceptionSet {
public:
    static constexpr float kMovedSq = 0.5f;
    static constexpr float kStillSpeed = 0.0055f;
    static constexpr float kNoViewerDistanceSq = 999.9f;
    static constexpr float kHeldTimeFloor = -1000000.0f;

    // None is owned; any may be null (no graph: nothing is reachable; no lookup: no parent).
    // The table is held; "AnimalSize", "TerrainBias" and "TerrainBiasAmount" are read from it
    // at each query.
    PerceptionSet(NavRepService* navigation, IKRPropertyContainer* aiTable,
                  IEntityCollection* guids, IRandomGenerator* random);
    ~PerceptionSet();
    PerceptionSet(const PerceptionSet&) = delete;
    PerceptionSet& operator=(const PerceptionSet&) = delete;

    // A fresh record of the entity: every field at its initial value, trust read from the
    // set's table.
    void InitRecord(PerceptionInfo& record, const EntityHandle& entity) const;
    // A perception type from data; one outside 0 to 31 is reported and becomes 31.
    static int32_t CheckedType(int32_t type);

    // Once, after the caller set the type and the settings.
    void InitFromEntity(PerceptionInfo& record, Entity* owner);
    void LinkParent(PerceptionInfo& record, IPerformancePointLinks* movement) const;
    float ComputePreferenceWeight(const PerceptionInfo& record, Entity* owner) const;
    // Every record, every frame.
    void UpdateTimers(PerceptionInfo& record, float dt) const;
    // The records refreshed this frame.
    void UpdateGeometry(PerceptionInfo& record, const EntityHandle& owner, Entity* viewer,
                        const PerceiverTransforms& from, IPerceivedHolderLookup* attachments);
    // Whether the owner can walk to the record; writes Reachable and ReachResult.
    bool QueryReachable(PerceptionInfo& record, const Entity& owner);

    const std::vector<int32_t>& GetPeekList() const { return m_peeks; }

private:
    std::vector<int32_t> m_peeks;
    EntityHandle m_handle;
    NavRepService* m_navigation;
    KRIntrusivePointer<IKRPropertyContainer> m_table;
    IEntityCollection* m_guids;
    IRandomGenerator* m_random;
    // Searched into and released at once, so it never reserves nodes.
    std::unique_ptr<NavRoute> m_route;
};
