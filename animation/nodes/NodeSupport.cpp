/*
 * Gives behavior nodes a character's skeleton, pose and placement, and the bone and heading
 * arithmetic built on them. Absent context parts become neutral results here, such as a null
 * pointer, an identity transform or a scale of 1. Bone queries go from name to index to model
 * transform, which is composed afresh from the local pose at each call. Root changes follow a
 * fixed order: BeginRootEdit fills the output's world-from-model, RotateOutputRoot or the node
 * itself alters it, and EndRootEdit turns the result back into root motion. The generator at the
 * end forwards playback to a single child.
 */
#include "animation/nodes/NodeSupport.h"

#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/Character.h"

#include <algorithm>
#include <cmath>

namespace {

// Points at the character's own pose instead of copying it, so the result is good only while that
// pose lives. Callers must test for null.
const std::vector<AnimXf>* CharacterPose(const amv::behavior::Context& context) {
    return context.character != nullptr ? &context.character->GetPose() : nullptr;
}

// Twist of a rotation about one local axis, in radians.
float TwistAbout(const AnimQuat& q, int32_t component) {
    // A turn by t about one axis stores sin(t/2) in that component and cos(t/2) in w, so twice the
    // arc tangent gives t back: 0.0998 and 0.995 give 0.2. The other two components are ignored.
    const float v = component == 0 ? q.x : (component == 1 ? q.y : q.z);
    return 2.0f * std::atan2(v, q.w);
}

} // namespace

bool SameBoneName(const std::string& boneName, const char* name) {
    size_t i = 0;
    for (; i < boneName.size() && name[i] != '\0'; ++i) {
        const auto a = static_cast<unsigned char>(boneName[i]);
        const auto b = static_cast<unsigned char>(name[i]);
        // ASCII only: the "C" locale's letters, whatever the process locale says.
        const auto lowerA = static_cast<unsigned char>(a >= 'A' && a <= 'Z' ? a + 32 : a);
        const auto lowerB = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
        if (lowerA != lowerB) {
            return false;
        }
    }
    // Both strings must end together, so a prefix is no match: "Chest" against "ChestUpper" stops
    // at i = 5 with letters left over.
    return i == boneName.size() && name[i] == '\0';
}

const amv::anim::Skeleton* NodeSkeleton(const amv::behavior::Context& context) {
    if (context.character == nullptr || context.character->GetSetup() == nullptr) {
        return nullptr;
    }
    return context.character->GetSetup()->animationSkeleton;
}

float NodeCharacterScale(const amv::behavior::Context& context) {
    const std::vector<AnimXf>* pose = CharacterPose(context);
    return pose != nullptr && !pose->empty() ? pose->front().scale.x : 1.0f;
}

AnimXf NodeWorldFromModel(const amv::behavior::Context& context) {
    return context.character != nullptr ? context.character->GetWorldFromModel() : AnimXf{};
}

AnimXf NodeModelTransform(const amv::anim::Skeleton& skeleton, const std::vector<AnimXf>& pose,
                          int32_t bone) {
    AnimXf model;
    if (bone < 0 || static_cast<size_t>(bone) >= pose.size() ||
        static_cast<size_t>(bone) >= skeleton.bones.size()) {
        return model;
    }
    // Parents come first, so the chain up is short and needs no scratch pose.
    int32_t chain[64];
    int32_t count = 0;
    // Collects the bone first and its root last, so bone 5 under 2 under 0 gives {5, 2, 0}. The
    // limit of 64 keeps the walk inside the fixed array.
    for (int32_t b = bone; b >= 0 && count < 64;
         b = skeleton.bones[static_cast<size_t>(b)].parent) {
        if (static_cast<size_t>(b) >= pose.size()) {
            return AnimXf{};
        }
        chain[count++] = b;
    }
    // Reads the chain backwards, because each local transform is relative to its parent: 0 is
    // combined first, then 2, then 5.
    while (count > 0) {
        model = amv::anim::CombineBone(model, pose[static_cast<size_t>(chain[--count])]);
    }
    return model;
}

int32_t findRibcageBone(const amv::anim::Skeleton* skeleton) {
    if (skeleton == nullptr) {
        return -1;
    }
    // The names are the outer loop, so a "Ribcage" late in the skeleton still wins over a "Chest"
    // before it.
    for (const char* name : {"Ribcage", "Chest"}) {
        for (size_t i = 0; i < skeleton->bones.size(); ++i) {
            if (SameBoneName(skeleton->bones[i].name, name)) {
                return static_cast<int32_t>(i);
            }
        }
    }
    return -1;
}

float ribcageForwardDistance(const amv::behavior::Context& context) {
    const amv::anim::Skeleton* skeleton = NodeSkeleton(context);
    const int32_t ribcage = findRibcageBone(skeleton);
    const std::vector<AnimXf>* pose = CharacterPose(context);
    if (ribcage < 0 || pose == nullptr) {
        return 0.0f;
    }
    // Being a length, this is never negative. directionToTargetFromRibcage uses it as an offset
    // along model z, so it takes the ribcage to lie straight ahead of the origin.
    return VHorizontalLength(NodeModelTransform(*skeleton, *pose, ribcage).translation);
}

void ribcageModelTransform(const amv::behavior::Context& context,
                           const amv::behavior::GeneratorOutput* output, AnimXf& out,
                           float& scale) {
    // Both results are set before the first return, so a caller without a ribcage still gets a
    // scale and an identity transform.
    scale = NodeCharacterScale(context);
    out = AnimXf{};
    const amv::anim::Skeleton* skeleton = NodeSkeleton(context);
    const int32_t ribcage = findRibcageBone(skeleton);
    if (ribcage < 0) {
        return;
    }
    const std::vector<AnimXf>* pose = output != nullptr ? &output->Pose() : CharacterPose(context);
    if (pose != nullptr) {
        out = NodeModelTransform(*skeleton, *pose, ribcage);
    }
}

bool directionToTargetFromRibcage(const amv::behavior::Context& context, const AnimVec3& point,
                                  AnimVec3& direction, float& distance) {
    const AnimXf world = NodeWorldFromModel(context);
    AnimVec3 level = point;
    // Puts the point at the character's own height first, so that a height difference does not
    // leak into x and z when the character is tilted.
    level.y = world.translation.y;
    AnimVec3 local = InverseTransformPoint(world, level);
    local.z -= ribcageForwardDistance(context);
    // The tilt can bring some height back in model space, so it is cleared again before measuring.
    // A local point (3, 0, 5) with the ribcage 1 ahead becomes (3, 0, 4): distance 5, direction
    // (0.6, 0, 0.8).
    local.y = 0.0f;
    distance = VLength(local);
    // Guards the division below; a point this close has no usable direction.
    if (distance < 0.001f) {
        distance = 0.0f;
        direction = {0.0f, 0.0f, 1.0f};
        return false;
    }
    direction = VScale(local, 1.0f / distance);
    return true;
}

void twistBoneChain(const amv::behavior::Context& context, amv::behavior::GeneratorOutput& output,
                    int32_t start, int32_t end, float degrees, const AnimVec3& axis,
                    int32_t component) {
    const amv::anim::Skeleton* skeleton = NodeSkeleton(context);
    std::vector<AnimXf>& pose = output.Pose();
    // Only `end` is checked against the sizes. `start` needs no upper check, because it must turn
    // up on the walk from `end` to be used.
    if (skeleton == nullptr || start < 0 || end < 0 ||
        static_cast<size_t>(end) >= skeleton->bones.size() ||
        static_cast<size_t>(end) >= pose.size()) {
        return;
    }
    // Kept between calls: a look or a step twists a chain every frame.
    thread_local std::vector<int32_t> chain;
    chain.clear();
    for (int32_t b = end; b >= 0; b = skeleton->bones[static_cast<size_t>(b)].parent) {
        chain.push_back(b);
        if (b == start) {
            break;
        }
    }
    // The walk reached a root without meeting `start`, so the two bones are not on one branch and
    // the pose stays untouched. The chain holds at least `end`, which makes back() valid.
    if (chain.back() != start) {
        return;
    }
    // Parents must be turned before their children, since each bone's axis depends on the model
    // rotation built up above it.
    std::reverse(chain.begin(), chain.end());
    const int32_t parent = skeleton->bones[static_cast<size_t>(start)].parent;
    AnimQuat accumulated =
        parent >= 0 ? NodeModelTransform(*skeleton, pose, parent).rotation : AnimQuat{};
    // Splits the angle evenly over the bones, both ends included: 30 degrees over three bones is
    // 10 each.
    const float perBone = degrees * kNodeDegToRad / static_cast<float>(chain.size());
    float carried = 0.0f;
    for (size_t i = 0; i < chain.size(); ++i) {
        AnimXf& local = pose[static_cast<size_t>(chain[i])];
        // The turn is multiplied in front of the local rotation, so it acts in the parent's frame.
        // The model axis is therefore brought into that frame first.
        const AnimVec3 localAxis = VNormalized(InverseRotate(accumulated, axis));
        const AnimQuat turn = QuatAxisAngle(localAxis, perBone + carried);
        AnimQuat turned = QuatNormalized(amv::anim::Multiply(turn, local.rotation));
        carried = 0.0f;
        // A component outside 0 to 2 switches the twist limit off, and each bone then simply takes
        // its share.
        if (component >= 0 && component <= 2) {
            const float twist = TwistAbout(turned, component);
            if (std::fabs(twist) > 0.1f) {
                // A bone that would twist more than 0.1 radians keeps its old rotation and passes
                // its share on: with 10 degrees each, the second bone then tries 20.
                if (i + 1 < chain.size()) {
                    carried = perBone + carried;
                    turned = local.rotation;
                } else {
                    AnimVec3 unit;
                    (component == 0 ? unit.x : (component == 1 ? unit.y : unit.z)) = 1.0f;
                    // The last bone has nowhere to pass its share. Its rotation is split into
                    // swing and twist, and only the twist is cut to 0.1 radians before the two are
                    // joined again.
                    const AnimQuat swing = amv::anim::Multiply(
                        turned, amv::anim::Conjugate(QuatAxisAngle(unit, twist)));
                    turned = QuatNormalized(amv::anim::Multiply(
                        swing, QuatAxisAngle(unit, std::clamp(twist, -0.1f, 0.1f))));
                }
            }
        }
        local.rotation = turned;
        // Uses the rotation the bone ended up with, so the next bone's axis is taken in its
        // parent's real frame.
        accumulated = amv::anim::Multiply(accumulated, turned);
    }
}

bool clampToSector(const AnimVec3& desired, const AnimVec3& forward, const AnimVec3& axis,
                   float limitA, float limitB, AnimVec3& out) {
    const AnimVec3 a = amv::anim::Rotate(QuatAxisAngle(axis, limitA / kNodeRadToDeg), forward);
    const AnimVec3 b = amv::anim::Rotate(QuatAxisAngle(axis, limitB / kNodeRadToDeg), forward);
    auto side = [&](const AnimVec3& u, const AnimVec3& v) { return VDot(axis, VCross(u, v)); };
    // Between two directions less than half a turn apart: on the same side of both.
    auto between = [&](const AnimVec3& u, const AnimVec3& v) {
        const float whole = side(u, v);
        return side(u, desired) * whole >= 0.0f && side(desired, v) * whole >= 0.0f;
    };
    // The sector is tested as two halves because the side test holds only below half a turn.
    // Limits of -165 and 165 span 330 degrees, but each half spans 165.
    if (between(a, forward) || between(forward, b)) {
        out = desired;
        return true;
    }
    // Outside the sector the limit with the larger dot product is the nearer one; a tie goes to
    // limit A. The result keeps the desired height, so it need not be of unit length.
    const AnimVec3 flat = VNormalized(VHorizontal(desired));
    out = VDot(a, flat) >= VDot(b, flat) ? a : b;
    out.y = desired.y;
    return false;
}

float HeadingErrorDegrees(const AnimVec3& direction, float bias) {
    AnimVec3 clamped;
    clampToSector(direction, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, -165.0f, 165.0f, clamped);
    const float turn = SafeAcos(clamped.z);
    // The arc cosine gives only the size of the turn, so the sign comes from x: positive toward
    // +x.
    float error = clamped.x > 0.0f ? turn * kNodeRadToDeg : -turn * kNodeRadToDeg;
    // A bias whose sign opposes the error picks the other way round: an error of -90 with a
    // positive bias becomes 270, and 90 with a negative one becomes -270.
    if (bias > 0.0f && error < 0.0f) {
        error = (kNodeFullTurn - turn) * kNodeRadToDeg;
    } else if (bias < 0.0f && error > 0.0f) {
        error = (turn - kNodeFullTurn) * kNodeRadToDeg;
    }
    return error;
}

AnimXf OutputWorldFromModel(const amv::behavior::Context& context,
                            const amv::behavior::GeneratorOutput& output) {
    AnimXf root = NodeWorldFromModel(context);
    if (output.IsValid(amv::behavior::Track::RootMotion)) {
        const AnimXf& motion = output.RootMotion();
        // The translation must come first, because it is placed with the character's rotation
        // before the next line adds the motion's own.
        root.translation = amv::anim::TransformPoint(root, motion.translation);
        root.rotation = amv::anim::Multiply(root.rotation, motion.rotation);
    }
    return root;
}

void BeginRootEdit(const amv::behavior::Context& context, amv::behavior::GeneratorOutput& output) {
    output.WorldFromModel() = OutputWorldFromModel(context, output);
    output.SetValid(amv::behavior::Track::WorldFromModel);
}

// Inverse of OutputWorldFromModel. It replaces the root motion instead of adding to it, since
// BeginRootEdit has already folded the earlier motion into the world-from-model.
void EndRootEdit(const amv::behavior::Context& context, amv::behavior::GeneratorOutput& output) {
    const AnimXf character = NodeWorldFromModel(context);
    const AnimXf& root = output.WorldFromModel();
    AnimXf motion;
    const AnimVec3 local =
        InverseRotate(character.rotation, VSub(root.translation, character.translation));
    // Root motion is kept in the character's scaled units: a root 4 ahead at scale 2 is stored as
    // 2. A zero scale leaves the component undivided.
    motion.translation = {character.scale.x != 0.0f ? local.x / character.scale.x : local.x,
                          character.scale.y != 0.0f ? local.y / character.scale.y : local.y,
                          character.scale.z != 0.0f ? local.z / character.scale.z : local.z};
    motion.rotation = QuatNormalized(
        amv::anim::Multiply(amv::anim::Conjugate(character.rotation), root.rotation));
    output.RootMotion() = motion;
    output.SetValid(amv::behavior::Track::RootMotion);
}

// Needs a filled world-from-model, so call it after BeginRootEdit. The root swings around the
// character's position as well as turning: with an identity character, a root at (0, 0, 1) turned
// by a quarter goes to (1, 0, 0).
void RotateOutputRoot(const AnimXf& character, amv::behavior::GeneratorOutput& output,
                      float radians) {
    AnimXf& root = output.WorldFromModel();
    const AnimVec3 relTranslation =
        InverseRotate(character.rotation, VSub(root.translation, character.translation));
    const AnimQuat relRotation = QuatNormalized(
        amv::anim::Multiply(amv::anim::Conjugate(character.rotation), root.rotation));
    const AnimQuat turned = QuatNormalized(
        amv::anim::Multiply(character.rotation, QuatAxisAngle({0.0f, 1.0f, 0.0f}, radians)));
    root.translation = VAdd(character.translation, amv::anim::Rotate(turned, relTranslation));
    root.rotation = amv::anim::Multiply(turned, relRotation);
}

bool ValidateSpineChain(int32_t start, int32_t end, std::string& error) {
    if (start <= 0) {
        error = "You need to set the start bone index, e.g., to Spine 1";
        return false;
    }
    if (end <= 0) {
        error = "You need to set the end bone index, e.g., to Neck 1";
        return false;
    }
    // Parents come before children, so a usable end has the higher index. Equal indices are
    // refused too, and `error` is written only on failure.
    if (end <= start) {
        error = "You need to flip the start and end bone indices";
        return false;
    }
    return true;
}

// Null for an empty list and for a null first entry alike, so each forwarding method needs just
// one test.
amv::behavior::Generator* FirstChildGenerator::First() const {
    const std::vector<amv::behavior::Generator*>& children = ChildGenerators();
    return children.empty() ? nullptr : children.front();
}

void FirstChildGenerator::Activate(amv::behavior::Context& context) {
    if (amv::behavior::Generator* first = First()) {
        first->Activate(context);
    }
}

void FirstChildGenerator::Deactivate(amv::behavior::Context& context) {
    if (amv::behavior::Generator* first = First()) {
        first->Deactivate(context);
    }
}

void FirstChildGenerator::Update(amv::behavior::Context& context, float dt) {
    if (amv::behavior::Generator* first = First()) {
        first->Update(context, dt);
    }
}

void FirstChildGenerator::HandleEvent(amv::behavior::Context& context,
                                      const amv::behavior::Event& event) {
    if (amv::behavior::Generator* first = First()) {
        first->HandleEvent(context, event);
    }
}

void FirstChildGenerator::Generate(amv::behavior::Context& context,
                                   amv::behavior::GeneratorOutput& out) {
    // Without a first child `out` is left exactly as the caller passed it.
    if (amv::behavior::Generator* first = First()) {
        first->Generate(context, out);
    }
}

bool FirstChildGenerator::GetCycle(float& period, float& localTime) const {
    const amv::behavior::Generator* first = First();
    return first != nullptr && first->GetCycle(period, localTime);
}

void FirstChildGenerator::StartAtFraction(float fraction) {
    if (amv::behavior::Generator* first = First()) {
        first->StartAtFraction(fraction);
    }
}

void FirstChildGenerator::Children(std::vector<amv::behavior::Node*>& out) const {
    // Lists all children, not just the one that plays, and skips null entries.
    for (amv::behavior::Generator* child : ChildGenerators()) {
        if (child != nullptr) {
            out.push_back(child);
        }
    }
}
