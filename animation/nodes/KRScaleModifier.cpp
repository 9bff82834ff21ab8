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
        if (region.start > 0 && region.end < region.start) {
            error = region.text;
            return false;
        }
    }
    return true;
}

void KRScaleModifier::Modify(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) {
    (void)context;
    std::vector<AnimXf>& pose = out.Pose();
    const size_t n = pose.size();
    if (n == 0) {
        return;
    }
    const bool head = RegionOn(headBoneStartIndex, n);
    const bool leftEar = RegionOn(leftEarBoneStartIndex, n);
    const bool rightEar = RegionOn(rightEarBoneStartIndex, n);
    ScaleVector(pose[0].scale, scale);
    if (head) {
        ScaleVector(pose[static_cast<size_t>(headBoneStartIndex)].scale, headScale);
    }
    if (leftEar) {
        ScaleVector(pose[static_cast<size_t>(leftEarBoneStartIndex)].scale, earScale);
    }
    if (rightEar) {
        ScaleVector(pose[static_cast<size_t>(rightEarBoneStartIndex)].scale, earScale);
    }
    // The bones after a region's start, up to its end, move out (or in) by its factor; the start
    // bone keeps its place and grows where it is.
    auto inside = [](bool on, int32_t start, int32_t end, size_t i) {
        const auto bone = static_cast<int32_t>(i);
        return on && start < bone && bone <= end;
    };
    for (size_t i = 0; i < n; ++i) {
        float factor = scale;
        if (inside(head, headBoneStartIndex, headBoneEndIndex, i)) {
            factor *= headScale;
        }
        if (inside(leftEar, leftEarBoneStartIndex, leftEarBoneEndIndex, i)) {
            factor *= earScale;
        }
        if (inside(rightEar, rightEarBoneStartIndex, rightEarBoneEndIndex, i)) {
            factor *= earScale;
        }
        ScaleVector(pose[i].translation, factor);
    }
}

void RegisterScaleModifier(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::BoolMember;
    using amv::behavior::RealMember;
    using amv::behavior::Shadowing;
    using C = KRScaleModifier;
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
