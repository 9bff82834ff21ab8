/*
 * Turns a clip object into keyed tracks and samples poses, float slots and root motion from them.
 * ReadClip lets through only finite values, a positive duration and keys in time order, and the
 * sampling functions rely on that. The travel and turn of bone 0 can be taken out of the pose by
 * SampleBones, and the Root functions report the same movement, so a caller who extracts it has to
 * apply it elsewhere.
 */
#include "platform/behavior/anim/Clip.h"

#include "platform/asset/AssetFile.h"

#include <algorithm>
#include <cmath>

namespace amv::anim {

namespace {

// 1 + 3 + 4 + 3 floats; the "keys" field of the clip kind uses the same number as its count
// multiple.
constexpr size_t kKeyFloats = 11; // time, translation, rotation, scale

bool FiniteAll(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// The key pair around `time` and how far between them it lies.
QsTransform SampleKeys(const std::vector<ClipKey>& keys, float time) {
    if (keys.empty()) {
        return {};
    }
    if (time <= keys.front().time) {
        return keys.front().transform;
    }
    if (time >= keys.back().time) {
        return keys.back().transform;
    }
    // The returns above leave a time strictly between the first and last key, so `after` is
    // neither the first key nor the end. With keys at 0, 1 and 3, time 1.5 falls between 1 and 3
    // at weight 0.25. Of several keys at one time the last is used, which makes a jump.
    const auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                        [](float t, const ClipKey& key) { return t < key.time; });
    const ClipKey& b = *after;
    const ClipKey& a = *(after - 1);
    const float span = b.time - a.time;
    return Interpolate(a.transform, b.transform, span > 0.0f ? (time - a.time) / span : 0.0f);
}

} // namespace

Quat Normalised(const Quat& q) {
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negation so that a NaN length is caught along with zero; both give a default
    // Quat instead of a division by zero.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return {};
    }
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

Quat YawRotation(float radians) {
    return {0.0f, std::sin(radians * 0.5f), 0.0f, std::cos(radians * 0.5f)};
}

// Heading 0 is +z and a quarter turn towards +x is positive; the result lies between -pi and pi.
float YawOf(const Quat& q) {
    const Vec3 forward = Rotate(q, {0.0f, 0.0f, 1.0f});
    if (forward.x == 0.0f && forward.z == 0.0f) {
        return 0.0f; // facing straight up or down: no heading to speak of
    }
    return std::atan2(forward.x, forward.z);
}

QsTransform Interpolate(const QsTransform& a, const QsTransform& b, float weight) {
    const float keep = 1.0f - weight;
    QsTransform out;
    out.translation = {a.translation.x * keep + b.translation.x * weight,
                       a.translation.y * keep + b.translation.y * weight,
                       a.translation.z * keep + b.translation.z * weight};
    out.scale = {a.scale.x * keep + b.scale.x * weight, a.scale.y * keep + b.scale.y * weight,
                 a.scale.z * keep + b.scale.z * weight};
    const float dot = a.rotation.x * b.rotation.x + a.rotation.y * b.rotation.y +
                      a.rotation.z * b.rotation.z + a.rotation.w * b.rotation.w;
    // q and -q are the same rotation, so a negative dot means b is flipped to blend along the
    // shorter arc. The blended sum is shorter than a unit quaternion in general, hence the
    // Normalised below.
    const float sign = dot < 0.0f ? -weight : weight;
    out.rotation = Normalised(
        {a.rotation.x * keep + b.rotation.x * sign, a.rotation.y * keep + b.rotation.y * sign,
         a.rotation.z * keep + b.rotation.z * sign, a.rotation.w * keep + b.rotation.w * sign});
    return out;
}

// Each result is complete before it is stored, so `out` may be the same array as `a` or `b`.
void BlendLocals(const QsTransform* a, const QsTransform* b, float weight, QsTransform* out,
                 size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out[i] = Interpolate(a[i], b[i], weight);
    }
}

const BoneTrack* Clip::RootTrack() const {
    for (const BoneTrack& track : boneTracks) {
        if (track.bone == 0 && !track.keys.empty()) {
            return &track;
        }
    }
    return nullptr;
}

// Writes only the bones that have a track with keys, so the caller fills `locals` with a base pose
// first. Looping is also up to the caller: a time beyond the end holds the last pose.
void Clip::SampleBones(float time, QsTransform* locals, size_t boneCount,
                       bool extractMotion) const {
    const float at = std::clamp(time, 0.0f, duration);
    for (const BoneTrack& track : boneTracks) {
        if (track.bone >= boneCount || track.keys.empty()) {
            continue;
        }
        QsTransform sampled = SampleKeys(track.keys, at);
        if (extractMotion && track.bone == 0) {
            // Only x and z are pinned to the first key. Height stays in the pose, which is why
            // RootPosition reports 0 for y.
            sampled.translation.x = track.keys.front().transform.translation.x;
            sampled.translation.z = track.keys.front().transform.translation.z;
            // The turn goes out as root motion; the pose keeps the start's heading.
            const float yaw =
                YawOf(sampled.rotation) - YawOf(track.keys.front().transform.rotation);
            // With a starting heading of 0.2 and a present one of 0.7, the pose is turned back by
            // 0.5. A difference that is off by a full turn needs no correction, as it merely
            // negates the quaternion.
            sampled.rotation = Normalised(Multiply(YawRotation(-yaw), sampled.rotation));
        }
        locals[track.bone] = sampled;
    }
}

void Clip::SampleFloats(float time, float* slots, size_t slotCount) const {
    const float at = std::clamp(time, 0.0f, duration);
    for (const FloatTrack& track : floatTracks) {
        if (track.slot >= slotCount || track.values.empty()) {
            continue;
        }
        // One value has no neighbour to blend with, and a zero duration could not be divided by.
        if (track.values.size() == 1 || duration <= 0.0f) {
            slots[track.slot] = track.values.front();
            continue;
        }
        // Values are spread evenly over the clip: with 5 values and a duration of 2, time 0.75
        // gives position 1.5, halfway between values 1 and 2.
        const float position = at / duration * static_cast<float>(track.values.size() - 1);
        // At the very end the position is the last index; the cap keeps index + 1 inside the array
        // and the weight becomes 1.
        const size_t index = std::min(static_cast<size_t>(position), track.values.size() - 2);
        const float weight = position - static_cast<float>(index);
        slots[track.slot] =
            track.values[index] * (1.0f - weight) + track.values[index + 1] * weight;
    }
}

Vec3 Clip::RootPosition(float time) const {
    const BoneTrack* root = RootTrack();
    if (!root) {
        return {};
    }
    const QsTransform at = SampleKeys(root->keys, std::clamp(time, 0.0f, duration));
    const Vec3& start = root->keys.front().transform.translation;
    return {at.translation.x - start.x, 0.0f, at.translation.z - start.z};
}

float Clip::RootYaw(float time) const {
    const BoneTrack* root = RootTrack();
    if (!root) {
        return 0.0f;
    }
    const QsTransform at = SampleKeys(root->keys, std::clamp(time, 0.0f, duration));
    float yaw = YawOf(at.rotation) - YawOf(root->keys.front().transform.rotation);
    // Two headings can differ by up to a full turn, so one correction is enough: from 3.0 to -3.0
    // is -6.0, which becomes about 0.283.
    if (yaw > 3.14159265f) {
        yaw -= 6.28318531f;
    } else if (yaw < -3.14159265f) {
        yaw += 6.28318531f;
    }
    return yaw;
}

// The movement is given in the frame of the heading at `from`: if the clip has turned a quarter
// towards +x by then, 2 units along +x come out as 2 along +z.
QsTransform Clip::RootSpan(float from, float to) const {
    const float startYaw = RootYaw(from);
    const Vec3 a = RootPosition(from);
    const Vec3 b = RootPosition(to);
    QsTransform span;
    span.translation = Rotate(YawRotation(-startYaw), {b.x - a.x, 0.0f, b.z - a.z});
    span.rotation = YawRotation(RootYaw(to) - startYaw);
    return span;
}

QsTransform Clip::RootMotion(float from, float to, int32_t wraps) const {
    if (wraps <= 0) {
        return RootSpan(from, to);
    }
    // To the end, whole laps, then on from the start; each piece in the frame the last left.
    QsTransform motion = RootSpan(from, duration);
    const QsTransform lap = RootSpan(0.0f, duration);
    // Starts at 1 because the first wrap is already made up of the tail and the final stretch.
    for (int32_t i = 1; i < wraps; ++i) {
        motion = Combine(motion, lap);
    }
    motion = Combine(motion, RootSpan(0.0f, to));
    motion.rotation = Normalised(motion.rotation);
    return motion;
}

// Fills a local clip and moves it out at the end, so a refused object leaves `out` untouched.
bool ReadClip(const asset::Object& object, Clip& out) {
    if (object.KindName() != asset::kClipKind) {
        return false;
    }
    Clip clip;
    clip.name = object.payload.String("name");
    clip.duration = object.payload.F32("duration");
    if (!std::isfinite(clip.duration) || !(clip.duration > 0.0f)) {
        return false;
    }
    for (const asset::Record& record : object.payload.Records("boneTracks")) {
        const std::vector<float>& keys = record.F32s("keys");
        // Whole keys only, so the reads up to k + 10 below stay in range.
        if (keys.size() % kKeyFloats != 0 || !FiniteAll(keys)) {
            return false;
        }
        BoneTrack track;
        track.bone = record.U32("bone");
        float last = -1.0f;
        for (size_t k = 0; k < keys.size(); k += kKeyFloats) {
            ClipKey key;
            key.time = keys[k];
            // Equal times are accepted, times that go back are not, since SampleKeys searches by
            // order.
            if (key.time < last || key.time < 0.0f || key.time > clip.duration) {
                return false;
            }
            last = key.time;
            key.transform.translation = {keys[k + 1], keys[k + 2], keys[k + 3]};
            const Quat raw{keys[k + 4], keys[k + 5], keys[k + 6], keys[k + 7]};
            // Normalised would quietly turn a zero quaternion into a default one, so it is refused
            // first.
            if (raw.x == 0.0f && raw.y == 0.0f && raw.z == 0.0f && raw.w == 0.0f) {
                return false;
            }
            key.transform.rotation = Normalised(raw);
            key.transform.scale = {keys[k + 8], keys[k + 9], keys[k + 10]};
            track.keys.push_back(key);
        }
        clip.boneTracks.push_back(std::move(track));
    }
    for (const asset::Record& record : object.payload.Records("floatTracks")) {
        if (!FiniteAll(record.F32s("values"))) {
            return false;
        }
        clip.floatTracks.push_back({record.U32("slot"), record.F32s("values")});
    }
    for (const asset::Record& record : object.payload.Records("annotations")) {
        const float time = record.F32("time");
        // The time only has to be finite; it may lie outside the clip's duration.
        if (!std::isfinite(time)) {
            return false;
        }
        clip.annotations.push_back({time, record.String("text")});
    }
    out = std::move(clip);
    return true;
}

} // namespace amv::anim
