#pragma once

#include "platform/behavior/anim/Transform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace amv::asset {
struct Object;
}

namespace amv::anim {

struct ClipKey {
    float time = 0.0f;
    QsTransform transform;
};

struct BoneTrack {
    uint32_t bone = 0;
    std::vector<ClipKey> keys; // by rising time
};

// Samples spread evenly from time 0 to the clip's duration.
struct FloatTrack {
    uint32_t slot = 0;
    std::vector<float> values;
};

struct ClipAnnotation {
    float time = 0.0f;
    std::string text;
};

// One animation: key-framed bone tracks, float tracks and timed annotations. The root motion
// is the horizontal travel and the turn about the up axis (yaw) of bone 0's track: with
// extraction the sampled pose keeps that bone at its starting place in x and z and at its
// starting yaw, and travel and turn are handed out separately.
class Clip {
public:
    std::string name;
    float duration = 0.0f;
    std::vector<BoneTrack> boneTracks;
    std::vector<FloatTrack> floatTracks;
    std::vector<ClipAnnotation> annotations;

    // Local transforms of the tracked bones at `time` (clamped to the clip); untracked bones
    // and bones past `boneCount` are left alone.
    void SampleBones(float time, QsTransform* locals, size_t boneCount, bool extractMotion) const;
    void SampleFloats(float time, float* slots, size_t slotCount) const;
    // Where the root's track puts bone 0 at `time`, horizontally (y is 0); zero without one.
    Vec3 RootPosition(float time) const;
    // The root's turn about the up axis at `time` since the clip's start, radians (-pi to pi).
    float RootYaw(float time) const;
    // The root's travel and turn from one local time to a later one, in the model's frame as it
    // stood at `from`; with `wraps` the clip ran past its end (once or more) in between.
    QsTransform RootMotion(float from, float to, int32_t wraps) const;

private:
    const BoneTrack* RootTrack() const;
    QsTransform RootSpan(float from, float to) const;
};

// Fills `out` from a clip object; false (out untouched) for another kind, a duration that is
// not a positive finite number, keys out of time order or outside the clip, values that are
// not finite, or a rotation of zero length.
bool ReadClip(const asset::Object& object, Clip& out);

// Blends two sets of local transforms: translations and scales linearly, rotations along the
// shorter arc, normalised. weight 0 gives `a`, 1 gives `b`.
void BlendLocals(const QsTransform* a, const QsTransform* b, float weight, QsTransform* out,
                 size_t count);
QsTransform Interpolate(const QsTransform& a, const QsTransform& b, float weight);
Quat Normalised(const Quat& q);
// A turn about the up axis (y), radians.
Quat YawRotation(float radians);
// The turn about the up axis that takes the forward axis (z) where `q` takes it (-pi to pi).
float YawOf(const Quat& q);

} // namespace amv::anim
