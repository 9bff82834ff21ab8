/*
 * After each physics step, measures how far objects sit in a box of water, pushes the moving
 * bodies and writes figures onto the others. AddToWorld fixes the gravity and up axis and starts
 * the listening. OnPostStep then updates which probes are inside, splits the phantom's overlaps by
 * kind, and measures phantoms and probes last. ApplyRigidRule deals in forces and
 * ApplyPropertyRule in figures, both built on SubmergedFraction. Either may send a message whose
 * listener takes the volume out of the world, so the loops check their state again after a send.
 */
#include "physics/water/WaterVolume.h"

#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsBodies.h"
#include "physics/scene/PhysicsUtilities.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"

#include <algorithm>
#include <cmath>

using amv::physics::Body;
using amv::physics::MotionType;
using amv::physics::Vec3;

namespace {

// Both limits are compared with squared lengths, which spares a root. The force limit also keeps a
// body from being activated for a push of practically nothing.
constexpr float kMinSpeedSquared = 1.4210855e-14f;
constexpr float kMinForceSquared = 1.1920929e-7f;

float Axis(const Vec3& v, int32_t axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// The diagonal of a dynamic body's inertia: its own when set, else a solid box over the
// shape's own extents (a solid sphere for spheres).
Vec3 InertiaDiagonal(const Body& body) {
    const float mass = body.GetMass();
    if (body.GetInertia() > 0.0f) {
        const float inertia = body.GetInertia();
        return {inertia, inertia, inertia};
    }
    const amv::physics::Shape& shape = body.GetShape();
    if (shape.GetKind() == amv::physics::ShapeKind::Sphere) {
        const float inertia = 0.4f * mass * shape.GetRadius() * shape.GetRadius();
        return {inertia, inertia, inertia};
    }
    Vec3 lower;
    Vec3 upper;
    // The identity transform keeps the box in the shape's own axes, so the body's rotation does
    // not swell it. For mass 12 and size (1, 2, 3), k is 1 and the diagonal is (13, 10, 5).
    ShapeWorldBox(shape, amv::physics::Transform{}, lower, upper);
    const Vec3 size = upper - lower;
    const float k = mass / 12.0f;
    return {k * (size.y * size.y + size.z * size.z), k * (size.x * size.x + size.z * size.z),
            k * (size.x * size.x + size.y * size.y)};
}

// An angular impulse as a couple of two opposite impulses about the centre of mass: the kit
// has no torque of its own, and the couple moves the body nowhere.
void ApplyAngularImpulse(Body& body, const Vec3& impulse) {
    const float length = impulse.Length();
    // Written as a negated test so that NaN is turned away along with zero; the division below
    // needs a positive length.
    if (!(length > 0.0f)) {
        return;
    }
    const Vec3 axis = impulse * (1.0f / length);
    // The helper must not be parallel to the axis, or the cross product would vanish and the arm
    // could not be normalised. X serves unless the axis lies close to it, then Y does.
    const Vec3 helper = std::fabs(axis.x) < 0.9f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
    Vec3 arm = axis.Cross(helper);
    arm = arm * (1.0f / arm.Length());
    // arm x (impulse x arm) = impulse for a unit arm at right angles to the impulse.
    const Vec3 push = impulse.Cross(arm);
    // For an impulse of (0, 0, 5) the arm is (0, 1, 0) and the push (-5, 0, 0). The push at centre
    // + arm gives the whole turn; its opposite at the centre adds no turn and cancels the linear
    // part.
    const Vec3 centre = body.GetCentreOfMassWorld();
    body.ApplyImpulseAt(push, centre + arm);
    body.ApplyImpulseAt(push * -1.0f, centre);
}

} // namespace

// A body measured as a probe: fixed bodies and phantoms that ask for water figures.
class WaterVolume::BodyProbe final : public IWaterProbe {
public:
    explicit BodyProbe(Body& body) : m_body(body) {}
    void GetWorldBox(Vec3& lower, Vec3& upper) const override {
        BodyWorldBox(m_body, lower, upper);
    }
    bool HasProperty(int32_t key) const override { return m_body.HasProperty(key); }
    int32_t GetPropertyInt(int32_t key) const override { return m_body.GetPropertyInt(key); }
    float GetPropertyFloat(int32_t key) const override { return m_body.GetPropertyFloat(key); }
    void SetPropertyInt(int32_t key, int32_t value) override { m_body.SetPropertyInt(key, value); }
    void SetPropertyFloat(int32_t key, float value) override {
        m_body.SetPropertyFloat(key, value);
    }

private:
    Body& m_body;
};

WaterVolume::WaterVolume(float surfaceFraction, float density, const Vec3& lower, const Vec3& upper,
                         amv::physics::World* world, uint32_t filterInfo,
                         KRMessageManager* messageTarget)
    : m_surfaceFraction(surfaceFraction), m_density(density), m_lower(lower), m_upper(upper),
      m_world(world), m_messageTarget(messageTarget), m_filterInfo(filterInfo),
      m_enteredMessage(std::make_unique<GuidMessage>(MsgType::EntityCollidesWithWaterVolume, 0)) {
    const Vec3 half = (upper - lower) * 0.5f;
    // A box flat on some axis gets no phantom, and AddToWorld then answers false.
    if (half.x > 0.0f && half.y > 0.0f && half.z > 0.0f) {
        amv::physics::PhysRef<amv::physics::Shape> box = amv::physics::Shape::MakeBox(half);
        if (box) {
            m_phantom = new amv::physics::Phantom(
                box, amv::physics::TranslationOf((lower + upper) * 0.5f), filterInfo);
        }
    }
}

WaterVolume::~WaterVolume() {
    RemoveFromWorld();
}

bool WaterVolume::AddToWorld() {
    if (m_inWorld) {
        return true;
    }
    if (m_world == nullptr || !m_phantom) {
        return false;
    }
    // Gravity is read here only; a change in the world's gravity reaches the volume when it is
    // next added after a removal.
    m_gravity = m_world->GetGravity();
    const float gx = std::fabs(m_gravity.x);
    const float gy = std::fabs(m_gravity.y);
    const float gz = std::fabs(m_gravity.z);
    // Picks the axis with the strongest pull, whatever its sign: gravity (0, -10, 0) gives 1. Y
    // wins a tie with Z, X wins a tie for the largest value, and zero gravity gives 0.
    if (gy > gx && gy >= gz) {
        m_upAxis = 1;
    } else if (gz > std::max(gx, gy)) {
        m_upAxis = 2;
    } else {
        m_upAxis = 0;
    }
    m_world->AddStepListener(this);
    m_inWorld = true;
    return true;
}

void WaterVolume::RemoveFromWorld() {
    if (!m_inWorld) {
        return;
    }
    m_world->RemoveStepListener(this);
    // Cleared before anything is told, because OnPostStep and MeasurePhantoms read it to learn
    // that a listener removed the volume while they were running.
    m_inWorld = false;
    for (const amv::physics::PhysRef<Body>& body : m_phantomsInside) {
        BodyProbe probe(*body);
        Leave(probe);
    }
    m_phantomsInside.clear();
    for (ProbeEntry& entry : m_probes) {
        if (entry.inside) {
            entry.inside = false;
            Leave(*entry.probe);
        }
    }
}

void WaterVolume::AddProbe(IWaterProbe* probe) {
    if (probe == nullptr ||
        std::any_of(m_probes.begin(), m_probes.end(),
                    [probe](const ProbeEntry& entry) { return entry.probe == probe; })) {
        return;
    }
    // A new probe starts as outside even if it already stands in the water; the next step finds
    // the overlap and enters it.
    m_probes.push_back({probe, false});
}

void WaterVolume::RemoveProbe(IWaterProbe* probe) {
    auto found = std::find_if(m_probes.begin(), m_probes.end(),
                              [probe](const ProbeEntry& entry) { return entry.probe == probe; });
    if (found == m_probes.end()) {
        return;
    }
    // Copied out first, since the erase invalidates the iterator.
    const bool inside = found->inside;
    m_probes.erase(found);
    if (inside) {
        Leave(*probe);
    }
}

float WaterVolume::GetSurfaceHeight() const {
    // Blends the box's bottom and top by the surface fraction: from 0 to 10 with a fraction of
    // 0.8, the surface lies at 8.
    return Axis(m_lower, m_upAxis) * (1.0f - m_surfaceFraction) +
           Axis(m_upper, m_upAxis) * m_surfaceFraction;
}

float WaterVolume::SubmergedFraction(const Vec3& lower, const Vec3& upper) const {
    const float bottom = Axis(lower, m_upAxis);
    const float height = Axis(upper, m_upAxis) - bottom;
    if (!(height > 0.0f)) {
        return 0.0f;
    }
    // With the surface at 8, a box from 7 to 9 gives (8 - 7) / 2 = 0.5. Only the up axis counts
    // here, so callers must already know that the box overlaps the volume sideways.
    return std::clamp((GetSurfaceHeight() - bottom) / height, 0.0f, 1.0f);
}

bool WaterVolume::Overlaps(const Vec3& lower, const Vec3& upper) const {
    // Bounds are inclusive: boxes that merely touch count as overlapping.
    return lower.x <= m_upper.x && upper.x >= m_lower.x && lower.y <= m_upper.y &&
           upper.y >= m_lower.y && lower.z <= m_upper.z && upper.z >= m_lower.z;
}

float WaterVolume::MarkSubmersion(IWaterProbe& object, float& bottom) const {
    Vec3 lower;
    Vec3 upper;
    object.GetWorldBox(lower, upper);
    bottom = Axis(lower, m_upAxis);
    const float fraction = SubmergedFraction(lower, upper);
    object.SetPropertyFloat(WaterKey::kSubmerged, fraction);
    // The flag needs strictly more than kInWaterFraction, so an object that just dips in has a
    // submerged fraction above 0 while its flag stays 0.
    object.SetPropertyInt(WaterKey::kInWater, fraction > kInWaterFraction ? 1 : 0);
    return fraction;
}

void WaterVolume::Enter(IWaterProbe& probe) {
    // Carrying kInWater is how an object asks to be measured; one without it is left untouched by
    // Enter, Leave and ApplyPropertyRule.
    if (probe.HasProperty(WaterKey::kInWater)) {
        float bottom = 0.0f;
        MarkSubmersion(probe, bottom);
    }
}

void WaterVolume::Leave(IWaterProbe& probe) {
    if (probe.HasProperty(WaterKey::kInWater)) {
        // Only the flag is reset. The submerged fraction, depth and buoyancy keep their last
        // values, so readers should check the flag first.
        probe.SetPropertyInt(WaterKey::kInWater, 0);
    }
}

void WaterVolume::OnPostStep(amv::physics::World& world, float dt) {
    if (&world != m_world || !m_phantom || !m_inWorld) {
        return;
    }
    // Probes are tested against the box by hand, as no world query finds them. This pass only
    // records crossings and sends no message, so m_probes cannot change under the loop through a
    // listener.
    for (ProbeEntry& entry : m_probes) {
        Vec3 lower;
        Vec3 upper;
        entry.probe->GetWorldBox(lower, upper);
        const bool inside = Overlaps(lower, upper);
        if (inside && !entry.inside) {
            entry.inside = true;
            Enter(*entry.probe);
        } else if (!inside && entry.inside) {
            entry.inside = false;
            Leave(*entry.probe);
        }
    }
    m_overlaps.clear();
    m_phantom->GetOverlaps(world, m_overlaps);
    // A phantom is never simulated: like a fixed body it is measured, not pushed.
    m_phantomsNow.clear();
    for (Body* body : m_overlaps) {
        if (!m_inWorld) {
            // A listener of the message took the volume out of the world.
            m_phantomsNow.clear();
            return;
        }
        if (body->IsPhantom()) {
            // A probe's own phantom is skipped here because the probe pass below measures it;
            // otherwise its owner would be reported twice in a step.
            if (!IsProbeBody(*body)) {
                m_phantomsNow.emplace_back(body);
            }
        } else if (body->GetMotionType() != MotionType::Fixed) {
            ApplyRigidRule(*body, dt);
        } else {
            BodyProbe probe(*body);
            ApplyPropertyRule(probe);
        }
    }
    MeasurePhantoms();
    if (!m_inWorld) {
        return;
    }
    // A listener of the message may add or remove probes: walk a copy, skipping those that went.
    m_probesInside.clear();
    for (const ProbeEntry& entry : m_probes) {
        if (entry.inside) {
            m_probesInside.push_back(entry.probe);
        }
    }
    for (IWaterProbe* probe : m_probesInside) {
        // Looked up by address in the live list, so a probe removed by an earlier listener is
        // never dereferenced.
        const bool stillInside =
            std::any_of(m_probes.begin(), m_probes.end(), [probe](const ProbeEntry& entry) {
                return entry.probe == probe && entry.inside;
            });
        if (stillInside) {
            ApplyPropertyRule(*probe);
        }
    }
}

bool WaterVolume::IsProbeBody(const Body& body) const {
    return std::any_of(m_probes.begin(), m_probes.end(), [&body](const ProbeEntry& entry) {
        // A probe that stands for no body answers null, which never equals the address of a real
        // one.
        return entry.probe->GetMeasuredBody() == &body;
    });
}

void WaterVolume::MeasurePhantoms() {
    const auto holds = [](const std::vector<amv::physics::PhysRef<Body>>& list, const Body* body) {
        return std::any_of(
            list.begin(), list.end(),
            [body](const amv::physics::PhysRef<Body>& held) { return held.Get() == body; });
    };
    // Departures are handled first, by comparing last step's list with this one's. The lists hold
    // references, so a phantom dropped elsewhere is still alive to be told.
    for (const amv::physics::PhysRef<Body>& body : m_phantomsInside) {
        if (!holds(m_phantomsNow, body.Get())) {
            BodyProbe probe(*body);
            Leave(probe);
        }
    }
    for (size_t i = 0; i < m_phantomsNow.size(); ++i) {
        BodyProbe probe(*m_phantomsNow[i]);
        if (!holds(m_phantomsInside, m_phantomsNow[i].Get())) {
            Enter(probe);
        }
        // Runs for newcomers and for those already inside, so the figures follow the object at
        // every step.
        ApplyPropertyRule(probe);
        if (!m_inWorld) {
            // A listener of the message took the volume out of the world: it told those it held,
            // and those measured since are told here.
            for (size_t told = 0; told <= i; ++told) {
                BodyProbe gone(*m_phantomsNow[told]);
                Leave(gone);
            }
            m_phantomsNow.clear();
            m_phantomsInside.clear();
            return;
        }
    }
    // This step's list becomes the one the next step compares with; swapping keeps both buffers
    // for reuse.
    m_phantomsInside.swap(m_phantomsNow);
    m_phantomsNow.clear();
}

void WaterVolume::ApplyPropertyRule(IWaterProbe& object) {
    if (!object.HasProperty(WaterKey::kInWater)) {
        return;
    }
    float bottom = 0.0f;
    const float fraction = MarkSubmersion(object, bottom);
    // Depth runs from the surface to the bottom of the object's box: surface 8 and bottom 5 give
    // 3. An object wholly above the surface gets 0.
    object.SetPropertyFloat(WaterKey::kDepth, std::max(GetSurfaceHeight() - bottom, 0.0f));
    if (object.HasProperty(WaterKey::kWantsBuoyancy)) {
        // -g f / f0; a floating fraction of 0 would divide by zero, so the last value stays.
        const float floating = object.GetPropertyFloat(WaterKey::kFloatingFraction);
        if (floating != 0.0f) {
            // The volume's density cancels out, leaving the ratio of the two fractions. With
            // gravity -10, a submerged fraction of 0.6 and a floating fraction of 0.5 the result
            // is 12, a net rise of 2; when the fractions match, it balances gravity.
            object.SetPropertyFloat(WaterKey::kBuoyancy, -Axis(m_gravity, m_upAxis) *
                                                             (fraction * m_density) /
                                                             (m_density * floating));
        }
    }
    if (fraction > kInWaterFraction && object.HasProperty(BodyKey::kOwnerGuid)) {
        SendEntered(object.GetPropertyInt(BodyKey::kOwnerGuid));
    }
}

void WaterVolume::ApplyRigidRule(Body& body, float dt) {
    // Bodies of this layer send no message and get no angular drag, but linear drag and buoyancy
    // still act on them.
    const bool noTorque =
        static_cast<int32_t>(amv::physics::LayerOf(body.GetCollisionFilterInfo())) ==
        kLayerNoTorque;
    Vec3 lower;
    Vec3 upper;
    BodyWorldBox(body, lower, upper);
    const float covered = SubmergedFraction(lower, upper);
    const float mass = body.GetMass();
    Vec3 drag;
    Vec3 torque;
    if (covered > kInWaterFraction) {
        if (!noTorque && body.HasProperty(BodyKey::kOwnerGuid)) {
            SendEntered(body.GetPropertyInt(BodyKey::kOwnerGuid));
        }
        const Vec3 v = body.GetLinearVelocity();
        const float speedSquared = v.Dot(v);
        if (speedSquared > kMinSpeedSquared) {
            // Drag grows with the square of the speed and does not scale with the covered part. As
            // mass is a factor, the slowing is the same for all bodies: at speed 4 it is 16 per
            // second, whatever the mass.
            drag = v * (-mass * std::sqrt(speedSquared));
        }
        const Vec3 w = body.GetAngularVelocity();
        const float spinSquared = w.Dot(w);
        if (spinSquared > kMinSpeedSquared) {
            const Vec3 inertia = InertiaDiagonal(body);
            const float spin = std::sqrt(spinSquared);
            torque = {-inertia.x * spin * w.x, -inertia.y * spin * w.y, -inertia.z * spin * w.z};
        }
    }
    float buoyancy = 0.0f;
    // Without a volume the density reads as infinite and the buoyancy as 0: no division.
    const float volume = body.HasProperty(WaterKey::kBodyVolume)
                             ? body.GetPropertyFloat(WaterKey::kBodyVolume)
                             : 0.0f;
    if (volume > 0.0f) {
        const float density = mass / volume;
        // A negative factor on gravity, so the force points up. Mass 100 in volume 0.2 has density
        // 500; half covered in water of density 1000 it gets -100 * 0.5 * 1000 / 500 = -100,
        // exactly its weight. The kMinDensity floor limits the lift of very light bodies. Unlike
        // drag, this applies below kInWaterFraction too.
        buoyancy = -mass * covered * m_density / std::max(density, kMinDensity);
    }
    const Vec3 force = m_gravity * buoyancy + drag;
    if (force.Dot(force) > kMinForceSquared) {
        body.Activate();
        // The rule yields a force, so it is scaled by the step length to become an impulse.
        body.ApplyLinearImpulse(force * dt);
    }
    if (!noTorque && torque.Dot(torque) > kMinForceSquared) {
        body.Activate();
        ApplyAngularImpulse(body, torque * dt);
    }
}

void WaterVolume::SendEntered(int32_t owner) {
    // The whole filter value must equal kMessageFilterInfo, not just its layer part. Volumes with
    // other values still push and measure, silently.
    if (m_filterInfo != kMessageFilterInfo || m_messageTarget == nullptr) {
        return;
    }
    // One message object serves every send, so its GUID has to be set anew each time.
    m_enteredMessage->SetGUID(owner);
    m_messageTarget->Send(m_enteredMessage.get());
}
