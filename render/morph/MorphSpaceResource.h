#pragma once

#include "core/refs/KRUResource.h"
#include "core/strings/StringToken.h"
#include "render/morph/MorphTarget.h"

#include <cstdint>
#include <map>
#include <memory>

class IKRPropertyContainer;

// The morph targets of a model, grouped by mesh name: each group holds its targets by name,
// each target its sections. Groups and targets are kept in trees by name token, so that adding
// one costs the logarithm of their number in any order.
class MorphSpaceResource final : public KRUResource {
public:
    static constexpr int32_t kResourceType = 10;

    explicit MorphSpaceResource(const UnicodeStringToken& name);
    ~MorphSpaceResource() override;

    uint32_t GetSize() const override;

    // Adds every group and target of a morph-space map ("MorphGroups"). Groups without a
    // name or targets and targets without a name are skipped; every section entry makes a
    // section, so sections keep their index even when one is unusable.
    void Read(const IKRPropertyContainer& map);
    // Null when the group or the target is missing.
    const MorphTargetList* Find(const StringToken& group, const StringToken& target) const;
    // Takes the target; one already under that name is deleted. Creates the group when
    // missing.
    void Add(const StringToken& group, const StringToken& target,
             std::unique_ptr<MorphTargetList> targets);

    int32_t GroupCount() const { return static_cast<int32_t>(m_groups.size()); }
    // 0 for a missing group.
    int32_t TargetCount(const StringToken& group) const;

private:
    using Group = std::map<StringToken, std::unique_ptr<MorphTargetList>>;

    std::map<StringToken, Group> m_groups;
};

// One section map of "MorphMeshSections" as a section: its size and vertex count, and its
// "VertIndices" and "VertDifs" when they hold exactly one index and three offsets per vertex
// (otherwise the section has no vertices).
std::unique_ptr<MorphTarget> ReadMorphSection(const IKRPropertyContainer& section);
