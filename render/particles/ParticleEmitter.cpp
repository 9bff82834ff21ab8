/*
 * Decides how many particles appear in each step, takes slots for them in a layer and writes their
 * starting values into the bound attributes. Bind comes first, because Emit writes through the
 * attribute pointers it stores. Cones derive their count from a rate and spawn on a ring; the
 * animated cone drives that rate from a curve, and the wake emitter builds on it to keep spawns on
 * the water. Proxy and manual emitters instead hold requests made by outside calls until the next
 * Emit. The clone registry and water surface are static and not owned.
 */
#include "render/particles/ParticleEmitter.h"

#include "core/math/Angles.h"
#include "core/math/FastMath.h"
#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleRandom.h"
#include "render/ral/IRALDevice.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kWakeLift = 0.0055f;
// A count beyond this from one step is a broken rate, not an effect.
constexpr float kMaxSpawnCount = 65535.0f;

const ParticleElementRegistry* s_cloneRegistry = nullptr;
WaterSurface* s_water = nullptr;

FlatWaterSurface& DefaultWater() {
    static FlatWaterSurface surface;
    return surface;
}

Vector3 TransformPoint(const Matrix44& m, const float* p) {
    Vector3 out;
    TransformPointComponents(m, p[0], p[1], p[2], out.x, out.y, out.z);
    return out;
}

Vector3 TransformAxis(const Matrix44& m, const float* v) {
    Vector3 out;
    TransformVectorByMatrix3x3(m, v[0], v[1], v[2], out.x, out.y, out.z);
    return out;
}

void StoreVector(ParticleAttribute* attribute, uint32_t index, const Vector3& v) {
    float* out = attribute->Floats(index);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

float Color255(int value) {
    return static_cast<float>(value) / 255.0f;
}

} // namespace

// Derived parts are already gone here, so a link may use the pointer it gets to identify the
// emitter but not to reach a subclass's parameters.
ParticleEmitter::~ParticleEmitter() {
    // A link may unregister itself while being told, so walk a copy.
    const std::vector<ProxyLink*> links = std::move(m_proxyLinks);
    // A moved-from vector has no promised contents, so it is emptied; a link that unregisters
    // itself during the loop then finds nothing to erase.
    m_proxyLinks.clear();
    for (ProxyLink* link : links) {
        link->OnProxyDestroyed(this);
    }
}

bool ParticleEmitter::Bind(ParticleDataBlock* buffer) {
    m_buffer = buffer;
    return true;
}

bool ParticleEmitter::InitParticle(uint32_t /*index*/) {
    return true;
}

void ParticleEmitter::Link(IParticleSystemInstance* /*instance*/) {}

void ParticleEmitter::Reset() {}

ParticleEmitter* ParticleEmitter::Trigger(const Matrix44* /*transform*/) {
    return nullptr;
}

void ParticleEmitter::DebugDraw(const Matrix44& /*matrix*/, IRALDevice* /*device*/,
                                IParticleShapeDrawer& /*drawer*/) {}

bool ParticleEmitter::IsContinuous() const {
    return false;
}

void ParticleEmitter::RemoveProxyLink(ProxyLink* link) {
    const auto found = std::find(m_proxyLinks.begin(), m_proxyLinks.end(), link);
    if (found != m_proxyLinks.end()) {
        m_proxyLinks.erase(found);
    }
}

void ParticleEmitter::SetCloneRegistry(const ParticleElementRegistry* registry) {
    s_cloneRegistry = registry;
}

const ParticleElementRegistry* ParticleEmitter::CloneRegistry() {
    return s_cloneRegistry;
}

// Cone ---------------------------------------------------------------------------------------

ConeEmitter::ConeEmitter() {
    SetTransform(transform);
}

bool ConeEmitter::DeclareParams(ParticleParamDeclList& decls) {
    // The base call empties the list first. The labels are also matched as text by
    // ParticleEffectControl, and the values point into this emitter, so the list must not be used
    // after the emitter is gone.
    ParticleEmitter::DeclareParams(decls);
    constexpr ParticleParamType kFloat = ParticleParamType::kFloat;
    decls.Add("initpos", 0, kFloat, 2, 3, initpos);
    decls.Add("minspeed", 4, kFloat, 1, 1, &minspeed);
    decls.Add("maxspeed", 5, kFloat, 1, 1, &maxspeed);
    decls.Add("ratetospawn", 8, kFloat, 1, 1, &ratetospawn);
    decls.Add("probability", 9, kFloat, 1, 1, &probability);
    decls.Add("areaout", 6, kFloat, 2048, 3, areaout);
    decls.Add("areaup", 7, kFloat, 2048, 3, areaup);
    decls.Add("transform", 10, kFloat, 128, 16, transform.m);
    decls.Add("min radius", 11, kFloat, 1, 1, &minRadius);
    decls.Add("max radius", 12, kFloat, 1, 1, &maxRadius);
    decls.Add("velocity base", 13, kFloat, 2, 3, velocityBase);
    return true;
}

bool ConeEmitter::Bind(ParticleDataBlock* buffer) {
    ParticleEmitter::Bind(buffer);
    m_position = buffer->RequestVector("position");
    m_velocity = buffer->RequestVector("velocity");
    return m_position != nullptr && m_velocity != nullptr;
}

void ConeEmitter::Link(IParticleSystemInstance* /*instance*/) {
    // Loading and cloning write the parameters directly and leave the cached world values stale,
    // so they are worked out again here.
    const Matrix44 own = transform;
    SetTransform(own);
}

void ConeEmitter::Reset() {
    m_spawnRemainder = 0.0f;
}

// The world values are a cache of the parameters under this matrix: after a direct change to
// initpos, velocityBase, areaout or areaup, call this again. Points move with the matrix; the area
// axes only go through its 3x3 part.
void ConeEmitter::SetTransform(const Matrix44& matrix) {
    transform = matrix;
    m_worldInitpos = TransformPoint(transform, initpos);
    m_worldVelocityBase = TransformPoint(transform, velocityBase);
    m_worldAreaout = TransformAxis(transform, areaout);
    m_worldAreaup = TransformAxis(transform, areaup);
}

// Rounds up early and owes the difference: the remainder is zero or negative, and later steps pay
// it back. At 0.5 particles a step the first step gives 1 and leaves -0.5, the second gives 0 and
// leaves 0. At 2.25 the steps give 3, 2, 2, 2, which is 9 in four steps.
uint32_t ConeEmitter::SpawnCount(float dt) {
    const float a = ratetospawn * dt;
    if (!std::isfinite(a)) {
        // No count can come of it; the remainder waits for a sound step.
        return 0;
    }
    const float clamped = std::clamp(a, 0.0f, kMaxSpawnCount);
    float n = std::trunc(clamped);
    float r = (a - std::trunc(a)) + m_spawnRemainder;
    if (r > 0.0f) {
        const float m = std::trunc(r + 1.0f);
        r -= m;
        n += m;
    }
    m_spawnRemainder = r;
    n = std::clamp(n, 0.0f, kMaxSpawnCount);
    if (probability >= 1.0f) {
        return static_cast<uint32_t>(n);
    }
    const float x = RandomUnitFloat();
    if (x <= probability) {
        return 0;
    }
    const float scaled = (x - probability) / (1.0f - probability) * n + 0.5f;
    // Written as a negated test so that NaN also returns 0; converting NaN to an integer is
    // undefined.
    if (!(scaled >= 0.0f)) {
        return 0;
    }
    return static_cast<uint32_t>(std::min(std::trunc(scaled), kMaxSpawnCount));
}

void ConeEmitter::PrepareSpawnPositions(uint32_t count) {
    m_spawnPositions.resize(count);
    for (Vector3& position : m_spawnPositions) {
        const float r1 = RandomUnitFloat();
        const float r2 = RandomUnitFloat();
        // The radius is drawn evenly, not the area, so spawns lie denser toward the inner edge.
        // With radii 1 and 3, draws of 0.5 and 0.75 give radius 2 and a quarter turn, a point 2
        // areaup lengths from the centre.
        const float radius = minRadius + r1 * (maxRadius - minRadius);
        const float theta = (2.0f * r2 - 1.0f) * kPi;
        position = m_worldInitpos + m_worldAreaout * (radius * std::cos(theta)) +
                   m_worldAreaup * (radius * std::sin(theta));
    }
}

uint32_t ConeEmitter::EmitOne(IParticleLayer& layer, const Vector3& p, float dt, bool fastNormalise,
                              Vector3& direction) {
    const uint32_t k = layer.AllocateParticle();
    if (k == IParticleLayer::kNoParticle) {
        return k;
    }
    // One draw sets both the speed and the part of the step already travelled. With speeds 2 to 6,
    // a draw of 0.5 and dt 0.1, the particle moves at 4 and starts 0.2 along its path, so one
    // step's spawns are spread out instead of all lying on the ring.
    const float e = RandomUnitFloat();
    const float speed = minspeed + (maxspeed - minspeed) * e;
    direction = p - m_worldVelocityBase;
    const float lengthSquared = direction.LengthSquared();
    if (lengthSquared > 0.0f) {
        // The quick root leaves the length only near 1; the wake emitter, which measures an angle
        // from the direction, asks for the exact one.
        if (fastNormalise) {
            direction = direction * BitTrickReciprocalSqrt(lengthSquared);
        } else {
            direction.Normalize();
        }
    } else {
        // A spawn point on the velocity base has no direction: the particle stands still.
        direction = Vector3();
    }
    const Vector3 velocity = direction * speed;
    StoreVector(m_velocity, k, velocity);
    StoreVector(m_position, k, p + velocity * (e * dt));
    return k;
}

bool ConeEmitter::Emit(float dt, IParticleLayer& layer) {
    if (!(probability > 0.0f)) {
        return true;
    }
    // A full layer takes no more, so no more are prepared.
    const uint32_t count = std::min(SpawnCount(dt), layer.GetFreeRoom());
    // Particles that found no room are dropped, not owed, since SpawnCount has already settled its
    // remainder.
    PrepareSpawnPositions(count);
    Vector3 direction;
    for (uint32_t i = 0; i < count; ++i) {
        if (EmitOne(layer, m_spawnPositions[i], dt, true, direction) ==
            IParticleLayer::kNoParticle) {
            break;
        }
    }
    return true;
}

void ConeEmitter::DebugDraw(const Matrix44& matrix, IRALDevice* device,
                            IParticleShapeDrawer& drawer) {
    // Drawn from the untransformed parameters and the matrix passed in, so the cached world values
    // play no part.
    const Vector3 centre = TransformPoint(matrix, initpos);
    const Vector3 base = TransformPoint(matrix, velocityBase);
    const Vector3 out = TransformAxis(matrix, areaout);
    const Vector3 up = TransformAxis(matrix, areaup);
    const float coneColor[4] = {Color255(24), Color255(96), Color255(177), 1.0f};
    const float rimColor[4] = {Color255(85), Color255(159), Color255(243), 1.0f};
    const float innerColor[4] = {Color255(182), Color255(18), Color255(80), 1.0f};

    drawer.Begin();
    if (device != nullptr) {
        device->SetZEnable(false);
    }
    const Vector3 outer1 = out * maxRadius;
    const Vector3 outer2 = up * maxRadius;
    drawer.Cone(base, centre, outer1, outer2, coneColor);
    drawer.Ring(centre, outer1, outer2, rimColor, false, 12);
    drawer.Line(centre, centre + outer1, rimColor);
    drawer.Line(centre, centre + outer2, rimColor);
    if (minRadius > 0.0f) {
        drawer.Cone(base, centre, out * minRadius, up * minRadius, innerColor);
    }
    if (device != nullptr) {
        device->SetZEnable(true);
    }
    drawer.End();
}

// Animated Cone --------------------------------------------------------------------------------

bool AnimatedConeEmitter::Emit(float dt, IParticleLayer& layer) {
    // Without keys the rate stays as it was last written.
    if (!m_birthrate.GetKeys().empty()) {
        m_birthrate.Advance(dt);
        ratetospawn = m_birthrate.GetValue();
    }
    ConeEmitter::Emit(dt, layer);
    return !m_birthrate.IsFinished();
}

void AnimatedConeEmitter::Reset() {
    ratetospawn = 0.0f;
    m_birthrate.Restart();
    m_spawnRemainder = 0.0f;
}

// Leaves this emitter alone and returns a copy that the caller owns, or null without a registry, a
// factory or the right class. The copy has settings but no attribute pointers, so it must be bound
// before it emits.
ParticleEmitter* AnimatedConeEmitter::Trigger(const Matrix44* matrix) {
    const ParticleElementRegistry* registry = CloneRegistry();
    if (registry == nullptr) {
        return nullptr;
    }
    ParticleElement* clone = registry->Clone(*this);
    if (clone == nullptr) {
        return nullptr;
    }
    if (!clone->IsA(AnimatedConeEmitter::kTypeId)) {
        delete clone;
        return nullptr;
    }
    auto* copy = static_cast<AnimatedConeEmitter*>(clone);
    // Without a matrix the copy keeps world values made from the constructor's defaults until Link
    // works them out.
    if (matrix != nullptr) {
        copy->SetTransform(*matrix);
    }
    copy->m_birthrate.Restart();
    return copy;
}

void AnimatedConeEmitter::CollectCurves(KeyedCurveList& curves) {
    ConeEmitter::CollectCurves(curves);
    curves.push_back(&m_birthrate);
}

// WaterWake ----------------------------------------------------------------------------------

bool WaterWakeEmitter::DeclareParams(ParticleParamDeclList& decls) {
    AnimatedConeEmitter::DeclareParams(decls);
    decls.Add("emit aligned", 14, ParticleParamType::kBool, 1, 1, &emitAligned);
    return true;
}

bool WaterWakeEmitter::Bind(ParticleDataBlock* buffer) {
    if (!ConeEmitter::Bind(buffer)) {
        return false;
    }
    m_angle = buffer->RequestFloat("angle");
    return m_angle != nullptr;
}

void WaterWakeEmitter::PrepareSpawnPositions(uint32_t count) {
    ConeEmitter::PrepareSpawnPositions(count);
    for (Vector3& position : m_spawnPositions) {
        m_water->ProjectToSurface(position, position);
        // The velocity base is projected but not lifted, so on flat water this also tilts the
        // direction slightly upward.
        position.y += kWakeLift;
    }
}

bool WaterWakeEmitter::Emit(float dt, IParticleLayer& layer) {
    if (!m_water->IsOnSurface(m_worldInitpos)) {
        // Off the water the curve does not advance: a looped one waits for the surface, while a
        // one-shot emitter returns false.
        return m_birthrate.IsLooped() && !m_birthrate.IsFinished();
    }
    // The projected points stand only for this step. They are put back below, so the next surface
    // test sees the true position; an early return added in between would lose it.
    const Vector3 keptInitpos = m_worldInitpos;
    const Vector3 keptBase = m_worldVelocityBase;
    m_water->ProjectToSurface(m_worldInitpos, m_worldInitpos);
    m_water->ProjectToSurface(m_worldVelocityBase, m_worldVelocityBase);
    if (!m_birthrate.GetKeys().empty()) {
        m_birthrate.Advance(dt);
        ratetospawn = m_birthrate.GetValue();
    }
    if (probability > 0.0f) {
        const uint32_t count = std::min(SpawnCount(dt), layer.GetFreeRoom());
        PrepareSpawnPositions(count);
        Vector3 direction;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t k = EmitOne(layer, m_spawnPositions[i], dt, false, direction);
            if (k == IParticleLayer::kNoParticle) {
                break;
            }
            float angle = 0.0f;
            if (emitAligned) {
                Vector3 axis;
                RotationBetweenVectors(Vector3(0.0f, 0.0f, 1.0f), direction, axis, angle);
                // The angle is kept as a turn about the upward axis: a quarter turn about a
                // downward axis is the same as minus a quarter turn about the upward one.
                if (axis.y < 0.0f) {
                    angle = -angle;
                }
            }
            m_angle->Float(k) = angle;
        }
    }
    m_worldInitpos = keptInitpos;
    m_worldVelocityBase = keptBase;
    return !m_birthrate.IsFinished();
}

void WaterWakeEmitter::SetWater(WaterSurface* water) {
    // Not owned, and null goes back to the flat default. The factory reads this when it makes a
    // wake emitter, so set it before the emitters that need it are created.
    s_water = water;
}

WaterSurface* WaterWakeEmitter::CurrentWater() {
    return s_water != nullptr ? s_water : &DefaultWater();
}

// Proxy --------------------------------------------------------------------------------------

bool ProxyEmitter::Bind(ParticleDataBlock* buffer) {
    ParticleEmitter::Bind(buffer);
    m_position = buffer->RequestVector("position");
    m_velocity = buffer->RequestVector("velocity");
    return m_position != nullptr && m_velocity != nullptr;
}

bool ProxyEmitter::Queue(const Vector3& position, const Vector3& velocity) {
    // No layer takes more in one frame than it can hold.
    if (m_positions.size() >= kMaxLayerParticles) {
        return false;
    }
    m_positions.push_back(position);
    m_velocities.push_back(velocity);
    return true;
}

bool ProxyEmitter::Emit(float /*dt*/, IParticleLayer& layer) {
    for (size_t i = 0; i < m_positions.size(); ++i) {
        const uint32_t k = layer.AllocateParticle();
        if (k == IParticleLayer::kNoParticle) {
            break;
        }
        StoreVector(m_position, k, m_positions[i]);
        StoreVector(m_velocity, k, m_velocities[i]);
    }
    // Requests that found no slot are dropped with the rest, so the queue starts each step empty.
    m_positions.clear();
    m_velocities.clear();
    return ProxyLinkCount() > 0;
}

// Manual -------------------------------------------------------------------------------------

bool ManualEmitter::DeclareParams(ParticleParamDeclList& decls) {
    ParticleEmitter::DeclareParams(decls);
    decls.Add("number tiles U", 0, ParticleParamType::kInt32, 1, 1, &numberTilesU);
    decls.Add("number tiles V", 1, ParticleParamType::kInt32, 1, 1, &numberTilesV);
    return true;
}

bool ManualEmitter::Bind(ParticleDataBlock* buffer) {
    ParticleEmitter::Bind(buffer);
    m_position = buffer->RequestVector("position");
    m_velocity = buffer->RequestVector("velocity");
    m_tileU = buffer->RequestByte("tileu");
    m_tileV = buffer->RequestByte("tilev");
    return m_position != nullptr && m_velocity != nullptr && m_tileU != nullptr &&
           m_tileV != nullptr;
}

bool ManualEmitter::Emit(float /*dt*/, IParticleLayer& layer) {
    for (uint32_t i = 0; i < m_pending; ++i) {
        const uint32_t k = layer.AllocateParticle();
        if (k == IParticleLayer::kNoParticle) {
            break;
        }
        // Each pending particle takes the last triggered position: triggers at A and then B before
        // one Emit put both at B.
        StoreVector(m_position, k, m_emitPosition);
        StoreVector(m_velocity, k, Vector3());
        m_tileU->Byte(k) = tileU;
        m_tileV->Byte(k) = tileV;
    }
    m_pending = 0;
    return true;
}

ParticleEmitter* ManualEmitter::Trigger(const Matrix44* matrix) {
    // Only counts the request; the particle appears at the next Emit. Null is returned because no
    // new emitter is made.
    ++m_pending;
    if (matrix != nullptr) {
        SetTransform(*matrix);
    }
    return nullptr;
}

void ManualEmitter::SetTransform(const Matrix44& matrix) {
    m_emitPosition = Vector3(matrix.m[12], matrix.m[13], matrix.m[14]);
}

// Registry -----------------------------------------------------------------------------------

namespace {

ParticleElement* CreateWaterWake(void* /*context*/, void* /*factoryData*/) {
    // Passes in the water, which the template creator has no way to do; CurrentWater never returns
    // null.
    return new WaterWakeEmitter(WaterWakeEmitter::CurrentWater());
}

} // namespace

void RegisterParticleEmitters(ParticleElementRegistry& registry) {
    // Has no create function, so the class is known by name and id but asking for one gives null.
    registry.Register("Base", 0, nullptr);
    registry.Register("Cone", ConeEmitter::kTypeId, &CreateParticleElement<ConeEmitter>);
    registry.Register("Proxy", ProxyEmitter::kTypeId, &CreateParticleElement<ProxyEmitter>);
    registry.Register("Animated Cone", AnimatedConeEmitter::kTypeId,
                      &CreateParticleElement<AnimatedConeEmitter>);
    registry.Register("Manual", ManualEmitter::kTypeId, &CreateParticleElement<ManualEmitter>);
    registry.Register("WaterWake", WaterWakeEmitter::kTypeId, &CreateWaterWake);
}
