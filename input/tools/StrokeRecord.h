#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "render/ral/RALTypes.h"

#include <cstdint>
#include <memory>

class CursorMotionSource;
class Entity;
class FrameClock;
class ICameraProvider;
class IKRPropertyContainer;

// Where a stroke tool is this frame and what it touches: the handler owns one, its tracker
// fills it and its operators read it.
struct StrokeRecord {
    Vector3 position;
    // The frame's cursor movement in world space, not normalised.
    Vector3 movement;
    Vector3 normal;
    // The tool's visual frame.
    Matrix44 frame;
    RALColor surfaceColor{0.0f, 0.0f, 0.0f, 1.0f};
    float time = 0.0f;
    // A handle, so that an animal removed between frames is simply no target.
    EntityHandle target;
    float texCoord[2] = {0.0f, 0.0f};
    bool hit = false;
    bool newlyHit = false;
    // The action button is held and the pointer is active.
    bool held = false;
    bool filled = false;
    // A tool's own value; 0 at every start.
    float toolValue = 0.0f;
    int32_t touchType = 0;
    // Not owned.
    CursorMotionSource* motion = nullptr;
    bool previousHit = false;

    // Back to the state of a new stroke; the touch type and motion source stay.
    void Reset();
    // The tracker's answer for this frame.
    void Fill(const Vector3& hitPosition, const Vector3& hitNormal, bool isHit,
              const float (&uv)[2], const RALColor& color, const FrameClock* clock);
    // The target while it still lives, else null.
    Entity* GetTarget() const { return target.Get(); }
};

// Moves the stroke every frame and fills the record.
class StrokeTracker {
public:
    virtual ~StrokeTracker() = default;
    virtual void Begin() {}
    virtual void End() {}
    virtual void Update() = 0;
};

// One thing a stroke tool does with its stroke.
class StrokeOperator {
public:
    virtual ~StrokeOperator() = default;
    virtual void Begin() {}
    virtual void End() {}
    virtual void TargetChanged() {}
    virtual void Update() {}
};

// How much a cleaning stroke takes away this frame, before time and the tool's amount.
class CleanAmountSource {
public:
    virtual ~CleanAmountSource() = default;
    virtual float Amount() const = 0;
};

// Type 0: the stroke's movement; 1: one; 3: a full scrub on first contact, then the movement.
// Null for any other type.
std::unique_ptr<CleanAmountSource> MakeCleanAmountSource(int32_t type, const StrokeRecord* record);

// What a ray test against the stroke's target met.
struct StrokeSurfaceHit {
    Vector3 point;
    Vector3 normal;
    float texCoord[2] = {0.0f, 0.0f};
};

// The surface the stroke is drawn over: follows the tracker's target and tests rays against
// its mesh.
class IStrokeTargetSurface {
public:
    virtual ~IStrokeTargetSurface() = default;
    virtual void SetTarget(const EntityHandle& target) = 0;
    // origin and direction in world space; the direction's length is the reach.
    virtual bool Intersect(const Vector3& origin, const Vector3& direction,
                           StrokeSurfaceHit& out) = 0;
};

struct StrokePick {
    bool hit = false;
    Vector3 point;
    Vector3 normal;
    float texCoord[2] = {0.0f, 0.0f};
};

// How far in front of the eye a stroke floats when it touches nothing.
inline constexpr float kStrokeFloatDistance = 1.5f;

// The stroke under the cursor (back-buffer pixels): on the target surface when asked and hit,
// else floating in front of the camera facing it. Without a camera: the origin, no hit.
void PickStroke(ICameraProvider* cameras, int32_t cursorX, int32_t cursorY, bool onTarget,
                IStrokeTargetSurface* surface, StrokePick& out);

// A sound or event name from a tool's settings; empty when absent (or no settings).
StringToken ReadToolName(const IKRPropertyContainer* settings, const char* key);
