#pragma once

#include "core/math/Vector3.h"

#include <cstdint>

class GameCamera;
class IKRPropertyContainer;
class SceneCameraSource;

// The camera's back buffer in pixels; 0 x 0 without a render target.
void BackBufferSize(const GameCamera& camera, float& width, float& height);

// A value that chases its target with bounded acceleration and arrives at rest; its output is
// the value times the scale. With A = 2 / t^2 it goes from rest at 0 to rest at 1 in t seconds.
class EasedValue {
public:
    void Configure(float acceleration, float scale) {
        m_acceleration = acceleration;
        m_scale = scale;
    }
    void Step(float target, float dt);
    float Output() const { return m_value * m_scale; }
    float GetValue() const { return m_value; }
    float GetRate() const { return m_rate; }
    void Reset() { m_value = m_rate = 0.0f; }

private:
    // Runs the time-optimal path towards target for dt seconds.
    void Travel(float target, float dt);

    float m_acceleration = 1000.0f;
    float m_scale = 1.0f;
    float m_value = 0.0f;
    float m_rate = 0.0f;
};

// Turns a resting cursor near a screen edge into spin speeds.
class EdgeSpinInput {
public:
    void Configure(const IKRPropertyContainer* description, float maxHorizontal, float maxVertical,
                   float easeIn);
    // Pixels over a back buffer of width x height; a zero-sized buffer or a non-finite cursor
    // spins nothing.
    void UpdateCursor(float x, float y, float width, float height, bool usable, bool suppress);
    // (horizontal, vertical) radians per second.
    void Step(float dt, float& horizontal, float& vertical);
    void Stop();
    void SetCursorOverArea(bool over) { m_cursorOverArea = over; }
    bool IsActive() const { return m_active; }
    float GetHorizontalAmount() const { return m_horizontal; }
    float GetVerticalAmount() const { return m_vertical; }

private:
    float m_deadVertical = 0.2f;
    float m_deadHorizontal = 0.2f;
    float m_horizontal = 0.0f;
    float m_vertical = 0.0f;
    bool m_active = false;
    bool m_cursorOverArea = false;
    float m_rotationDelay = 0.0f;
    float m_restTime = 0.0f;
    EasedValue m_left;
    EasedValue m_right;
    EasedValue m_up;
    EasedValue m_down;
    float m_previousB = 0.0f;
    float m_previousD = 0.0f;
    float m_movement = 0.0f;
    bool m_previousUsable = false;
    bool m_usableTwice = false;
};

struct OrbitPose {
    float pitch = 0.0f;
    float yaw = 0.0f;
    Vector3 position;
    Vector3 direction;
};

// Where the stage camera may look: it circles a pivot at its height and distance at creation
// and turns within the designed view plus margins.
class StageOrbit {
public:
    StageOrbit(GameCamera& camera, const IKRPropertyContainer* description,
               const SceneCameraSource* scene);

    OrbitPose ComputePose() const { return PoseFor(m_pitch, m_yaw); }
    OrbitPose LookAlong(float fieldOfView, const Vector3& direction) const;
    OrbitPose LookAlongOffset(float fieldOfView, float pitchChange, float yawChange) const;
    // One frame of edge spin; true when the camera moved.
    bool Rotate(float dt, bool zoomedIn);
    void UpdateCursor(float x, float y, bool usable, bool suppress);
    void StopSpin() { m_spin.Stop(); }
    void SetCursorOverArea(bool over) { m_spin.SetCursorOverArea(over); }

    float GetPitch() const { return m_pitch; }
    float GetYaw() const { return m_yaw; }
    void SetAngles(float pitch, float yaw) {
        m_pitch = pitch;
        m_yaw = yaw;
    }
    float GetYawMin() const { return m_yawMin; }
    float GetYawMax() const { return m_yawMax; }
    float GetPitchMin() const { return m_pitchMin; }
    float GetPitchMax() const { return m_pitchMax; }
    float GetBaseHalfHorizontal() const { return m_halfHorizontal; }
    void SetLowestZoomedInPitch(float pitch) { m_lowestZoomedInPitch = pitch; }
    const Vector3& GetPivot() const { return m_pivot; }
    const Vector3& GetReferenceDirection() const { return m_referenceDirection; }
    bool UsesBitmapRotationMask() const { return m_useBitmapMask; }
    float GetIndicatorLeft() const { return m_indicatorLeft; }
    float GetIndicatorRight() const { return m_indicatorRight; }
    // Places the camera at pitch and yaw.
    void Apply(const OrbitPose& pose) const;

    // The built-in rotation area and indicator zones, for h and v in [-1, 1].
    static bool InsideRotationArea(float h, float v);
    static void IndicatorZones(float h, float v, float& left, float& right);

private:
    OrbitPose PoseFor(float pitch, float yaw) const;
    OrbitPose Clamped(float fieldOfView, float pitch, float yaw) const;

    GameCamera& m_camera;
    Vector3 m_rightAxis;
    Vector3 m_offset;
    Vector3 m_pivot;
    Vector3 m_referenceDirection;
    float m_maxSpinVertical = 0.4363325f;
    float m_maxSpinHorizontal = 0.872665f;
    float m_easeIn = 0.5f;
    float m_pitchMin = 0.0f;
    float m_pitchMax = 0.0f;
    float m_lowestZoomedInPitch = 0.0f;
    float m_yawMax = 0.0f;
    float m_yawMin = 0.0f;
    float m_pitch = 0.0f;
    float m_yaw = 0.0f;
    float m_referencePitch = 0.0f;
    float m_referenceYaw = 0.0f;
    float m_halfVertical = 0.0f;
    float m_halfHorizontal = 0.0f;
    EdgeSpinInput m_spin;
    bool m_slowDownOnSideLimits = true;
    bool m_useBitmapMask = false;
    float m_indicatorLeft = 0.0f;
    float m_indicatorRight = 0.0f;
    float m_rawLeft = 0.0f;
    float m_rawRight = 0.0f;
};
