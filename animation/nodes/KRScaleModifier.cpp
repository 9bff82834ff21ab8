/*
 * Resizes a pose in place, by multiplying bone scales and translations. Modify first grows bone 0
 * and the start bone of each region that is switched on, then runs over all bones and stretches
 * their translations by the product of the factors that apply. It keeps nothing between calls, and
 * since it multiplies what it finds, a second run on the same pose would scale it twice. Validate
 * checks the ranges that Modify relies on.
 */
#include "animation/nodes/KRScaleModifier.h"

#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/graph/GraphObject.h"

#include <vector>

namespace {

// Whether a region's start bone lies within the pose (bone 0 never starts one).
bool RegionOn(int32_t start, size_t boneCount) {
    return start > 0 && static_cast<size_t>(start) < boneCount;
}

void ScaleVector(AnimVec3& v, float factor) {
    v.x *= factor;
    v.y *= factor;
    v.z *= factor;
}

} // namespace

bool KRScaleModifier::Validate(std::string& error) const {
    // Written as a negation so that NaN is refused too.
    if (!(scale > 0.0f)) {
        error = "You need to set a positive, non-zero scalse";
        return false;
    }
    const struct {
        int16_t start;
        int16_t end;
        const char* text;
    } regions[] = {
        {leftEarBoneStartIndex, leftEarBoneEndIndex,
         "end of left ear needs to be greater than start of left ear"},
        {rightEarBoneStartIndex, rightEarBoneEndIndex,
         "end of right ear needs to be greater than start of right ear"},
        {headBoneStartIndex, headBoneEndIndex,
         "end of head needs to be greater than start of head"},
    };
    for (const auto& region : regions) {
        // A region that is switched off may have any end. An end equal to the start passes: the
        // start bone's scale changes, and no bones after it move.
        if (region.start > 0 && region.end < region.start) {
            error = region.text;
            return false;
        }
    }
    return true;
}

void KRScaleModifier::Modify(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) {
    (void)context;
    AnimXf* pose = out.Pose().data();
    const size_t n = out.Pose().size();
    // Bone 0 is written below without a further check.
    if (n == 0) {
        return;
    }
    // In locals: the pose's floats could otherwise be this node's, to the compiler.
    const float whole = scale;
    const float headFactor = headScale;
    const float earFactor = earScale;
    // A region switched off covers no bone: (0, -1].
    struct Span {
        int32_t start;
        int32_t end;
    };
    // Only the start is checked against the pose, because it is used as an index. An end past the
    // last bone does no harm: the loop below stops at n.
    auto span = [n](int32_t start, int32_t end) {
        return RegionOn(start, n) ? Span{start, end} : Span{0, -1};
    };
    const Span head = span(headBoneStartIndex, headBoneEndIndex);
    const Span leftEar = span(leftEarBoneStartIndex, leftEarBoneEndIndex);
    const Span rightEar = span(rightEarBoneStartIndex, rightEarBoneEndIndex);
    ScaleVector(pose[0].scale, whole);
    if (head.start > 0) {
        ScaleVector(pose[head.start].scale, headFactor);
    }
    if (leftEar.start > 0) {
        ScaleVector(pose[leftEar.start].scale, earFactor);
    }
    if (rightEar.start > 0) {
        ScaleVector(pose[rightEar.start].scale, earFactor);
    }
    // The bones after a region's start, up to its end, move out (or in) by its factor; the start
    // bone keeps its place and grows where it is.
    for (size_t i = 0; i < n; ++i) {
        const auto bone = static_cast<int32_t>(i);
        // Overlapping regions multiply. With scale 0.5, headScale 1.4 and earScale 1.2, an ear
        // bone that also lies in the head's range gets 0.5 * 1.4 * 1.2 = 0.84, while the ear's
        // start bone gets 0.7 here and has its own scale multiplied by 1.2 above.
        float factor = whole;
        if (head.start < bone && bone <= head.end) {
            factor *= headFactor;
        }
        if (leftEar.start < bone && bone <= leftEar.end) {
            factor *= earFactor;
        }
        if (rightEar.start < bone && bone <= rightEar.end) {
            factor *= earFactor;
        }
        ScaleVector(pose[i].translation, factor);
    }
}

void RegisterScaleModifier(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::BoolMember;
    using amv::behavior::RealMember;
    using amv::behavior::Shadowing;
    using C = KRScaleModifier;
    // The values listed repeat the initialisers in the class; change both together. An index of -1
    // leaves its region out.
    registry.Register(
        "KRScaleModifier", "Modifier",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(std::make_unique<KRScaleModifier>());
        },
        {RealMember("scale", &C::scale, 1.0f), RealMember("headScale", &C::headScale, 1.0f),
         RealMember("earScale", &C::earScale, 1.0f),
         ShortMember("headBoneStartIndex", &C::headBoneStartIndex, int16_t{-1}),
         ShortMember("headBoneEndIndex", &C::headBoneEndIndex, int16_t{-1}),
         ShortMember("leftEarBoneStartIndex", &C::leftEarBoneStartIndex, int16_t{-1}),
         ShortMember("leftEarBoneEndIndex", &C::leftEarBoneEndIndex, int16_t{-1}),
         ShortMember("rightEarBoneStartIndex", &C::rightEarBoneStartIndex, int16_t{-1}),
         ShortMember("rightEarBoneEndIndex", &C::rightEarBoneEndIndex, int16_t{-1}),
         Shadowing(BoolMember("enable", &C::enable, true))});
}
