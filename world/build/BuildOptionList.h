#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "world/setting/BuildRecordSet.h"

#include <cstdint>
#include <memory>
#include <vector>

class BuildOptionNode;
class KRMessageManager;
class KRPropertyVector;
class StringToken;

// Build option trees read from a save go no deeper than this; deeper levels are dropped.
inline constexpr int32_t kMaxBuildOptionDepth = 32;

// Build mode's side: the entity that a build slot's node stands for. Build mode owns the
// answer; until it lands the game resolves nothing (NullBuildItemResolver).
class IBuildItemResolver {
public:
    virtual ~IBuildItemResolver() = default;
    virtual EntityHandle ResolveBuildItem(const BuildOptionNode& node) = 0;
};

class NullBuildItemResolver final : public IBuildItemResolver {
public:
    EntityHandle ResolveBuildItem(const BuildOptionNode& /*node*/) override {
        return EntityHandle();
    }
};

// The build slots of an exhibit, or the child slots of one build option: nodes in order, each
// with the options offered and the one chosen. Searches, merges requests into the tree,
// loads and saves itself as a list of node maps and asks for the chosen items to be built.
class BuildOptionList final : public IBuildRecordSet {
public:
    // resolver may be null (nothing resolves).
    explicit BuildOptionList(IBuildItemResolver* resolver = nullptr);
    ~BuildOptionList() override;
    BuildOptionList(const BuildOptionList&) = delete;
    BuildOptionList& operator=(const BuildOptionList&) = delete;

    bool HasNodes() const { return !m_nodes.empty(); }
    size_t Count() const { return m_nodes.size(); }
    BuildOptionNode* At(size_t index) const { return m_nodes[index].Get(); }

    // The first node of the same parent name.
    BuildOptionNode* FindByName(const BuildOptionNode& node) const;
    BuildOptionNode* FindByParentName(const StringToken& parentName) const;
    // Depth first through the chosen options; 0 finds nothing.
    BuildOptionNode* FindById(uint32_t id) const;
    // Merges the request into the node of its owner, else into the node of its parent name,
    // else appends a copy of it; the node that took it, or null.
    BuildOptionNode* AddOrUpdate(const BuildOptionNode& request);
    // Appends a node for every map of the list; depth is the level of those nodes.
    void Load(const KRPropertyVector& list, int32_t depth = 1);
    // A new list of the nodes' maps (one reference for the caller).
    KRIntrusivePointer<KRPropertyVector> Save() const;
    void Clear();
    // The first node that matches resets itself; later nodes are not asked.
    bool AnyMatches(uint32_t id);
    // Each node learns its entity's id; those whose entity exists are rebuilt at once.
    void SendPlaceBuildItem(KRMessageManager* messages, IBuildItemResolver* resolver);

    // The instance store's side.
    IBuildRecord* StoreRecord(IBuildRecord& record) override;
    bool OfferBuildingPoint(uint32_t slotGuid) override { return AnyMatches(slotGuid); }
    IBuildRecord* FindRecordById(uint32_t slotGuid) override;
    IBuildRecord* FindRecordByName(const StringToken& slotName) override;
    // A preview root becomes an ordinary record.
    void Settle(IBuildRecord& record) override;
    void Write(KRPropertyVector& out) const override;
    void Append(const KRPropertyVector& records) override { Load(records); }
    void Place(KRMessageManager* messages, IEntityCollection& entities,
               IEntityResolver* resolver) override;

private:
    IBuildItemResolver* m_resolver;
    std::vector<KRIntrusivePointer<BuildOptionNode>> m_nodes;
};

class BuildOptionListFactory final : public IBuildRecordSetFactory {
public:
    explicit BuildOptionListFactory(IBuildItemResolver* resolver) : m_resolver(resolver) {}
    std::unique_ptr<IBuildRecordSet> Create(KRMessageManager* messages) override;

private:
    IBuildItemResolver* m_resolver;
};
