/*
 * Builds a skeleton from an asset object, and looks up bones or resizes the reference pose of the
 * result. Bones and reference transforms are appended in pairs, so one index serves both lists,
 * and float slots pair with their values in the same way.
 */
#include "platform/behavior/anim/Skeleton.h"

#include <cmath>

namespace amv::anim {

namespace {

bool AllFinite(const std::vector<float>& values) {
    for (const float value : values) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return true;
}

} // namespace

int32_t Skeleton::FindBone(std::string_view boneName) const {
    for (size_t i = 0; i < bones.size(); ++i) {
        if (bones[i].name == boneName) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

bool ReadSkeleton(const asset::Object& object, Skeleton& out) {
    if (object.KindName() != asset::kSkeletonKind) {
        return false;
    }
    // Filled aside and moved out at the end, so a bad bone midway leaves the caller's skeleton as
    // it was.
    Skeleton skeleton;
    skeleton.name = object.payload.String("name");
    for (const asset::Record& record : object.payload.Records("bones")) {
        const std::vector<float>& t = record.F32s("translation");
        const std::vector<float>& r = record.F32s("rotation");
        const std::vector<float>& s = record.F32s("scale");
        // The reader checked the counts; the values are checked here.
        if (t.size() != 3 || r.size() != 4 || s.size() != 3 || !AllFinite(t) || !AllFinite(r) ||
            !AllFinite(s)) {
            return false;
        }
        // The parent index is stored as read; the pose conversions of the mapper treat one that is
        // not an earlier bone as no parent.
        skeleton.bones.push_back({record.String("name"), record.I32("parent")});
        QsTransform local;
        local.translation = {t[0], t[1], t[2]};
        // Brings the rotation to unit length, which the quaternion maths relies on: (0, 0, 0, 2)
        // becomes (0, 0, 0, 1). A zero quaternion has no direction, so the bone keeps the
        // identity.
        const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
        if (length > 0.0f) {
            local.rotation = {r[0] / length, r[1] / length, r[2] / length, r[3] / length};
        }
        local.scale = {s[0], s[1], s[2]};
        skeleton.referencePose.push_back(local);
    }
    for (const asset::Record& record : object.payload.Records("floatSlots")) {
        skeleton.floatSlots.push_back(record.String("name"));
        skeleton.referenceFloats.push_back(record.F32("value"));
    }
    out = std::move(skeleton);
    return true;
}

// Rotations and scales stay as they are. Calls add up: a factor of 2 applied twice makes the
// translations four times as long.
void ScaleReferencePose(Skeleton& skeleton, float factor) {
    for (QsTransform& local : skeleton.referencePose) {
        local.translation.x *= factor;
        local.translation.y *= factor;
        local.translation.z *= factor;
    }
}

} // namespace amv::anim
