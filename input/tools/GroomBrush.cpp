/*
 * Turns the cursor into a grooming stroke over an animal and sets up what reacts to that stroke.
 * Each frame the tracker picks a target, finds the touched point on its mesh, lays the brush frame
 * there, tilts it, samples the animal's sensitivity texture and writes the result to a stroke
 * record. The brush handler gives one such record to its sound, rumble, touch and cleaning
 * operators. The order within a frame matters, because later steps read the target and frame that
 * earlier ones stored.
 */
#include "input/tools/GroomBrush.h"

#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "input/IPlayerInputDevice.h"
#include "input/tools/DirtCleanOperator.h"
#include "input/tools/StrokeOperators.h"
#include "input/tools/TextureBrush.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/rules/RuleDescription.h"
#include "render/scene/ProceduralTexture.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/SceneObjects.h"
#include "resources/database/ResourceHandle.h"
#include "resources/system/ResourceRequests.h"
#include "world/Entity.h"
#include "world/build/BuildFeedbackServices.h"
#include "world/controllers/EffectControllerServices.h"
#include "world/controllers/OwnerReads.h"

#include <algorithm>
#include <cmath>

namespace {

struct GroomKeys {
    StringToken groomable{"Groomable"};
    StringToken occluder{"GroomOccluder"};
    StringToken variableTable{"VariableTable"};
    StringToken inMoment{"InMagicMoment"};
    StringToken otherInMoment{"OtherAnimalInMagicMoment"};
    StringToken sensitivity{"SensitivityMap"};
    StringToken playerId{"PlayerID"};
};

// Built on first use, so the tokens do not depend on the order in which static objects are
// initialised.
const GroomKeys& GroomKeyTable() {
    static const GroomKeys keys;
    return keys;
}

// BuildFrame's cross products have no length when their two vectors are parallel, as with a camera
// looking straight up or down, so plain division by the length would not do.
Vector3 Unit(Vector3 v) {
    v.NormalizeSafe();
    return v;
}

} // namespace

bool GroomableTest::Evaluate(const IKRPropertyContainer& map) {
    const GroomKeys& keys = GroomKeyTable();
    // Read first because it is the answer on both early exits: not groomable, or no variable
    // table. Once a table is found the flag no longer counts and the magic moment alone decides.
    const bool occluder = owner_reads::Bool(map, keys.occluder, false);
    if (!owner_reads::Bool(map, keys.groomable, false)) {
        return occluder;
    }
    // The animal builder keeps the table as a map; rule descriptions as a table value.
    const IKRPropertyContainer* table = rule_description::ReadVariableTable(map);
    // Holds the fallback map until the return, since table is a bare pointer into it.
    KRIntrusivePointer<IKRPropertyContainer> held;
    if (table == nullptr) {
        held = rule_description::ReadMap(map, keys.variableTable);
        table = held.Get();
    }
    if (table == nullptr) {
        return occluder;
    }
    // During another animal's magic moment only the animal in it may be groomed.
    return owner_reads::Bool(*table, keys.inMoment, false) ||
           !owner_reads::Bool(*table, keys.otherInMoment, false);
}

bool GroomableTest::Accepts(const HitRecord& hit) {
    const Entity* entity = hit.entity.Get();
    return entity != nullptr && Evaluate(*entity);
}

// The clamp keeps the angle between -1.2 and 0. With a delta time of 0.1 the step is 0.5: a
// touching brush goes from -1.2 to -0.7, -0.2 and then 0, and a floating one at -1.2 stays there.
// Without a clock the step is 0 and the angle holds.
void BrushTilt::Apply(bool hit, Matrix44& frame) {
    const float step = (m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f) * kRate;
    m_angle = std::clamp(hit ? m_angle + step : m_angle - step, kLowest, 0.0f);
    frame.RotateYawPitchRoll(m_angle, 0.0f, 0.0f);
}

MeshStrokeSurface::MeshStrokeSurface(IMeshIntersectionService* meshes) : m_meshes(meshes) {}

MeshStrokeSurface::~MeshStrokeSurface() = default;

// The old intersector goes first, so an empty handle or a vanished entity leaves none and
// Intersect then answers false.
void MeshStrokeSurface::SetTarget(const EntityHandle& target) {
    m_intersector.reset();
    if (m_meshes != nullptr && target.Get() != nullptr) {
        m_intersector = m_meshes->Create(target);
    }
}

bool MeshStrokeSurface::Intersect(const Vector3& origin, const Vector3& direction,
                                  StrokeSurfaceHit& out) {
    return m_intersector != nullptr &&
           m_intersector->Intersect(origin, direction, out.texCoord[0], out.texCoord[1], out.point,
                                    out.normal);
}

GroomStrokeTracker::GroomStrokeTracker(StrokeRecord& record, IPlayerInputDevice* device,
                                       const GroomTrackerServices& services)
    : m_record(record), m_device(device), m_services(services), m_selector(services.picker),
      m_tilt(services.clock) {}

void GroomStrokeTracker::Begin() {
    if (m_services.surface != nullptr) {
        m_services.surface->SetTarget(EntityHandle());
    }
    m_tilt.Reset();
}

EntityHandle GroomStrokeTracker::PickTarget() const {
    // Occluders stop the picker too; only a groomable candidate is groomed.
    const HitRecord* hit = m_selector.Select({&m_groomable});
    const Entity* candidate = hit != nullptr ? hit->entity.Get() : nullptr;
    // An occluder in front gives an empty handle here, so an animal behind it is not groomed
    // through it.
    if (candidate == nullptr || !owner_reads::Bool(*candidate, GroomKeyTable().groomable, false)) {
        return EntityHandle();
    }
    return hit->entity;
}

// Rows 0 to 2 are the brush's axes, with the surface normal as row 1, and row 3 is the touched
// point. For a normal of (0,1,0) and a camera direction of (0,0,1), right is (-1,0,0), a is
// (0,0,-1) and b is (-1,0,0). The heading thus follows the camera while the brush stays flat on
// the surface.
void GroomStrokeTracker::BuildFrame(const StrokePick& pick, Matrix44& frame) const {
    // Without a camera the frame stays the identity, and only the tilt is applied to it
    // afterwards.
    frame.SetIdentity();
    RenderCamera* camera =
        m_services.cameras != nullptr ? m_services.cameras->GetCurrentCamera() : nullptr;
    if (camera != nullptr) {
        const Vector3& n = pick.normal;
        const Vector3 right = Unit(Vector3::Cross(camera->GetDirection(), Vector3(0, 1, 0)));
        const Vector3 a = Unit(Vector3::Cross(n, -right));
        const Vector3 b = Unit(Vector3::Cross(n, a));
        const Vector3 rows[3] = {b, n, a};
        for (int row = 0; row < 3; ++row) {
            frame.At(row, 0) = rows[row].x;
            frame.At(row, 1) = rows[row].y;
            frame.At(row, 2) = rows[row].z;
        }
        frame.At(3, 0) = pick.point.x;
        frame.At(3, 1) = pick.point.y;
        frame.At(3, 2) = pick.point.z;
    }
}

// Every failure, from a missing target to a sample that cannot be read, answers four zeros.
RALColor GroomStrokeTracker::Sensitivity(const StrokePick& pick) const {
    RALColor color{0.0f, 0.0f, 0.0f, 0.0f};
    const Entity* target = m_record.GetTarget();
    if (target == nullptr) {
        return color;
    }
    KRIntrusivePointer<ProceduralTexture> map;
    const KRPropertyValueRef* holder = target->Get(GroomKeyTable().sensitivity);
    // A texture object held by the animal takes precedence; the name lookup is tried only when the
    // value is absent or of another kind.
    if (const auto* texture = dynamic_cast<const TexturePropertyValue*>(
            holder != nullptr ? holder->GetValue() : nullptr)) {
        map = KRIntrusivePointer<ProceduralTexture>(
            dynamic_cast<ProceduralTexture*>(texture->Get<KRURefCounted>()));
    } else if (m_services.textures != nullptr) {
        const UnicodeStringToken name = owner_reads::WideName(*target, GroomKeyTable().sensitivity);
        if (!name.IsEmpty()) {
            ResourceHandle handle;
            RequestResourceRef(*m_services.textures, handle, name, true, kTextureResourceType);
            // Stored in the outer pointer because the handle ends with this block while the
            // texture is still read below.
            map = KRIntrusivePointer<ProceduralTexture>(
                dynamic_cast<ProceduralTexture*>(handle.AsResource()));
        }
    }
    if (map == nullptr || map->GetTexture() == nullptr) {
        return color;
    }
    int32_t pitch = 0;
    auto* base = static_cast<uint8_t*>(map->Lock(0, &pitch));
    if (base == nullptr) {
        return color;
    }
    const RALTextureDesc& desc = map->GetDesc();
    TextureBrush brush(map->GetTexture(), base, pitch, desc.format, desc.width, desc.height);
    // Sampled into a separate variable, so a failed Sample leaves the zeros in color. Past this
    // point each path must reach Unlock.
    RALColor sampled;
    if (brush.Sample(pick.texCoord[0], pick.texCoord[1], sampled)) {
        color = sampled;
    }
    map->Unlock();
    return color;
}

void GroomStrokeTracker::Update() {
    const EntityHandle target = PickTarget();
    // Both the id and the resolved entity are compared, so a target whose entity has gone or been
    // replaced under the same id counts as changed.
    if (target.GetId() != m_record.target.GetId() || target.Get() != m_record.target.Get()) {
        if (m_services.surface != nullptr) {
            // Must come before PickStroke, which is given this surface; otherwise the frame that
            // changes target would still use the old mesh.
            m_services.surface->SetTarget(target);
        }
        m_record.target = target;
    }
    int32_t x = 0;
    int32_t y = 0;
    if (m_device != nullptr) {
        m_device->GetCursorPosition(x, y);
    }
    StrokePick pick;
    PickStroke(m_services.cameras, x, y, m_record.held, m_services.surface, pick);
    BuildFrame(pick, m_record.frame);
    // Follows BuildFrame, which resets the matrix and would wipe out the tilt.
    m_tilt.Apply(pick.hit, m_record.frame);
    // Reads the target from the record, so it relies on the assignment above.
    const RALColor color = Sensitivity(pick);
    m_record.Fill(pick.point, pick.normal, pick.hit, pick.texCoord, color, m_services.clock);
}

// The lambda copies the struct but not what its pointers refer to; those services must outlive the
// factory and each tracker it makes.
StrokeTrackerFactory MakeGroomTrackerFactory(const GroomTrackerServices& services) {
    return [services](StrokeRecord& record, IPlayerInputDevice* device,
                      IKRPropertyContainer*) -> std::unique_ptr<StrokeTracker> {
        return std::make_unique<GroomStrokeTracker>(record, device, services);
    };
}

// The threshold is the cosine of 45 degrees, about 0.707, and assumes directions of unit length. A
// 30 degree turn gives 0.866 and the sound goes on; a 90 degree turn gives 0 and ends it.
StrokeSoundHandler::StrokeSoundHandler(ISoundSystem* sounds, CursorMotionSource* motion,
                                       const IKRPropertyContainer* settings)
    : m_sounds(sounds), m_motion(motion),
      m_speedParameter(ReadToolName(settings, "SoundSpeedProperty")),
      m_start(ReadToolName(settings, "StartSound")), m_end(ReadToolName(settings, "EndSound")),
      m_turnThreshold(1.0f / std::sqrt(2.0f)) {}

void StrokeSoundHandler::Play(const StringToken& name) {
    if (m_sounds != nullptr) {
        m_sounds->PostGlobalEvent(name);
    }
}

void StrokeSoundHandler::Activate() {
    if (m_sounds != nullptr) {
        m_sounds->SetGlobalGameParameter(m_speedParameter, kActivationSpeed);
    }
}

// Update calls this on each resting frame, so the flag keeps the end sound to one per start.
void StrokeSoundHandler::Deactivate() {
    if (m_playing) {
        Play(m_end);
        m_playing = false;
    }
}

void StrokeSoundHandler::Update() {
    const CursorMotion motion = m_motion != nullptr ? m_motion->Query() : CursorMotion();
    // Written as a negation so that a speed that is not a number also counts as rest.
    if (!(motion.speed >= kStrokeRestSpeed)) {
        Deactivate();
        return;
    }
    if (m_sounds != nullptr) {
        m_sounds->SetGlobalGameParameter(m_speedParameter, std::min(motion.speed, kMaxSpeed));
    }
    if (!m_playing) {
        Play(m_start);
        m_playing = true;
    } else if (Vector3::Dot(m_previous, motion.direction) < m_turnThreshold) {
        // A sharp turn ends the stroke; the next frame starts a new one.
        Play(m_end);
        m_playing = false;
    }
    // Stored on a turning frame too, so the restarted sound measures turns from the new heading.
    // The first playing frame sets it before it is ever compared.
    m_previous = motion.direction;
}

BrushToolHandler::BrushToolHandler(const StrokeTrackerFactory& trackerFactory,
                                   const BrushToolParts& parts,
                                   IKRPropertyContainer* trackerSettings)
    : ToolStrokeHandler(trackerFactory, parts.device, parts.touchType, parts.motion,
                        trackerSettings),
      m_player(new KRPropertyMap()) {
    if (m_player != nullptr) {
        KRPropertyMap::SetInt(*m_player, GroomKeyTable().playerId, parts.player);
    }
    StrokeRecord* record = &GetRecord();
    // The sound handler is an InputHandler, so an adapter is needed to place it among the stroke
    // operators.
    AddOperator(std::make_unique<StrokeHandlerAdapter>(
        record, KRIntrusivePointer<InputHandler>(
                    new StrokeSoundHandler(parts.sounds, parts.motion, parts.settings))));
    AddOperator(std::make_unique<ContinuousRumbleOperator>(parts.rumble, parts.motion, record,
                                                           parts.player));
    AddOperator(std::make_unique<TouchVariablesOperator>(record, parts.player));
    AddOperator(std::make_unique<DirtCleanOperator>(
        record, parts.clock, MakeCleanAmountSource(parts.touchType, record), parts.settings));
}
