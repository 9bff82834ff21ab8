#pragma once

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "input/pointer/PointerHits.h"
#include "input/tools/StrokeRecord.h"
#include "input/tools/ToolStrokeHandler.h"
#include "properties/KRPropertyMap.h"
#include "properties/input/InputHandler.h"

#include <cstdint>
#include <memory>

class FrameClock;
class ICameraProvider;
class IKRPropertyContainer;
class IMeshIntersectionService;
class IMeshIntersector;
class IPlayerInputDevice;
class IRumbleService;
class ISoundSystem;
class ResourceDatabase;

// Whether the picker stops at a candidate: groomable animals (unless another animal's magic
// moment holds the stage) and groom occluders.
class GroomableTest final : public IHitRecordFilter {
public:
    static bool Evaluate(const IKRPropertyContainer& map);
    bool Accepts(const HitRecord& hit) override;
};

// The brush lies flat while it floats and tilts onto the fur while it touches.
class BrushTilt {
public:
    static constexpr float kLowest = -1.2f;
    static constexpr float kRate = 5.0f;

    explicit BrushTilt(const FrameClock* clock) : m_clock(clock) {}
    void Reset() { m_angle = kLowest; }
    // One frame's step towards touching (0) or floating (the lowest angle), applied to the
    // frame's rotation; its translation stays.
    void Apply(bool hit, Matrix44& frame);
    float GetAngle() const { return m_angle; }

private:
    const FrameClock* m_clock;
    float m_angle = kLowest;
};

// The stroke's target surface over the entity view's meshes.
class MeshStrokeSurface final : public IStrokeTargetSurface {
public:
    explicit MeshStrokeSurface(IMeshIntersectionService* meshes);
    ~MeshStrokeSurface() override;
    void SetTarget(const EntityHandle& target) override;
    bool Intersect(const Vector3& origin, const Vector3& direction, StrokeSurfaceHit& out) override;

private:
    IMeshIntersectionService* m_meshes;
    std::unique_ptr<IMeshIntersector> m_intersector;
};

// What a groom tracker works with; none is owned.
struct GroomTrackerServices {
    const FrameClock* clock = nullptr;
    // The player's pointer hits, nearest first.
    const PointerHitScanner* picker = nullptr;
    IStrokeTargetSurface* surface = nullptr;
    ICameraProvider* cameras = nullptr;
    // Where a "SensitivityMap" given by name is found; may be null.
    ResourceDatabase* textures = nullptr;
};

// Follows the cursor over the groomable animal under it, reads its grooming sensitivity at
// the touched point and lays the brush onto the fur.
class GroomStrokeTracker final : public StrokeTracker {
public:
    GroomStrokeTracker(StrokeRecord& record, IPlayerInputDevice* device,
                       const GroomTrackerServices& services);

    void Begin() override;
    void Update() override;
    const BrushTilt& GetTilt() const { return m_tilt; }

private:
    EntityHandle PickTarget() const;
    void BuildFrame(const StrokePick& pick, Matrix44& frame) const;
    RALColor Sensitivity(const StrokePick& pick) const;

    StrokeRecord& m_record;
    IPlayerInputDevice* m_device;
    GroomTrackerServices m_services;
    FirstHitEntitySelector m_selector;
    mutable GroomableTest m_groomable;
    BrushTilt m_tilt;
};

// The factory the brush builders hand to their tool.
StrokeTrackerFactory MakeGroomTrackerFactory(const GroomTrackerServices& services);

// The stroke's sound: starts when the cursor moves, follows its speed, and starts again
// after a sharp turn.
class StrokeSoundHandler final : public InputHandler {
public:
    static constexpr float kActivationSpeed = 10.0f;
    static constexpr float kMaxSpeed = 100.0f;

    // "SoundSpeedProperty", "StartSound" and "EndSound" from the tool's settings.
    StrokeSoundHandler(ISoundSystem* sounds, CursorMotionSource* motion,
                       const IKRPropertyContainer* settings);

    void Activate() override;
    void Deactivate() override;
    void Update() override;
    bool IsPlaying() const { return m_playing; }

private:
    void Play(const StringToken& name);

    ISoundSystem* m_sounds;
    CursorMotionSource* m_motion;
    StringToken m_speedParameter;
    StringToken m_start;
    StringToken m_end;
    Vector3 m_previous;
    float m_turnThreshold;
    bool m_playing = false;
};

// What a brush is made with; none is owned.
struct BrushToolParts {
    IPlayerInputDevice* device = nullptr;
    int32_t player = 0;
    IRumbleService* rumble = nullptr;
    ISoundSystem* sounds = nullptr;
    CursorMotionSource* motion = nullptr;
    const FrameClock* clock = nullptr;
    // The tool's input file: sounds, "CleanAmount", "CleanRadius" and the reactions.
    IKRPropertyContainer* settings = nullptr;
    int32_t touchType = 0;
};

// The brush and the soapy brush: a groom stroke with sound, rumble, touch variables and
// cleaning, in that order.
class BrushToolHandler final : public ToolStrokeHandler {
public:
    BrushToolHandler(const StrokeTrackerFactory& trackerFactory, const BrushToolParts& parts,
                     IKRPropertyContainer* trackerSettings = nullptr);
    const KRPropertyMap* GetPlayerMap() const { return m_player.Get(); }

private:
    KRPropertyMapPointer m_player;
};
