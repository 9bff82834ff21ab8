/*
 * Converts poses between local and model space and carries a pose from one skeleton to another. A
 * mapping first places the target bones its simple and chain entries name, in model space, then
 * rebuilds the rest from the target's existing local pose, and finally turns the whole result back
 * into local transforms. Both directions share one routine that swaps the roles of the skeletons.
 * The source pose must already be in model space, while the target's local pose is both input and
 * output.
 */
#include "platform/behavior/anim/SkeletonMapper.h"

#include <algorithm>

namespace amv::anim {

namespace {

// Accepting earlier bones alone lets a single forward pass find the parent's result ready, and
// makes upward walks end because the index falls at each step.
int32_t ParentBefore(const Skeleton& skeleton, size_t bone) {
    const int32_t parent = skeleton.bones[bone].parent;
    return parent >= 0 && static_cast<size_t>(parent) < bone ? parent : -1;
}

bool InRange(const Skeleton* skeleton, int32_t bone) {
    return skeleton && bone >= 0 && static_cast<size_t>(bone) < skeleton->bones.size();
}

// The bones from `end` up to `start`, start first; empty when `start` is not above `end`.
std::vector<int32_t> ChainOf(const Skeleton& skeleton, int32_t start, int32_t end) {
    std::vector<int32_t> chain;
    // Walks upward from the end, since a bone knows its parent but not its children. With parents
    // 3 to 2 to 1, start 1 and end 3, it gathers 3, 2, 1 and returns 1, 2, 3. Reaching a root
    // without meeting the start gives an empty chain.
    for (int32_t bone = end; bone >= 0; bone = ParentBefore(skeleton, static_cast<size_t>(bone))) {
        chain.push_back(bone);
        if (bone == start) {
            std::reverse(chain.begin(), chain.end());
            return chain;
        }
    }
    return {};
}

} // namespace

void ModelFromLocal(const Skeleton& skeleton, const QsTransform* locals, QsTransform* model) {
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        const int32_t parent = ParentBefore(skeleton, i);
        model[i] = parent < 0 ? locals[i] : CombineBone(model[parent], locals[i]);
    }
}

// The arrays must be separate: a child needs its parent's model transform, which writing in place
// would already have replaced with a local one.
void LocalFromModel(const Skeleton& skeleton, const QsTransform* model, QsTransform* locals) {
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        const int32_t parent = ParentBefore(skeleton, i);
        locals[i] = parent < 0 ? model[i] : RelativeBone(model[parent], model[i]);
    }
}

// The identity seen from `t` is the transform that leads back out of it: a plain move by 3 gives a
// move by -3.
QsTransform Inverse(const QsTransform& t) {
    return Relative(t, QsTransform{});
}

void SkeletonMapper::Map(bool forward, const QsTransform* sourceModel,
                         QsTransform* targetLocal) const {
    const Skeleton* target = forward ? second : first;
    const Skeleton* source = forward ? first : second;
    if (!target || !source) {
        return;
    }
    const size_t count = target->bones.size();
    std::vector<QsTransform> placed(count);
    std::vector<bool> mapped(count, false);
    for (const SimpleMapping& m : simple) {
        const int32_t from = forward ? m.first : m.second;
        const int32_t to = forward ? m.second : m.first;
        if (!InRange(source, from) || !InRange(target, to)) {
            continue;
        }
        // The stored offset leads from first to second, so the backward direction has to apply its
        // inverse to the second bone's transform.
        const QsTransform offset = forward ? m.firstFromSecond : Inverse(m.firstFromSecond);
        placed[to] = Combine(sourceModel[from], offset);
        mapped[to] = true;
    }
    // Chains come after the simple mappings, so a bone named by both ends up with the chain's
    // placement. Chain ends take the source transform as it is, without an offset.
    for (const ChainMapping& c : chains) {
        const int32_t fromStart = forward ? c.firstStart : c.secondStart;
        const int32_t fromEnd = forward ? c.firstEnd : c.secondEnd;
        const int32_t toStart = forward ? c.secondStart : c.firstStart;
        const int32_t toEnd = forward ? c.secondEnd : c.firstEnd;
        if (!InRange(source, fromStart) || !InRange(source, fromEnd) || !InRange(target, toStart) ||
            !InRange(target, toEnd)) {
            continue;
        }
        placed[toStart] = sourceModel[fromStart];
        mapped[toStart] = true;
        // When the target chain is a single bone, the start's placement stands and the source's
        // end is not used.
        if (toEnd != toStart) {
            placed[toEnd] = sourceModel[fromEnd];
            mapped[toEnd] = true;
        }
    }
    // A mapped bone takes its placement whatever its parent does; an unmapped one hangs its old
    // local transform on the parent's new model transform, or keeps it unchanged as a root.
    std::vector<QsTransform> model(count);
    for (size_t i = 0; i < count; ++i) {
        const int32_t parent = ParentBefore(*target, i);
        model[i] = mapped[i]    ? placed[i]
                   : parent < 0 ? targetLocal[i]
                                : CombineBone(model[parent], targetLocal[i]);
    }
    // The old locals have all been read by now, so they can be overwritten. Mapped bones get
    // locals that reproduce their placement under the parent's new transform.
    LocalFromModel(*target, model.data(), targetLocal);
}

void SkeletonMapper::MapFirstToSecond(const QsTransform* sourceModel,
                                      QsTransform* targetLocal) const {
    Map(true, sourceModel, targetLocal);
}

void SkeletonMapper::MapSecondToFirst(const QsTransform* sourceModel,
                                      QsTransform* targetLocal) const {
    Map(false, sourceModel, targetLocal);
}

// Bones strictly inside a chain do not count, because the mapping places only the two ends.
// Indices are compared without checking them against a skeleton.
bool SkeletonMapper::IsSecondBoneMapped(int32_t bone) const {
    for (const SimpleMapping& m : simple) {
        if (m.second == bone) {
            return true;
        }
    }
    for (const ChainMapping& c : chains) {
        if (c.secondStart == bone || c.secondEnd == bone) {
            return true;
        }
    }
    return false;
}

bool SkeletonMapper::IsFirstBoneMapped(int32_t bone) const {
    for (const SimpleMapping& m : simple) {
        if (m.first == bone) {
            return true;
        }
    }
    for (const ChainMapping& c : chains) {
        if (c.firstStart == bone || c.firstEnd == bone) {
            return true;
        }
    }
    return false;
}

// Appends to the list without clearing it or removing duplicates, so a bone reached by two
// mappings appears twice. Chains contribute their inner bones too, unlike in the mapped-bone
// tests.
void SkeletonMapper::SecondBonesOf(int32_t firstBone, std::vector<int32_t>& out) const {
    for (const SimpleMapping& m : simple) {
        if (m.first == firstBone && InRange(second, m.second)) {
            out.push_back(m.second);
        }
    }
    for (const ChainMapping& c : chains) {
        if (c.firstStart == firstBone && second) {
            for (const int32_t bone : ChainOf(*second, c.secondStart, c.secondEnd)) {
                out.push_back(bone);
            }
        }
    }
}

} // namespace amv::anim
