/*
 * Lays a four-legged body along the ground by editing the root of the pose passing through. Modify
 * reads the four feet from the pose, asks ProbeGround for their mean ground normal, blends that
 * into a running mean, then pitches, levels and lifts the root. The last hit positions and normals
 * persist between frames, so a foot that has hardly moved reuses its old normal instead of casting
 * a ray. ReadFeet has to run before ProbeGround, because it sizes the lists and fills the foot
 * positions the rays start from.
 */
#include "animation/nodes/KRAlignSurfaceModifier.h"

#include "animation/nodes/KRClimbSurfaceModifier.h"
#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/graph/GraphObject.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/physics/World.h"

#include <cmath>

namespace {

const AnimVec3 kGroundUp{0.0f, 1.0f, 0.0f};
// Ground steeper than this is no ground to lie along.
constexpr float kSteepestDegrees = 70.0f;
// The rays take no hit on a face turned further than acos(0.2) from up.
constexpr float kMinHitCosine = 0.2f;
// Compared with the squared length of the root scale, below which Modify puts a scale of one in
// its place.
constexpr float kTidy = 1.1920929e-7f;

} // namespace

// The far marker makes each foot cast afresh on the next Modify. The normals and the smoothed mean
// carry over from the previous activation.
void KRAlignSurfaceModifier::Activate(amv::behavior::Context&) {
    for (AnimVec3& position : surfacePositionsWS) {
        position = NoSurface();
    }
}

void KRAlignSurfaceModifier::ReadFeet(const amv::behavior::Context& context,
                                      const amv::behavior::GeneratorOutput& out) {
    // One empty list refills all three, which keeps the loops over four feet in range. The marker
    // makes the first probe cast for each foot.
    if (feetMS.empty() || surfaceNormalsWS.empty() || surfacePositionsWS.empty()) {
        feetMS.assign(4, AnimVec3{});
        surfaceNormalsWS.assign(4, AnimVec3{});
        surfacePositionsWS.assign(4, NoSurface());
    }
    const amv::anim::Skeleton* skeleton = NodeSkeleton(context);
    // This order is fixed: ProbeGround takes entries 2 and 3 as the rear feet when it works out
    // the recast distance.
    const int16_t feet[4] = {leftFrontFootIndex, rightFrontFootIndex, leftRearFootIndex,
                             rightRearFootIndex};
    for (size_t i = 0; i < 4; ++i) {
        // An index outside the skeleton or the pose reads as the model origin.
        feetMS[i] = skeleton != nullptr
                        ? NodeModelTransform(*skeleton, out.Pose(), feet[i]).translation
                        : AnimVec3{};
    }
}

AnimVec3 KRAlignSurfaceModifier::ProbeGround(const amv::behavior::Context& context,
                                             const amv::behavior::GeneratorOutput& out) {
    const AnimXf& root = out.WorldFromModel();
    if (override_) {
        for (size_t i = 0; i < 4; ++i) {
            surfacePositionsWS[i] = root.translation;
            surfaceNormalsWS[i] = kGroundUp;
        }
    } else {
        inContact = false;
        // A foot casts again only once it has moved about a stride's width from its last hit.
        const float recast =
            std::fabs(feetMS[2].x - feetMS[3].x) * NodeWorldFromModel(context).scale.z;
        // Counts misses and too-steep hits. Only four failures in one frame give plain up; a foot
        // that reuses its old hit is no failure, so its normal still counts.
        int failed = 0;
        for (size_t i = 0; i < 4; ++i) {
            const AnimVec3 p = amv::anim::TransformPoint(root, feetMS[i]);
            // With rear feet at x 0.1 and -0.1 and a scale of 1 the limit is 0.2, so a foot 0.15
            // from its stored place keeps its normal. A limit of zero makes each foot cast every
            // frame.
            if (VLength(VSub(p, surfacePositionsWS[i])) < recast) {
                continue;
            }
            // Starting 0.1 above the foot lets the ray find ground the foot has sunk into
            // slightly.
            const AnimVec3 from = VAdd(p, VScale(kGroundUp, 0.1f));
            const AnimVec3 to = VSub(p, VScale(kGroundUp, raycastDistanceDown));
            amv::physics::RayInput ray;
            ray.from = {from.x, from.y, from.z};
            ray.to = {to.x, to.y, to.z};
            ray.filterInfo = amv::physics::MakeFilterInfo(kGroundRayLayer);
            amv::physics::RayHit hit;
            const bool hitGround = context.world != nullptr && context.world->CastRay(ray, hit) &&
                                   hit.normal.y >= kMinHitCosine;
            if (!hitGround) {
                // The marker forces another cast next frame. The foot's older normal stays in the
                // list and still enters the mean.
                surfacePositionsWS[i] = NoSurface();
                ++failed;
                continue;
            }
            const AnimVec3 normal{hit.normal.x, hit.normal.y, hit.normal.z};
            // The cosine limit of 0.2 lets through faces up to about 78 degrees. A face at 75
            // degrees therefore counts as contact, but contributes plain up and a failure.
            if (SafeAcos(normal.y) * kNodeRadToDeg < kSteepestDegrees) {
                surfaceNormalsWS[i] = normal;
            } else {
                surfaceNormalsWS[i] = kGroundUp;
                ++failed;
            }
            inContact = true;
            // Keeps the foot's own position, not the hit point, since the recast test measures how
            // far the foot has moved.
            surfacePositionsWS[i] = p;
        }
        if (failed == 4) {
            return kGroundUp;
        }
    }
    AnimVec3 mean;
    for (const AnimVec3& normal : surfaceNormalsWS) {
        mean = VAdd(mean, VScale(normal, 0.25f));
    }
    return VNormalized(mean);
}

void KRAlignSurfaceModifier::Modify(amv::behavior::Context& context,
                                    amv::behavior::GeneratorOutput& out) {
    BeginRootEdit(context, out);
    ReadFeet(context, out);
    const AnimVec3 mean = ProbeGround(context, out);
    // Three quarters old to one quarter new damps jumps between faces. From straight up, a new
    // normal of (0, 0.8, 0.6), leaning 37 degrees, moves the mean by about 9 degrees.
    meanSurfaceNormalWS =
        VNormalized(VAdd(VScale(meanSurfaceNormalWS, 0.75f), VScale(mean, 0.25f)));

    AnimXf& root = out.WorldFromModel();
    // A quarter of the remaining pitch toward the slope each frame.
    AnimVec3 m = InverseRotate(root.rotation, meanSurfaceNormalWS);
    // In the body's frame, dropping x discards the sideways lean and leaves pure pitch.
    // Normalising again keeps m.y a true cosine for the arc cosine below.
    m.x = 0.0f;
    m = VNormalized(m);
    float pitch = SafeAcos(m.y) / 4.0f;
    // The arc cosine has no sign. A normal leaning toward the body's front needs a positive turn
    // about x, one leaning back a negative turn.
    if (m.z < 0.0f) {
        pitch = -pitch;
    }
    const AnimQuat pitched =
        amv::anim::Multiply(root.rotation, QuatAxisAngle({1.0f, 0.0f, 0.0f}, pitch));
    // And a quarter of the remaining roll back toward upright.
    const AnimVec3 up = InverseRotate(pitched, kGroundUp);
    // World up seen from the pitched body, without its sideways part, is where up would lie with
    // no roll.
    const AnimVec3 level = VNormalized({0.0f, up.y, up.z});
    const AnimQuat aligned = amv::anim::Multiply(pitched, DampedShortestRotation(level, up, 0.25f));

    // The height follows the tilt about the character's own frame.
    const AnimXf character = NodeWorldFromModel(context);
    // Re-expresses the root's offset from the character in the character's frame. Just the height
    // is taken from it; x and z stay as the pose had them.
    const AnimQuat between = amv::anim::Multiply(character.rotation, amv::anim::Conjugate(aligned));
    root.translation.y =
        character.translation.y +
        amv::anim::Rotate(between, VSub(root.translation, character.translation)).y;
    root.rotation = QuatNormalized(aligned);
    if (VDot(root.scale, root.scale) < kTidy) {
        root.scale = {1.0f, 1.0f, 1.0f};
    }
    EndRootEdit(context, out);
}

void RegisterAlignSurfaceModifier(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::BoolMember;
    using amv::behavior::IntegerMember;
    using amv::behavior::RealMember;
    using C = KRAlignSurfaceModifier;
    // The strings are the keys used in files, and the defaults repeat those in the class. The
    // run-time lists are not registered.
    registry.Register("KRAlignSurfaceModifier", "Modifier",
                      [] {
                          return std::unique_ptr<amv::behavior::GraphObject>(
                              std::make_unique<KRAlignSurfaceModifier>());
                      },
                      {ShortMember("leftRearFootIndex", &C::leftRearFootIndex, int16_t{-1}),
                       ShortMember("rightRearFootIndex", &C::rightRearFootIndex, int16_t{-1}),
                       ShortMember("leftFrontFootIndex", &C::leftFrontFootIndex, int16_t{-1}),
                       ShortMember("rightFrontFootIndex", &C::rightFrontFootIndex, int16_t{-1}),
                       BoolMember("override", &C::override_, false),
                       RealMember("raycastDistanceDown", &C::raycastDistanceDown, 0.1f),
                       IntegerMember("collisionFilterInfo", &C::collisionFilterInfo, 3u)});
}
