#pragma once

#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/anim/Transform.h"

#include <cstdint>
#include <vector>

namespace amv::anim {

// Model transforms from local ones and back, bone by bone in skeleton order (a bone whose
// parent is not an earlier bone counts as a root). Both arrays hold one entry per bone.
void ModelFromLocal(const Skeleton& skeleton, const QsTransform* locals, QsTransform* model);
void LocalFromModel(const Skeleton& skeleton, const QsTransform* model, QsTransform* locals);
// The transform that undoes `t` (unit or uniform scale).
QsTransform Inverse(const QsTransform& t);

// A bone of the first skeleton placed on a bone of the second: second = first ∘ firstFromSecond.
struct SimpleMapping {
    int32_t first = 0;
    int32_t second = 0;
    QsTransform firstFromSecond;
};

// A run of bones of each skeleton whose ends are placed on each other; the bones between keep
// their local transforms.
struct ChainMapping {
    int32_t firstStart = 0;
    int32_t firstEnd = 0;
    int32_t secondStart = 0;
    int32_t secondEnd = 0;
};

// Maps poses between two skeletons, either way. The bones no mapping reaches keep the local
// transforms the target pose already had, so they follow their mapped parents.
class SkeletonMapper {
public:
    const Skeleton* first = nullptr;
    const Skeleton* second = nullptr;
    std::vector<SimpleMapping> simple;
    std::vector<ChainMapping> chains;

    // `sourceModel` holds the source skeleton's model pose; `targetLocal` the target's local
    // pose, overwritten with the mapped one.
    void MapFirstToSecond(const QsTransform* sourceModel, QsTransform* targetLocal) const;
    void MapSecondToFirst(const QsTransform* sourceModel, QsTransform* targetLocal) const;

    // Whether any mapping places the bone of the second (or first) skeleton.
    bool IsSecondBoneMapped(int32_t bone) const;
    bool IsFirstBoneMapped(int32_t bone) const;
    // The bones of the second skeleton that a bone of the first places: through its simple
    // mappings and the chains that start at it (every bone of the chain).
    void SecondBonesOf(int32_t firstBone, std::vector<int32_t>& out) const;

private:
    void Map(bool forward, const QsTransform* sourceModel, QsTransform* targetLocal) const;
};

} // namespace amv::anim
