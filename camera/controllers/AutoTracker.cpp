/*
 * Keeps an orbiting camera aimed at an animal. Start takes the target, loads its tracking points
 * and plans an approach. Each Update then refreshes the bones, has Plan write the goal angles and
 * field of view, and either eases from the start pose towards that goal or, once the approach has
 * landed, applies the goal at once. Restart begins a new approach from the present view, and
 * m_lastStep, negative until landing, tells the two phases apart.
 */
#include "camera/controllers/AutoTracker.h"

#include "app/flow/StoryDataReads.h"
#include "camera/GameCamera.h"
#include "camera/controllers/CameraSettingReaders.h"
#include "camera/controllers/StageOrbit.h"
#include "camera/controllers/StageSettingLog.h"
#include "camera/controllers/StageZoom.h"
#include "core/math/Angles.h"
#include "core/math/Matrix44.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"

#include <algorithm>
#include <cmath>

namespace {

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vector3 PositionOf(const Entity& entity) {
    Vector3 p;
    entity.GetPosition(p.x, p.y, p.z);
    return p;
}

// Each map of a data list, in order; entries of other kinds are passed over.
template <class Visit>
void ForEachMap(const KRPropertyVector* list, Visit&& visit) {
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        if (const IKRPropertyContainer* map = story_data::MapOf(list->HolderAt(i))) {
            visit(*map);
        }
    }
}

} // namespace

// Anchors beyond kMaxAnchors are counted in dropped, which is added to and not reset, so one
// counter serves several points. A point without anchors still loads and stands at the animal's
// position.
bool TrackingPointSet::Load(const IKRPropertyContainer& point, int32_t& dropped) {
    m_count = 0;
    m_valid = false;
    const KRPropertyVector* anchors = story_data::VectorAt(point, StringToken("BoneAnchors"));
    float sum = 0.0f;
    ForEachMap(anchors, [&](const IKRPropertyContainer& map) {
        if (m_count == kMaxAnchors) {
            ++dropped;
            return;
        }
        Anchor& anchor = m_anchors[m_count];
        // Clears what an earlier animal left in this slot, above all its placed flag and position.
        anchor = Anchor();
        camera_settings::ReadFloat(map, "BoneWeight", anchor.weight);
        camera_settings::ReadToken(map, "BoneName", anchor.bone);
        anchor.hasAlternate =
            camera_settings::ReadToken(map, "AlternateBoneName", anchor.alternate) &&
            !anchor.alternate.IsEmpty();
        anchor.loaded = true;
        sum += anchor.weight;
        ++m_count;
    });
    // The weights are made to add up to 1: 3 and 1 become 0.75 and 0.25, while 1 and -1 add up to
    // 0 and become 0.5 each.
    for (int32_t i = 0; i < m_count; ++i) {
        // Weights that cancel out or are not numbers would put the point nowhere.
        m_anchors[i].weight = sum > 0.0f && std::isfinite(sum) ? m_anchors[i].weight / sum
                                                               : 1.0f / static_cast<float>(m_count);
    }
    m_valid = true;
    return true;
}

void TrackingPointSet::UpdateAnchors(Entity& entity) {
    IBehaviorBones* bones = FindBehaviorBones(entity);
    if (bones == nullptr) {
        return;
    }
    for (int32_t i = 0; i < m_count; ++i) {
        Anchor& anchor = m_anchors[i];
        Matrix44 transform;
        // The alternate bone is tried only when the first is not found. If neither is, the anchor
        // keeps its last position.
        if (anchor.loaded && (bones->GetBoneWorldTransformByName(anchor.bone, transform) ||
                              (anchor.hasAlternate &&
                               bones->GetBoneWorldTransformByName(anchor.alternate, transform)))) {
            anchor.position = Vector3(transform.At(3, 0), transform.At(3, 1), transform.At(3, 2));
            anchor.placed = true;
        }
    }
}

Vector3 TrackingPointSet::Position(const Vector3& where) const {
    if (m_count == 0) {
        return where;
    }
    Vector3 sum;
    for (int32_t i = 0; i < m_count; ++i) {
        // A bone not found yet (not posed, or one this animal lacks) stands at the animal, not
        // at the world's origin.
        const Anchor& anchor = m_anchors[i];
        // This is a weighted mean because Load made the weights add up to 1: heights 1 and 2 with
        // weights 0.75 and 0.25 give 1.25.
        sum = sum + (anchor.placed ? anchor.position : where) * anchor.weight;
    }
    return sum;
}

AutoTracker::AutoTracker(GameCamera& camera, const DistanceZoom& zoom, StageOrbit& orbit,
                         const float& zoomInTime, const IKRPropertyContainer* description,
                         StageSettingLog* log)
    : m_camera(camera), m_zoom(zoom), m_orbit(orbit), m_zoomInTime(zoomInTime), m_log(log) {
    if (description == nullptr) {
        return;
    }
    float rate = 0.0f;
    if (camera_settings::ReadFloat(*description, "AutoTrackingMaxSpinRate", rate)) {
        // Duration divides by this rate, so zero, negative and non-finite values must not reach
        // it.
        if (rate > 0.0f && std::isfinite(rate)) {
            m_maxSpinRate = rate;
        } else if (m_log != nullptr) {
            m_log->Report(StageSettingLog::kSpinRate,
                          "\"AutoTrackingMaxSpinRate\" is not positive; 3 is used");
        }
    }
    camera_settings::ReadScaled(*description, "FrustumVerThreshold", camera_settings::kPercent,
                                m_frustumVertical);
    camera_settings::ReadScaled(*description, "FrustumHorThreshold", camera_settings::kPercent,
                                m_frustumHorizontal);
}

// Returns false, with the present target untouched, when the request names a player other than 0
// or when a new target is needed and is gone. The value of newTarget counts only when the result
// is true.
bool AutoTracker::Start(const IKRPropertyContainer& request, const EntityHandle& target,
                        bool& newTarget) {
    newTarget = true;
    int32_t player = 0;
    if (camera_settings::ReadInt(request, "PlayerID", player) && player != 0) {
        return false;
    }
    Entity* present = m_target.Get();
    int32_t cycle = 0;
    const bool hasCycle = camera_settings::ReadInt(request, "CycleDirection", cycle);
    Entity* entity = nullptr;
    // With an animal already tracked, a "CycleDirection" other than 1 or -1 steps through its
    // points; otherwise the target handed in is taken.
    if (m_hasTarget && present != nullptr && hasCycle && cycle != -1 && cycle != 1) {
        // The present animal's next point; one without points stays on its position.
        newTarget = false;
        m_currentPoint = m_pointCount > 0 ? (m_currentPoint + 1) % m_pointCount : 0;
        entity = present;
    } else {
        entity = target.Get();
        if (entity == nullptr) {
            return false;
        }
        m_target = target;
        m_pointCount = 0;
        m_currentPoint = 0;
        const IKRPropertyContainer* tracking =
            story_data::MapAt(*entity, StringToken("CameraTracking"));
        const KRPropertyVector* points =
            tracking != nullptr ? story_data::VectorAt(*tracking, StringToken("TrackingPoints"))
                                : nullptr;
        int32_t droppedPoints = 0;
        int32_t droppedAnchors = 0;
        ForEachMap(points, [&](const IKRPropertyContainer& point) {
            if (m_pointCount == kMaxPoints) {
                ++droppedPoints;
            } else if (m_points[m_pointCount].Load(point, droppedAnchors)) {
                ++m_pointCount;
            }
        });
        if (m_log != nullptr && droppedPoints > 0) {
            m_log->Report(StageSettingLog::kExtraPoints,
                          "a tracked animal has more than two tracking points; the first two "
                          "are followed");
        }
        if (m_log != nullptr && droppedAnchors > 0) {
            m_log->Report(StageSettingLog::kExtraAnchors,
                          "a tracking point has more than two bone anchors; the first two count");
        }
    }
    // The order matters: the height filter reads the anchors, and Restart plans with both.
    UpdateAnchors(*entity);
    InitHeightFilter(*entity);
    m_slowApproach = false;
    m_hasTarget = true;
    m_releasePending = false;
    // A wide view held for the player ends with a new request; one held for another reason stays.
    if (m_zoomOutByPlayer) {
        m_zoomedOut = false;
        m_zoomOutByPlayer = false;
    }
    Restart();
    return true;
}

void AutoTracker::Stop() {
    m_hasTarget = false;
    m_target.Clear();
    m_pointCount = 0;
    m_currentPoint = 0;
}

// Holds the given field of view in place of the zoom's. Without restart the next Plan takes it up,
// and no new approach begins.
void AutoTracker::HoldWide(float fieldOfView, bool restart, bool byPlayer) {
    m_zoomedOut = true;
    m_heldFieldOfView = fieldOfView;
    m_zoomOutByPlayer = byPlayer;
    m_releasePending = false;
    if (restart) {
        Restart();
    }
}

void AutoTracker::ReleaseWide() {
    m_zoomedOut = false;
    m_zoomOutByPlayer = false;
    // Stretches the way back by m_holdReleaseFactor; it must be set before Restart, which works
    // out the duration.
    m_slowApproach = true;
    Restart();
}

// While tracking, a wide view is kept for m_holdTime longer and Update then ends it; otherwise it
// ends here.
void AutoTracker::ObjectReleased(bool tracking) {
    if (tracking) {
        m_releasePending = true;
        m_holdTimer = 0.0f;
    } else {
        m_zoomedOut = false;
    }
}

void AutoTracker::UpdateAnchors(Entity& entity) {
    for (int32_t i = 0; i < m_pointCount; ++i) {
        m_points[i].UpdateAnchors(entity);
    }
}

void AutoTracker::InitHeightFilter(Entity& entity) {
    if (m_pointCount < 2) {
        return;
    }
    const Vector3 where = PositionOf(entity);
    m_baseHeight = where.y;
    m_referenceHeight = m_points[m_currentPoint].Position(where).y - m_baseHeight;
    // Subtracting the index from 1 names the other point only as long as there are no more than
    // two.
    m_othersReferenceHeight = m_points[1 - m_currentPoint].Position(where).y - m_baseHeight;
    if (m_referenceHeight < 0.0f || m_othersReferenceHeight < 0.0f) {
        m_referenceHeight += m_baseHeight;
        m_othersReferenceHeight += m_baseHeight;
    }
}

Vector3 AutoTracker::TargetPoint() {
    Entity* entity = m_target.Get();
    if (entity == nullptr) {
        // A point straight ahead of the eye, so that aiming at it asks for no turn.
        return m_camera.GetEye() + m_camera.GetDirection();
    }
    const Vector3 where = PositionOf(*entity);
    if (m_pointCount == 0) {
        return where;
    }
    Vector3 point = m_points[m_currentPoint].Position(where);
    if (m_pointCount < 2) {
        return point;
    }
    // Height that every point shares (the animal bobbing as it walks) is not followed unless
    // the followed point moves further.
    const float c = point.y - m_baseHeight;
    const float o = m_points[1 - m_currentPoint].Position(where).y - m_baseHeight;
    // The references move here only to a pair with a smaller sum: from 1.5 and 0.5, heights of 1.4
    // and 0.5 replace them.
    if (c > 0.0f && o > 0.0f && c + o < m_referenceHeight + m_othersReferenceHeight) {
        m_referenceHeight = c;
        m_othersReferenceHeight = o;
    }
    const float a = c - m_referenceHeight;
    const float b = o - m_othersReferenceHeight;
    float adjustment = 0.0f;
    // With references 1.5 and 0.5, heights of 1.6 and 0.6 rise alike and give 0, while 2.0 and 0.6
    // give 0.5 - 0.1 = 0.4. When the points move in opposite directions nothing is shared, and the
    // whole of a counts.
    if ((a < 0.0f) != (b < 0.0f)) {
        adjustment = a;
    } else if (a >= 0.0f) {
        adjustment = a > b ? a - b : 0.0f;
    } else {
        adjustment = a < b ? a - b : 0.0f;
    }
    point.y = m_referenceHeight + m_baseHeight + adjustment;
    return point;
}

// A negative m_lastStep makes Plan aim directly instead of following. Plan has to come before
// Duration, which reads the goal yaw and field of view.
void AutoTracker::Restart() {
    m_elapsed = 0.0f;
    m_lastStep = -1.0f;
    m_startPose.SetFromCamera(m_camera);
    m_startPitch = m_orbit.GetPitch();
    m_startYaw = m_orbit.GetYaw();
    Plan(false, 0.0f);
    m_duration = Duration();
}

float AutoTracker::Duration() const {
    const float base = m_zoomInTime * (m_slowApproach ? m_holdReleaseFactor : 1.0f);
    // Written as negated comparisons so that NaN is caught too. The base then goes back undivided,
    // and a base of 0 makes Update land at once.
    if (!(base > 0.0f) || !(m_targetFieldOfView > 0.0f)) {
        return base;
    }
    // Never faster than the max spin rate, in fields of view per second.
    const float rate = std::fabs(m_targetYaw - m_startYaw) / (base * m_targetFieldOfView);
    // A base of 1, a goal field of view of 0.5 and a turn of 3 radians make a rate of 6; with a
    // limit of 3 the approach takes 2.
    return rate > m_maxSpinRate ? base * rate / m_maxSpinRate : base;
}

// Gives the point's place as fractions of the screen, 0 at the centre and 0.5 at the edge. With a
// half-angle tangent of 1, a point 2 ahead and 1 up has sy 0.25. Points behind the eye or almost
// level with it give false.
bool AutoTracker::ProjectToScreen(const Vector3& p, float& sx, float& sy) {
    const Vector3 v = p - m_camera.GetEye();
    const float z = Vector3::Dot(v, m_camera.GetDirection());
    if (!(z > 1e-4f)) {
        return false;
    }
    // The tangent is kept for one step and dropped at the end of Update, where the field of view
    // changes.
    if (!m_tanValid) {
        m_tan = std::tan(m_camera.GetFieldOfView() * 0.5f);
        m_tanValid = true;
    }
    if (!(m_tan > 0.0f)) {
        return false;
    }
    sx = Vector3::Dot(v, m_camera.GetRight()) / z * 0.5f / (m_tan * m_camera.GetAspect());
    sy = Vector3::Dot(v, m_camera.GetUp()) / z * 0.5f / m_tan;
    return std::isfinite(sx) && std::isfinite(sy);
}

// Takes angles as proportional to screen offsets, which is close for small ones: 0.25 of the
// height at a field of view of 0.8 is a pitch of 0.2. An offset to the right gives a negative yaw.
void AutoTracker::Offsets(float dx, float dy, float& pitch, float& yaw) const {
    const float fieldOfView = m_camera.GetFieldOfView();
    pitch = dy * fieldOfView;
    yaw = -dx * fieldOfView * m_camera.GetAspect();
}

// Works out the goal pose and field of view without moving the camera. Without follow it aims
// straight at the point; with follow it corrects by how far the point has strayed on the screen.
void AutoTracker::Plan(bool follow, float dt) {
    Entity* entity = m_target.Get();
    if (entity == nullptr) {
        return;
    }
    const Vector3 eye = m_camera.GetEye();
    const Vector3 where = PositionOf(*entity);
    const Vector3 p = TargetPoint();
    if (!Finite(where) || !Finite(p)) {
        // A point that is nowhere (a bone a broken pose threw away) would leave the camera
        // nowhere for good: the view holds where it is until the point is back.
        m_targetFieldOfView = m_camera.GetFieldOfView();
        SetTarget(m_orbit.ComputePose());
        return;
    }
    // The zoom is looked up along a line to the pivot's height, so the animal's own height does
    // not change it.
    Vector3 level(where.x - eye.x, m_zoom.GetPivotHeight() - eye.y, where.z - eye.z);
    level.NormalizeSafe();
    if (m_zoomedOut) {
        m_targetFieldOfView = m_heldFieldOfView;
    } else {
        float scale = 1.0f;
        if (camera_settings::ReadFloat(*entity, "EntityScale", scale) &&
            !(scale > 0.0f && std::isfinite(scale))) {
            scale = 1.0f;
            if (m_log != nullptr) {
                m_log->Report(StageSettingLog::kEntityScale,
                              "a tracked animal's \"EntityScale\" is not positive; 1 is used");
            }
        }
        m_targetFieldOfView = m_zoom.FieldOfViewAt(eye, level) * scale;
    }
    m_targetFieldOfView = std::min(m_targetFieldOfView, m_zoom.GetZoomAtMin());
    float sx = 0.0f;
    float sy = 0.0f;
    // A point behind the camera has no place on the screen to follow, so it too is aimed at
    // directly.
    if (!follow || !ProjectToScreen(p, sx, sy)) {
        Vector3 d = p - eye;
        d.NormalizeSafe();
        const OrbitPose pose = m_orbit.LookAlong(m_targetFieldOfView, d);
        // The orbit swings the eye as it turns: aiming from the present eye alone runs away
        // from a point near the pivot, each step's new eye asking for a further turn.
        constexpr float kHalfTurn = 3.1415927f;
        float turn = HeadingAngle(d) - HeadingAngle(m_camera.GetDirection());
        // Takes the short way round: a difference of 6.0 becomes about -0.283.
        if (std::fabs(turn) > kHalfTurn) {
            turn += turn < 0.0f ? 2.0f * kHalfTurn : -2.0f * kHalfTurn;
        }
        SetTarget(m_orbit.LookAlongOffset(m_targetFieldOfView, pose.pitch - m_orbit.GetPitch(),
                                          turn * YawGain(p)));
        KeepInView(p);
        return;
    }
    const float ax = std::fabs(sx);
    const float ay = std::fabs(sy);
    const float innerX = m_innerWidth * 0.5f;
    const float innerY = m_innerHeight * 0.5f;
    const float outerX = m_outerWidth * 0.5f;
    const float outerY = m_outerHeight * 0.5f;
    // The share of the correction: 0 within the inner box, 1 from the outer box on, and in between
    // a ratio taken from the larger offset. Inner height 0.2, outer height 0.6 and ay 0.2 give
    // (0.4 - 0.2) / 0.4 = 0.5.
    float g = 0.0f;
    if (ax <= innerX && ay <= innerY) {
        g = 0.0f;
    } else if (ax >= outerX || ay >= outerY) {
        g = 1.0f;
    } else if (ay > ax) {
        g = (2.0f * ay - m_innerHeight) / (m_outerHeight - m_innerHeight);
    } else {
        g = (2.0f * ax - m_innerWidth) / (m_outerWidth - m_innerWidth);
    }
    // Speeds below are divided by this step, so a step of 0 is taken as 0.033.
    const float h = dt == 0.0f ? 0.033f : dt;
    // Where the line from the centre to the point crosses the inner box's border.
    float ex = 0.0f;
    float ey = 0.0f;
    // The larger offset tells which side is crossed. With innerX 0.1, sx 0.4 and sy 0.2 the
    // crossing is at 0.1 and 0.05. The tests against 0 avoid a division by 0 for a point at the
    // centre.
    if (ax > 0.0f && ay / ax < 1.0f) {
        ex = std::copysign(innerX, sx);
        ey = sy * ex / sx;
    } else if (ay > 0.0f) {
        ey = std::copysign(innerY, sy);
        ex = sx * ey / sy;
    }
    float pitch = 0.0f;
    float yaw = 0.0f;
    if (g >= 1.0f) {
        // Plans the whole turn back to the inner box's border in one step, not to the centre, and
        // notes its speed for the steps that follow.
        Offsets(sx - ex, sy - ey, pitch, yaw);
        m_catchUpSpeed = std::hypot(pitch, yaw) / h;
        m_catchingUp = true;
    } else if (g <= 0.0f) {
        if (!m_catchingUp) {
            // The view stays, but not narrower than the point needs.
            KeepInView(p);
            return;
        }
        const float k = dt * m_catchUpSpeed * m_catchUpGain;
        float w = k;
        if (k > 1.0f) {
            w = 1.0f;
        } else {
            m_catchingUp = false;
        }
        Offsets(w * sx, w * sy, pitch, yaw);
        if (m_catchingUp) {
            m_catchUpSpeed = std::hypot(pitch, yaw) / dt;
        }
    } else {
        float edgePitch = 0.0f;
        float edgeYaw = 0.0f;
        Offsets(sx - ex, sy - ey, edgePitch, edgeYaw);
        m_catchUpSpeed = std::hypot(edgePitch, edgeYaw) / h;
        m_catchingUp = true;
        // The step cancels out against the speed above, so w is the edge turn times m_catchUpGain;
        // the cap of 1 keeps the turn from going past the centre.
        const float w = std::min(1.0f, h * m_catchUpSpeed * m_catchUpGain);
        float centrePitch = 0.0f;
        float centreYaw = 0.0f;
        Offsets(w * sx, w * sy, centrePitch, centreYaw);
        // The edge turn counts more the nearer the point is to the outer box, so the correction
        // meets the one used outside it without a jump.
        pitch = g * edgePitch + (1.0f - g) * centrePitch;
        yaw = g * edgeYaw + (1.0f - g) * centreYaw;
        m_catchUpSpeed = std::hypot(pitch, yaw) / h;
    }
    SetTarget(m_orbit.LookAlongOffset(m_targetFieldOfView, pitch, yaw * YawGain(p)));
    KeepInView(p);
}

// Eye and direction are kept besides the angles because KeepInView has to look from the goal
// before the camera gets there.
void AutoTracker::SetTarget(const OrbitPose& pose) {
    m_targetEye = pose.position;
    m_targetDirection = pose.direction;
    m_targetPitch = pose.pitch;
    m_targetYaw = pose.yaw;
}

// Measures as ProjectToScreen does, but from a planned pose, so it builds its own axes and leaves
// the cached tangent alone. Looking straight up or down leaves no right axis and gives false.
bool AutoTracker::ProjectFrom(const Vector3& eye, const Vector3& direction, float fieldOfView,
                              const Vector3& p, float& sx, float& sy) const {
    Vector3 forward = direction;
    forward.NormalizeSafe();
    Vector3 right = Vector3::Cross(forward, Vector3(0.0f, 1.0f, 0.0f));
    right.NormalizeSafe();
    Vector3 up = Vector3::Cross(right, forward);
    up.NormalizeSafe();
    const Vector3 v = p - eye;
    const float z = Vector3::Dot(v, forward);
    const float t = std::tan(fieldOfView * 0.5f);
    if (!(z > 1e-4f) || !(t > 0.0f) || right.IsZero()) {
        return false;
    }
    sx = Vector3::Dot(v, right) / z * 0.5f / (t * m_camera.GetAspect());
    sy = Vector3::Dot(v, up) / z * 0.5f / t;
    return std::isfinite(sx) && std::isfinite(sy);
}

void AutoTracker::KeepInView(const Vector3& p) {
    // The orbit's limits, and a point beside the pivot that no turn brings closer, can leave
    // the animal outside a narrow view: the view then widens, up to the zoom's widest, until
    // the point is back on the outer box.
    const float edge = std::min(m_outerWidth, m_outerHeight) * 0.5f;
    const float widest = std::max(m_targetFieldOfView, m_zoom.GetZoomAtMin());
    // The angles first asked for are kept aside, so that shifts by the orbit's limits do not add
    // up over the passes.
    const float pitch = m_targetPitch;
    const float yaw = m_targetYaw;
    for (int32_t pass = 0; pass < 4; ++pass) {
        float sx = 0.0f;
        float sy = 0.0f;
        // Stands when the point cannot be projected, as when it lies behind the goal's eye.
        float wanted = widest;
        if (ProjectFrom(m_targetEye, m_targetDirection, m_targetFieldOfView, p, sx, sy)) {
            const float off = std::max(std::fabs(sx), std::fabs(sy));
            if (off <= edge * 1.001f) {
                return;
            }
            // Screen offsets shrink as the half-angle's tangent grows. With off 0.6 and edge 0.3
            // the tangent has to double: from 0.2 to 0.4, the field of view goes from 0.395 to
            // 0.761.
            wanted = 2.0f * std::atan(std::tan(m_targetFieldOfView * 0.5f) * off / edge);
        }
        wanted = std::min(wanted, widest);
        if (!(wanted > m_targetFieldOfView)) {
            return;
        }
        // A wider view has less room to turn in: the orbit's limits may move the pose.
        m_targetFieldOfView = wanted;
        SetTarget(
            m_orbit.LookAlongOffset(wanted, pitch - m_orbit.GetPitch(), yaw - m_orbit.GetYaw()));
    }
}

float AutoTracker::YawGain(const Vector3& p) const {
    // Turning the orbit swings the eye about the pivot as well: a point beyond the pivot moves
    // across the screen more than the turn, one at the pivot not at all, and one between the
    // eye and the pivot against it. The turn is scaled so that the point moves as planned; near
    // the pivot, where no turn brings it back, it fades out instead of running to a limit.
    const Vector3 eye = m_camera.GetEye();
    Vector3 sight(p.x - eye.x, 0.0f, p.z - eye.z);
    const float distance = Vector3Length(sight);
    // A point almost straight above or below the eye has no level heading to measure along, so the
    // turn stays unscaled.
    if (!(distance > 1e-4f)) {
        return 1.0f;
    }
    sight = sight * (1.0f / distance);
    const Vector3 pivot = m_orbit.GetPivot();
    const float along = (pivot.x - eye.x) * sight.x + (pivot.z - eye.z) * sight.z;
    // With the pivot 10 ahead, a point at 20 gives 0.5 and a gain of 2, one at 5 gives -1 and a
    // gain of -1, and one at 10 gives 0.
    const float moved = 1.0f - along / distance;
    constexpr float kLeast = 0.2f;
    // Both formulas give 5 at 0.2, so the gain does not jump where they meet.
    return std::fabs(moved) >= kLeast ? 1.0f / moved : moved / (kLeast * kLeast);
}

// Returns false, with the camera left alone, when there is no target or its entity is gone.
bool AutoTracker::Update(float dt) {
    Entity* entity = m_target.Get();
    if (!m_hasTarget || entity == nullptr) {
        return false;
    }
    UpdateAnchors(*entity);
    m_elapsed += dt;
    // The timer advances only while a release is pending, as the && skips the addition otherwise.
    // Restart plans by itself, so Plan is left to the other branch.
    if (m_releasePending && (m_holdTimer += dt) >= m_holdTime) {
        m_releasePending = false;
        m_zoomedOut = false;
        m_zoomOutByPlayer = false;
        m_slowApproach = true;
        Restart();
    } else {
        // Following starts once the approach has placed the camera, so that its last step
        // still aims at the point it set out for.
        Plan(m_lastStep >= 0.0f, dt);
    }
    // After landing m_elapsed stays past m_duration, so this branch applies each new plan in full,
    // without easing, until the next Restart.
    if (m_elapsed >= m_duration) {
        m_camera.SetFieldOfView(m_targetFieldOfView);
        m_orbit.SetAngles(m_targetPitch, m_targetYaw);
        m_orbit.Apply(m_orbit.ComputePose());
        m_lastStep = dt;
    } else {
        // The goal moves with the animal, so the time the turn needs is worked out anew.
        m_duration = Duration();
        const float u = m_duration > 0.0f ? m_elapsed / m_duration : 1.0f;
        const float s = (3.0f - 2.0f * u) * u * u;
        const float pitch = m_startPitch * (1.0f - s) + m_targetPitch * s;
        const float yaw = m_startYaw * (1.0f - s) + m_targetYaw * s;
        const float fieldOfView =
            m_startPose.GetFieldOfView() * (1.0f - s) + m_targetFieldOfView * s;
        // LookAlongOffset takes turns relative to the orbit's present angles, hence the
        // subtractions; it has to be asked before SetAngles changes them.
        const OrbitPose pose = m_orbit.LookAlongOffset(fieldOfView, pitch - m_orbit.GetPitch(),
                                                       yaw - m_orbit.GetYaw());
        m_camera.SetFieldOfView(fieldOfView);
        m_orbit.SetAngles(pose.pitch, pose.yaw);
        m_orbit.Apply(pose);
    }
    m_tanValid = false;
    return true;
}
