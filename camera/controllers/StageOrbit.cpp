/*
 * Turns the stage camera around a pivot when the cursor rests near a screen edge. UpdateCursor
 * turns pixels into signed amounts and works out whether the cursor lies in the rotation area;
 * Rotate, once a frame, eases those amounts into speeds, scales them for zoom and side limits, and
 * moves the stored pitch and yaw. Poses are computed from those two angles and the offset and
 * direction taken at construction, so errors don't build up over frames. The limits hold for the
 * edges of the view, not its centre, so a narrower field of view may turn further.
 */
#include "camera/controllers/StageOrbit.h"

#include "camera/CameraDescriptions.h"
#include "camera/GameCamera.h"
#include "camera/controllers/CameraMath.h"
#include "camera/controllers/CameraSettingReaders.h"
#include "core/math/Angles.h"
#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "render/scene/ICameraRenderTarget.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr Vector3 kUp(0.0f, 1.0f, 0.0f);
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Zero has its own result, which Travel relies on to tell that no push is needed.
float Sign(float v) {
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

// Upper bound first, so that the lower bound wins when the range is empty.
float ClampUpperFirst(float v, float low, float high) {
    return std::max(std::min(v, high), low);
}

// Half of the horizontal angle that belongs to a vertical field of view at this aspect.
float HalfHorizontal(const GameCamera& camera, float fieldOfView, float aspect) {
    return camera.ScaleFieldOfView(fieldOfView, aspect) * 0.5f;
}

} // namespace

void BackBufferSize(const GameCamera& camera, float& width, float& height) {
    uint32_t w = 0;
    uint32_t h = 0;
    if (camera.GetRenderTarget() != nullptr) {
        camera.GetRenderTarget()->GetBackBufferSize(w, h);
    }
    width = static_cast<float>(w);
    height = static_cast<float>(h);
}

// A value at or below zero with nothing to reach is put to rest at once, which also drops any
// leftover rate that would carry it below zero.
void EasedValue::Step(float target, float dt) {
    if (target == 0.0f && m_value <= 0.0f) {
        Reset();
        return;
    }
    Travel(target, dt);
}

// Pushes at full acceleration towards the target, then brakes at full strength to stop exactly on
// it. The state at dt is solved in closed form, so the path doesn't depend on the frame rate. From
// 0 to 1 with a = 4 it speeds up for 0.5 s to rate 2 at the halfway point and brakes for 0.5 s.
void EasedValue::Travel(float target, float dt) {
    // Twice the configured value: half the way is covered speeding up and half braking, and this
    // makes a setting of 2 / t^2 take t seconds.
    const float a = 2.0f * m_acceleration;
    const float x = m_value - target;
    const float r = m_rate;
    // The sum is where the value would stop, relative to the target, if it braked now. Its sign
    // tells the side to push away from; zero means braking alone lands on the target.
    const float sigma = Sign(x + r * std::fabs(r) / (2.0f * a));
    float switchTime = 0.0f;
    float switchRate = r;
    float switchX = x;
    if (sigma != 0.0f) {
        const float u = -a * sigma;
        // The rate at which pushing must turn into braking, from the present rate and distance.
        // The max keeps rounding from putting a negative number under the root.
        const float peak = std::sqrt(std::max(0.0f, r * r * 0.5f + a * sigma * x));
        switchRate = -sigma * peak;
        switchTime = (switchRate - r) / u;
        if (dt < switchTime) {
            m_value = target + x + r * dt + 0.5f * u * dt * dt;
            m_rate = r + u * dt;
            return;
        }
        // The distance still to go at the switch, which is just the braking distance at that rate.
        switchX = sigma * switchRate * switchRate / (2.0f * a);
    }
    const float restTime = std::fabs(switchRate) / a;
    const float left = dt - switchTime;
    // A microsecond of slack: frame times summed in floats miss the arrival by rounding.
    if (left + 1e-6f >= restTime) {
        m_value = target;
        m_rate = 0.0f;
        return;
    }
    // Braking works against the rate, whichever way the value is moving.
    const float u = -a * Sign(switchRate);
    m_value = target + switchX + switchRate * left + 0.5f * u * left * left;
    m_rate = switchRate + u * left;
}

// Keys that are absent, or a null description, leave the defaults. The maxima become the scales of
// the eased values, so Step gives radians per second. An ease-in of 0.5 s gives an acceleration of
// 2 / 0.25 = 8.
void EdgeSpinInput::Configure(const IKRPropertyContainer* description, float maxHorizontal,
                              float maxVertical, float easeIn) {
    if (description != nullptr) {
        camera_settings::ReadScaled(*description, "DeadZoneVert", camera_settings::kPercent,
                                    m_deadVertical);
        camera_settings::ReadScaled(*description, "DeadZoneHor", camera_settings::kPercent,
                                    m_deadHorizontal);
        camera_settings::ReadFloat(*description, "RotationDelay", m_rotationDelay);
    }
    const float acceleration =
        easeIn > 0.0f ? std::min(2.0f / (easeIn * easeIn), 1000.0f) : 1000.0f;
    m_left.Configure(acceleration, maxHorizontal);
    m_right.Configure(acceleration, maxHorizontal);
    m_up.Configure(acceleration, maxVertical);
    m_down.Configure(acceleration, maxVertical);
}

void EdgeSpinInput::UpdateCursor(float x, float y, float width, float height, bool usable,
                                 bool suppress) {
    if (!(width > 0.0f) || !(height > 0.0f) || !std::isfinite(x) || !std::isfinite(y)) {
        m_active = false;
        return;
    }
    // Both run from 1 to -1: b is 1 at the left edge and d is 1 at the top. A cursor at x = 100 of
    // 1000 pixels gives b = 0.8.
    const float b = 1.0f - 2.0f * x / width;
    const float d = 1.0f - 2.0f * y / height;
    // Movement counts only between two usable samples, so a cursor that has just become usable
    // isn't compared with an old position.
    m_usableTwice = m_previousUsable && usable;
    if (m_usableTwice) {
        m_movement = std::hypot(b - m_previousB, d - m_previousD);
    }
    // Stored before the suppress test, so movement is still measured correctly on the first update
    // after suppression ends.
    m_previousB = b;
    m_previousD = d;
    m_previousUsable = usable;
    if (suppress || !usable) {
        m_active = false;
        return;
    }
    const bool insideH = std::fabs(b) <= m_deadHorizontal;
    const bool insideV = std::fabs(d) <= m_deadVertical;
    if (insideH && insideV) {
        m_active = false;
        return;
    }
    // Rescaled to start at 0 on the rim of the dead zone and reach 1 at the screen edge: b = 0.8
    // with a dead zone of 0.2 gives 0.6 / 0.8 = 0.75. An axis inside its own dead zone adds
    // nothing while the other one spins.
    m_horizontal = insideH ? 0.0f : (b - m_deadHorizontal * Sign(b)) / (1.0f - m_deadHorizontal);
    m_vertical = insideV ? 0.0f : (d - m_deadVertical * Sign(d)) / (1.0f - m_deadVertical);
    m_active = true;
}

void EdgeSpinInput::Step(float dt, float& horizontal, float& vertical) {
    // Comparing the movement with dt sets a speed limit of one unit, half the screen, per second,
    // given one cursor update per step. A faster cursor is passing through and doesn't spin.
    const bool wanted = m_active && m_cursorOverArea && m_usableTwice && m_movement <= dt &&
                        (m_horizontal != 0.0f || m_vertical != 0.0f);
    // Starts over whenever the cursor stops qualifying, so the delay has to be waited out again in
    // full.
    m_restTime = (wanted ? m_restTime : 0.0f) + dt;
    const bool spin = wanted && m_restTime > m_rotationDelay;
    // All four values are stepped every frame, with target 0 when unwanted, so a spin eases out
    // instead of stopping dead. Positive amounts come from a cursor left of centre and feed
    // m_right, which raises the yaw.
    m_left.Step(spin && m_horizontal < 0.0f ? -m_horizontal : 0.0f, dt);
    m_right.Step(spin && m_horizontal > 0.0f ? m_horizontal : 0.0f, dt);
    m_up.Step(spin && m_vertical > 0.0f ? m_vertical : 0.0f, dt);
    m_down.Step(spin && m_vertical < 0.0f ? -m_vertical : 0.0f, dt);
    horizontal = m_right.Output() - m_left.Output();
    vertical = m_up.Output() - m_down.Output();
}

// Ends the spin without easing out. It can start again only after another UpdateCursor has marked
// the cursor active.
void EdgeSpinInput::Stop() {
    m_active = false;
    m_left.Reset();
    m_right.Reset();
    m_up.Reset();
    m_down.Reset();
}

StageOrbit::StageOrbit(GameCamera& camera, const IKRPropertyContainer* description,
                       const SceneCameraSource* scene)
    : m_camera(camera) {
    const float fieldOfView = camera.GetFieldOfView();
    m_halfVertical = fieldOfView * 0.5f;
    m_halfHorizontal = HalfHorizontal(camera, fieldOfView, camera.GetAspect());
    float marginUp = 10.0f * camera_settings::kDegrees;
    float marginDown = 5.0f * camera_settings::kDegrees;
    float marginLeft = 10.0f * camera_settings::kDegrees;
    float marginRight = 10.0f * camera_settings::kDegrees;
    if (description != nullptr) {
        StringToken pivotNode;
        Matrix44 pivot;
        if (scene != nullptr &&
            camera_settings::ReadToken(*description, "RotationPivot", pivotNode) &&
            scene->FindNodeTransform(pivotNode, pivot)) {
            // Elements 12 to 14 hold the node's translation. If the node is not named or not
            // found, the pivot keeps its initial value.
            m_pivot = {pivot.m[12], pivot.m[13], pivot.m[14]};
        }
        using camera_settings::kDegrees;
        camera_settings::ReadBool(*description, "SlowDownOnSideLimits", m_slowDownOnSideLimits);
        camera_settings::ReadScaled(*description, "MaxSpinVert", kDegrees, m_maxSpinVertical);
        camera_settings::ReadScaled(*description, "MaxSpinHor", kDegrees, m_maxSpinHorizontal);
        camera_settings::ReadFloat(*description, "SpinEaseInTime", m_easeIn);
        camera_settings::ReadBool(*description, "UseBitmapRotationMask", m_useBitmapMask);
        camera_settings::ReadScaled(*description, "MarginUp", kDegrees, marginUp);
        camera_settings::ReadScaled(*description, "MarginDown", kDegrees, marginDown);
        camera_settings::ReadScaled(*description, "MarginLeft", kDegrees, marginLeft);
        camera_settings::ReadScaled(*description, "MarginRight", kDegrees, marginRight);
    }
    // A screen wider than 4:3 already shows part of the side margins.
    const float wider = (camera.ScaleFieldOfView(fieldOfView, camera.GetAspect()) -
                         camera.ScaleFieldOfView(fieldOfView, 1.3333f)) *
                        0.5f;
    // Taking off the extra width cancels it in the yaw limits below: they come to the 4:3 half
    // width plus the margin, the same outer edge on every screen.
    marginLeft -= wider;
    marginRight -= wider;
    m_yawMax = m_halfHorizontal + marginLeft;
    m_yawMin = -m_halfHorizontal - marginRight;
    m_pitchMax = marginUp + m_halfVertical;
    m_pitchMin = -m_halfVertical - marginDown;
    // The offset and reference direction define pitch 0 and yaw 0; every later pose is a rotation
    // of these two.
    m_offset = camera.GetEye() - m_pivot;
    m_referenceDirection = camera.GetDirection();
    m_referencePitch = AngleFromSine(m_referenceDirection.y);
    m_referenceYaw = HeadingAngle(m_referenceDirection);
    m_rightAxis = Vector3::Cross(m_referenceDirection, kUp);
    m_rightAxis.NormalizeSafe();
    // Has to come after the settings are read, since it copies the maxima and the ease-in time.
    m_spin.Configure(description, m_maxSpinHorizontal, m_maxSpinVertical, m_easeIn);
}

// Yaw swings the eye around the pivot, while pitch only tilts the view, so the eye keeps its
// height. Pitch is applied before yaw because m_rightAxis belongs to the unturned view; the other
// order would tilt the horizon.
OrbitPose StageOrbit::PoseFor(float pitch, float yaw) const {
    OrbitPose pose;
    pose.pitch = pitch;
    pose.yaw = yaw;
    pose.position = m_pivot + RotateAbout(m_offset, kUp, yaw);
    pose.direction = RotateAbout(RotateAbout(m_referenceDirection, m_rightAxis, pitch), kUp, yaw);
    return pose;
}

OrbitPose StageOrbit::Clamped(float fieldOfView, float pitch, float yaw) const {
    // The limits mark how far the view's edges may reach, so half of the view is taken off each.
    // With a base half height of 20 degrees and a 10 degree margin the limit is 30: pitch may
    // reach 10 at full view, but 20 when zoomed to a half height of 10.
    const float hv = fieldOfView * 0.5f;
    const float hh = std::atan(std::tan(hv) * m_camera.GetAspect());
    pitch = ClampUpperFirst(pitch, m_pitchMin + hv, m_pitchMax - hv);
    yaw = ClampUpperFirst(yaw, m_yawMin + hh, m_yawMax - hh);
    return PoseFor(pitch, yaw);
}

OrbitPose StageOrbit::LookAlong(float fieldOfView, const Vector3& direction) const {
    float yaw = HeadingAngle(direction) - m_referenceYaw;
    // Takes the short way round: headings of 170 and -170 degrees differ by 340, which becomes
    // -20.
    if (std::fabs(yaw) > kPi) {
        yaw += yaw < 0.0f ? kTwoPi : -kTwoPi;
    }
    return Clamped(fieldOfView, AngleFromSine(direction.y) - m_referencePitch, yaw);
}

// Like LookAlong, returns a pose and leaves the stored angles as they are; a caller that adopts
// the pose must pass its angles to SetAngles.
OrbitPose StageOrbit::LookAlongOffset(float fieldOfView, float pitchChange, float yawChange) const {
    return Clamped(fieldOfView, m_pitch + pitchChange, m_yaw + yawChange);
}

void StageOrbit::Apply(const OrbitPose& pose) const {
    m_camera.SetDirection(pose.direction, false);
    m_camera.SetEye(pose.position);
    // The view is refreshed last, after both direction and eye are set. The stored pitch and yaw
    // are not touched here.
    m_camera.UpdateView();
}

bool StageOrbit::Rotate(float dt, bool zoomedIn) {
    float sh = 0.0f;
    float sv = 0.0f;
    m_spin.Step(dt, sh, sv);
    // Copied before the early return, so the indicators follow the cursor even when nothing spins.
    m_indicatorLeft = m_rawLeft;
    m_indicatorRight = m_rawRight;
    if (sh == 0.0f && sv == 0.0f) {
        return false;
    }
    const float fieldOfView = m_camera.GetFieldOfView();
    const float hh = HalfHorizontal(m_camera, fieldOfView, m_camera.GetAspect());
    const float hv = fieldOfView * 0.5f;
    // Zooming in slows the spin in proportion: half the base width turns at half the speed.
    const float ratio = m_halfHorizontal > 0.0f ? hh / m_halfHorizontal : 1.0f;
    sh *= ratio;
    sv *= ratio;
    if (m_slowDownOnSideLimits && m_halfHorizontal > 0.0f) {
        // The slowing zone shrinks with the zoom as well. At full view it is 0.16 radians, so a
        // view edge 0.08 from the limit moves at half speed. Only a spin towards the limit is
        // slowed; turning away keeps its full speed.
        const float zone = 0.16f * hh / m_halfHorizontal;
        float factor = 1.0f;
        if (sh < 0.0f && m_yaw - hh < m_yawMin + zone) {
            factor = (m_yaw - hh - m_yawMin) / zone;
        } else if (sh > 0.0f && m_yaw + hh > m_yawMax - zone) {
            factor = (m_yawMax - (m_yaw + hh)) / zone;
        }
        factor = std::max(factor, 0.0f);
        sh *= factor;
        m_indicatorLeft *= factor;
        m_indicatorRight *= factor;
    }
    const float yaw = ClampUpperFirst(m_yaw + sh * dt, m_yawMin + hh, m_yawMax - hh);
    float pitch = ClampUpperFirst(m_pitch + sv * dt, m_pitchMin + hv, m_pitchMax - hv);
    if (zoomedIn) {
        // Applied after the normal limits, so this floor wins over them.
        pitch = std::max(pitch, m_lowestZoomedInPitch);
    }
    // At a limit the clamp returns the same angles again, so the camera is left alone and the
    // caller learns that nothing moved.
    if (yaw == m_yaw && pitch == m_pitch) {
        return false;
    }
    m_yaw = yaw;
    m_pitch = pitch;
    Apply(ComputePose());
    return true;
}

void StageOrbit::UpdateCursor(float x, float y, bool usable, bool suppress) {
    float width = 0.0f;
    float height = 0.0f;
    BackBufferSize(m_camera, width, height);
    m_spin.UpdateCursor(x, y, width, height, usable, suppress);
    // With a bitmap mask the built-in area isn't used, and whether the cursor is over the area
    // comes from SetCursorOverArea instead.
    if (m_useBitmapMask || !(width > 0.0f) || !(height > 0.0f) || !std::isfinite(x) ||
        !std::isfinite(y)) {
        return;
    }
    const float v = 1.0f - 2.0f * y / height;
    // Runs the opposite way to the horizontal value in EdgeSpinInput: here the right edge is 1.
    const float h = 2.0f * x / width - 1.0f;
    m_spin.SetCursorOverArea(usable && InsideRotationArea(h, v));
    m_rawLeft = m_rawRight = 0.0f;
    if (usable) {
        IndicatorZones(h, v, m_rawLeft, m_rawRight);
    }
}

bool StageOrbit::InsideRotationArea(float h, float v) {
    // The outermost band spins regardless of the cut-outs below, and reaches much further in on
    // the right than on the left.
    if (std::fabs(v) > 0.832f || h < -0.88f || h > 0.56f) {
        return true;
    }
    if (h < 0.0f) {
        // Each pair of lines cuts a wedge out of a left corner. At h = v = -0.6 both tests hold
        // (-0.6 < -0.247 and -0.6 < -0.412), so nothing spins there, although at v = 0 the same h
        // would.
        if (v < 0.0f && v < 0.412f * h && h < 0.686f * v) {
            return false;
        }
        if (v > 0.0f && v > -0.629f * h && 0.712f * v < -h) {
            return false;
        }
    }
    return v > 0.666f || v < -0.662f || h < -0.56f;
}

void StageOrbit::IndicatorZones(float h, float v, float& left, float& right) {
    left = right = 0.0f;
    if (h > 0.4f) {
        right = 1.0f;
    } else if (h < -0.4f) {
        // Uses only one line of each wedge, so it hides more than InsideRotationArea excludes: at
        // h = -0.5, v = -0.8 the cursor spins the view but the left indicator stays off.
        const bool cutOut = std::fabs(v) <= 0.832f && h > -0.88f &&
                            ((v < 0.0f && v < 0.412f * h) || (v > 0.0f && v > -0.629f * h));
        left = cutOut ? 0.0f : 1.0f;
    }
}
