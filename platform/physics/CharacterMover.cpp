/*
 * Moves a character's phantom by solving its velocity against planes and sweeping the shape along
 * the result. Integrate refreshes the manifold, turns the contacts into planes, lets Solve bend
 * the wanted velocity, then casts; a surface that blocks adds its plane and the velocity is solved
 * again for the time left. CheckSupport runs the same solver over the manifold to tell standing
 * from sliding. Both share m_manifold, which m_stale marks as out of date, and the set-aside key
 * of the last refresh. Listeners hear of contact changes during a refresh and of pushes after the
 * sweeps.
 */
#include "platform/physics/CharacterMover.h"

#include "platform/physics/PhysReports.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"

#include <algorithm>
#include <cmath>

namespace amv::physics {

namespace {

// The gap a cast leaves before what it met, so that the next cast starts clear of it.
constexpr float kCastSkin = 0.01f;
constexpr float kSolverSlack = 1e-5f;
constexpr int32_t kSolverPasses = 32;
// The cosine below which a surface met by a sweep faces the move enough to stop it.
constexpr float kGrazing = 1e-3f;

// A vector too short to have a direction gives zero instead of a huge scale; AddPlanes relies on
// this to see that a wall normal has vanished.
Vec3 Normalised(const Vec3& v) {
    const float length = v.Length();
    return length > 1e-12f ? v * (1.0f / length) : Vec3{};
}

bool DescIsSound(const CharacterMoverDesc& d) {
    const float values[] = {d.dynamicFriction,
                            d.staticFriction,
                            d.keepDistance,
                            d.keepContactTolerance,
                            d.contactAngleSensitivity,
                            d.characterStrength,
                            d.characterMass,
                            d.maxSlope,
                            d.maxCharacterSpeedForSolver,
                            d.penetrationRecoverySpeed};
    // NaN compares false with everything, so the sign test alone would let it through; isfinite
    // has to stand beside it.
    for (float value : values) {
        if (!std::isfinite(value) || value < 0.0f) {
            return false;
        }
    }
    // The up vector need not be of unit length, since the constructor and SetDesc normalise it
    // after this check.
    return d.position.IsFinite() && d.velocity.IsFinite() && d.up.IsFinite() &&
           d.up.Length() > 1e-6f && d.userPlanes >= 0 && d.maxCastIterations >= 1;
}

} // namespace

void MoverPointCollector::Reset() {
    m_hits.clear();
    m_setAside.clear();
}

bool MoverPointCollector::Add(const MoverContact& contact) {
    if (contact.body != nullptr && m_setAsideKey >= 0 && contact.body->HasProperty(m_setAsideKey)) {
        m_setAside.push_back(contact);
        return false;
    }
    m_hits.push_back(contact);
    return true;
}

std::unique_ptr<CharacterMover> CharacterMover::Create(PhysRef<Body> phantom,
                                                       const CharacterMoverDesc& desc) {
    if (!phantom || !phantom->IsPhantom()) {
        Report(ReportId::MissingShape, "Character mover needs a shape phantom");
        return nullptr;
    }
    if (!DescIsSound(desc)) {
        Report(ReportId::NonFiniteValue,
               "Character mover settings must be finite and not negative");
        return nullptr;
    }
    return std::unique_ptr<CharacterMover>(new CharacterMover(std::move(phantom), desc));
}

CharacterMover::CharacterMover(PhysRef<Body> phantom, const CharacterMoverDesc& desc)
    : m_phantom(std::move(phantom)), m_desc(desc) {
    m_desc.up = Normalised(m_desc.up);
    // The phantom carries a plain pointer back to its mover, which FromPhantom reads, so the
    // destructor has to take it away again.
    m_phantom->SetUserData(this);
    SetPosition(desc.position);
}

CharacterMover::~CharacterMover() {
    // Another mover may have claimed the same phantom since; its pointer must stay.
    if (m_phantom->GetUserData() == this) {
        m_phantom->SetUserData(nullptr);
    }
}

CharacterMover* CharacterMover::FromPhantom(const Body* phantom) {
    return phantom != nullptr && phantom->IsPhantom()
               ? static_cast<CharacterMover*>(phantom->GetUserData())
               : nullptr;
}

// Replaces every setting, position and velocity included, so a caller changing just one should
// start from a copy of GetDesc, or the mover jumps.
bool CharacterMover::SetDesc(const CharacterMoverDesc& desc) {
    if (!DescIsSound(desc)) {
        Report(ReportId::NonFiniteValue,
               "Character mover settings must be finite and not negative");
        return false;
    }
    const Vec3 position = desc.position;
    m_desc = desc;
    m_desc.up = Normalised(m_desc.up);
    SetPosition(position);
    return true;
}

Vec3 CharacterMover::GetPosition() const {
    return m_phantom->GetPosition();
}

bool CharacterMover::SetPosition(const Vec3& position) {
    Transform t = m_phantom->GetTransform();
    t.position = position;
    return SetTransform(t);
}

bool CharacterMover::SetTransform(const Transform& transform) {
    if (!transform.IsFinite()) {
        Report(ReportId::NonFiniteValue, "Character place is not finite");
        return false;
    }
    const Transform now = m_phantom->GetTransform();
    const Vec3& p = transform.position;
    const Quat& q = transform.rotation;
    m_desc.position = p;
    // The comparison is exact: the smallest change makes the contacts stale, and so does a
    // quaternion with all signs flipped, though it is the same rotation.
    if (now.position.x == p.x && now.position.y == p.y && now.position.z == p.z &&
        now.rotation.x == q.x && now.rotation.y == q.y && now.rotation.z == q.z &&
        now.rotation.w == q.w) {
        // Put back where it is: the contacts it has still hold.
        return true;
    }
    m_phantom->SetTransform(transform);
    m_stale = true;
    return true;
}

bool CharacterMover::SetLinearVelocity(const Vec3& velocity) {
    if (!velocity.IsFinite()) {
        Report(ReportId::NonFiniteValue, "Character velocity is not finite");
        return false;
    }
    m_desc.velocity = velocity;
    return true;
}

void CharacterMover::IgnoreBody(PhysRef<Body> body) {
    if (body && body.Get() != m_phantom.Get() && !IsIgnored(body.Get())) {
        m_ignored.push_back(std::move(body));
        m_stale = true;
    }
}

void CharacterMover::ForgetIgnoredBody(const Body* body) {
    std::erase_if(m_ignored, [body](const PhysRef<Body>& held) { return held.Get() == body; });
    m_stale = true;
}

bool CharacterMover::IsIgnored(const Body* body) const {
    return body != nullptr &&
           std::any_of(m_ignored.begin(), m_ignored.end(),
                       [body](const PhysRef<Body>& held) { return held.Get() == body; });
}

void CharacterMover::AddListener(ICharacterMoverListener* listener) {
    if (listener != nullptr &&
        std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
        m_listeners.push_back(listener);
    }
}

void CharacterMover::RemoveListener(ICharacterMoverListener* listener) {
    std::erase(m_listeners, listener);
}

bool CharacterMover::IsWalkable(const Vec3& normal) const {
    // A little above the limit, so that walls never count as ground.
    return normal.Dot(m_desc.up) > std::max(std::cos(m_desc.maxSlope), 1e-3f);
}

void CharacterMover::RefreshManifold(MoverPointCollector& collector) {
    // Cleared before any listener is called, so that a callback which moves the mover can mark it
    // stale again.
    m_stale = false;
    m_setAsideKey = collector.GetSetAsideKey();
    std::vector<MoverContact> fresh;
    if (World* world = GetWorld()) {
        std::vector<ClosestPoint> points;
        world->GetClosestPoints(*m_phantom, m_desc.keepContactTolerance, points);
        for (const ClosestPoint& point : points) {
            if (IsIgnored(point.other)) {
                continue;
            }
            const MoverContact contact{point.other, point.position, Normalised(point.normal),
                                       point.distance};
            if (collector.Add(contact)) {
                fresh.push_back(contact);
            }
        }
    }
    if (!m_listeners.empty()) {
        // A point is new when its body was not touched before or it turned by more than the
        // sensitivity allows.
        const float sameAngle = std::cos(1.0f / std::max(m_desc.contactAngleSensitivity, 1e-3f));
        // With the default sensitivity of 10 the limit is cos(0.1), about 0.995, so a normal may
        // turn some 5.7 degrees and still count as the same point.
        const auto matches = [sameAngle](const MoverContact& a, const MoverContact& b) {
            return a.body == b.body && a.normal.Dot(b.normal) >= sameAngle;
        };
        // A copy, because a callback that calls CheckSupport can replace m_manifold while these
        // loops run.
        const std::vector<MoverContact> old = m_manifold;
        for (const MoverContact& gone : old) {
            if (std::none_of(fresh.begin(), fresh.end(),
                             [&](const MoverContact& c) { return matches(c, gone); })) {
                for (ICharacterMoverListener* listener : m_listeners) {
                    listener->OnContactPointRemoved(*this, gone);
                }
            }
        }
        for (const MoverContact& added : fresh) {
            if (std::none_of(old.begin(), old.end(),
                             [&](const MoverContact& c) { return matches(c, added); })) {
                for (ICharacterMoverListener* listener : m_listeners) {
                    listener->OnContactPointAdded(*this, added);
                }
            }
        }
    }
    m_manifold = std::move(fresh);
}

// Turns one contact into a plane for the solver and, on a steep slope, adds an upright second one.
// The caller keeps extraPlanes across its calls, so userPlanes limits the walls of a whole step,
// not of one contact.
void CharacterMover::AddPlanes(const MoverContact& contact, float dt, bool forSupport,
                               std::vector<Plane>& planes, int32_t& extraPlanes) const {
    Plane plane;
    plane.normal = contact.normal;
    plane.body = contact.body;
    plane.position = contact.position;
    if (forSupport) {
        // Standing on a walkable slope holds: friction keeps the mover where it is.
        if (IsWalkable(contact.normal)) {
            // Pressing straight down, (0, -1, 0), against the tilted normal would leave a downhill
            // slide; against up, the solver returns zero and the slope supports.
            plane.normal = m_desc.up;
        }
    } else if (contact.distance < 0.0f) {
        // Sunk in, the mover must leave: a depth of 0.02 with dt 0.01 asks for a speed of 2, which
        // the default recovery speed caps at 1.
        plane.minSpeed = std::min(m_desc.penetrationRecoverySpeed, -contact.distance / dt);
    } else {
        // Only the gap beyond keepDistance may be closed: distance 0.08, keepDistance 0.05 and dt
        // 0.01 give -3, an approach of 0.03 in this step. Any nearer than keepDistance, the limit
        // is zero.
        plane.minSpeed = -std::max(contact.distance - m_desc.keepDistance, 0.0f) / dt;
    }
    planes.push_back(plane);
    // A slope too steep to walk is also a wall: the mover slides down it but never climbs.
    const float rise = contact.normal.Dot(m_desc.up);
    if (rise > 0.0f && !IsWalkable(contact.normal) && extraPlanes < m_desc.userPlanes) {
        // Taking out the upward part leaves a level normal: (0.8, 0.6, 0) with up along y becomes
        // (1, 0, 0).
        const Vec3 flat = Normalised(contact.normal - m_desc.up * rise);
        if (flat.Length() > 0.5f) {
            Plane wall = plane;
            wall.normal = flat;
            // The wall allows no approach, even where a remaining gap lets the slope's own plane
            // allow one.
            wall.minSpeed = std::max(plane.minSpeed, 0.0f);
            planes.push_back(wall);
            ++extraPlanes;
        }
    }
}

// Repairs the velocity one plane at a time: each pass takes the plane missed by most and adds just
// that deficit along its normal. This can break another plane, hence the repeated passes. For
// example, (1, -1, 0) over a floor with normal (0, 1, 0) and least speed 0 misses by 1, becomes
// (1, 0, 0) and is returned by the next pass.
Vec3 CharacterMover::Solve(const Vec3& velocity, const std::vector<Plane>& planes) {
    Vec3 out = velocity;
    for (int32_t pass = 0; pass < kSolverPasses; ++pass) {
        const Plane* worst = nullptr;
        float deficit = kSolverSlack;
        for (const Plane& plane : planes) {
            const float missing = plane.minSpeed - out.Dot(plane.normal);
            if (missing > deficit) {
                deficit = missing;
                worst = &plane;
            }
        }
        if (worst == nullptr) {
            return out;
        }
        out = out + worst->normal * deficit;
    }
    // Caught between surfaces that disagree: stay, but leave whatever the mover sinks into.
    Vec3 escape;
    // Planes whose least speed is zero or negative add nothing, so without penetration the result
    // is a full stop.
    for (const Plane& plane : planes) {
        if (plane.minSpeed > 0.0f) {
            escape = escape + plane.normal * plane.minSpeed;
        }
    }
    return escape;
}

SupportState CharacterMover::CheckSupport(const Vec3& direction, SupportInfo& out) {
    out = SupportInfo();
    out.normal = m_desc.up;
    if (!direction.IsFinite()) {
        Report(ReportId::NonFiniteValue, "Support direction is not finite");
        return out.state;
    }
    // A manifold that is still current is reused. A new look takes the last key, so bodies set
    // aside in the move are set aside here too.
    if (m_stale || m_desc.refreshManifoldInCheckSupport) {
        MoverPointCollector collector(m_setAsideKey);
        RefreshManifold(collector);
    }
    std::vector<Plane> planes;
    int32_t extra = 0;
    for (const MoverContact& contact : m_manifold) {
        if (contact.distance <= m_desc.keepContactTolerance) {
            AddPlanes(contact, 1.0f, true, planes, extra);
        }
    }
    out.velocity = Solve(direction, planes);
    const float wanted = direction.Dot(direction);
    // Both sides are squares, so this means that less than about 3 percent of the wanted speed is
    // left. A zero direction passes neither test and stays Unsupported.
    if (out.velocity.Dot(out.velocity) < 1e-3f * wanted) {
        out.state = SupportState::Supported;
        Vec3 sum;
        for (const MoverContact& contact : m_manifold) {
            if (IsWalkable(contact.normal)) {
                sum = sum + contact.normal;
            }
        }
        out.normal = sum.Length() > 1e-6f ? Normalised(sum) : m_desc.up;
    } else if (out.velocity.Dot(direction) < 0.99f * wanted) {
        // For example, (0, -1, 0) on a 45 degree slope too steep to walk solves to (0.5, -0.5, 0),
        // which keeps only half of the direction.
        out.state = SupportState::Sliding;
        // The surface that turned the direction most.
        float best = 0.0f;
        for (const MoverContact& contact : m_manifold) {
            const float against = -contact.normal.Dot(direction);
            if (against > best) {
                best = against;
                out.normal = contact.normal;
            }
        }
    }
    return out.state;
}

void CharacterMover::Integrate(float dt, const Vec3& gravity) {
    MoverPointCollector cast(m_setAsideKey);
    MoverPointCollector start(m_setAsideKey);
    Integrate(dt, gravity, cast, start);
}

void CharacterMover::Integrate(float dt, const Vec3& gravity, MoverPointCollector& cast,
                               MoverPointCollector& startPoints) {
    cast.Reset();
    startPoints.Reset();
    // AddPlanes divides by dt, so zero must not get through. The collectors are already empty when
    // a step is refused.
    if (!std::isfinite(dt) || !(dt > 0.0f) || !gravity.IsFinite()) {
        Report(ReportId::BadStep, "Character step must be positive and finite");
        return;
    }
    World* world = GetWorld();
    if (world == nullptr) {
        return;
    }
    RefreshManifold(startPoints);
    std::vector<Plane> planes;
    int32_t extra = 0;
    for (const MoverContact& contact : m_manifold) {
        AddPlanes(contact, dt, false, planes, extra);
    }
    // Later solves start again from this and not from the bent velocity, so each one weighs the
    // full wish against all planes found so far. Interact also needs it to measure the push.
    const Vec3 wanted = m_desc.velocity;
    Vec3 velocity = Solve(wanted, planes);
    Transform place = m_phantom->GetTransform();
    float remaining = dt;
    std::vector<RayHit> hits;
    for (int32_t i = 0; i < m_desc.maxCastIterations && remaining > 0.0f; ++i) {
        const Vec3 move = velocity * remaining;
        const float length = move.Length();
        // Also keeps the division of the skin by the length below from blowing up.
        if (length < 1e-6f) {
            break;
        }
        hits.clear();
        world->CastShapeAll(m_phantom->GetShape(), place, place.position + move,
                            m_phantom->GetCollisionFilterInfo(), m_phantom.Get(), hits);
        std::sort(hits.begin(), hits.end(),
                  [](const RayHit& a, const RayHit& b) { return a.fraction < b.fraction; });
        const RayHit* block = nullptr;
        for (const RayHit& hit : hits) {
            if (IsIgnored(hit.body)) {
                continue;
            }
            Vec3 normal = Normalised(hit.normal);
            if (normal.Dot(move) > 0.0f) {
                normal = normal * -1.0f;
            }
            const MoverContact contact{hit.body, hit.position, normal, 0.0f};
            // A surface the move only grazes (sliding along the ground) does not stop it.
            const bool grazing = normal.Dot(move) > -kGrazing * length;
            // Add has to come first in this test: hits behind the blocking one must still reach
            // the collector. As the hits are sorted by fraction, the first that passes is the
            // nearest.
            if (cast.Add(contact) && block == nullptr && !grazing) {
                block = &hit;
                MoverContact& kept = m_manifold.emplace_back(contact);
                AddPlanes(kept, dt, false, planes, extra);
            }
        }
        if (block == nullptr) {
            place.position = place.position + move;
            remaining = 0.0f;
            break;
        }
        // The skin is turned into a fraction of the move: with length 2 and a hit at 0.5,
        // travelled is 0.495, so 0.01 stays free. The clamp prevents a step backwards when the hit
        // is nearer than the skin.
        const float travelled = std::max(block->fraction - kCastSkin / length, 0.0f);
        place.position = place.position + move * travelled;
        remaining *= 1.0f - travelled;
        const Vec3 next = Solve(wanted, planes);
        // With neither place nor velocity changed, the next cast would only repeat this one.
        if ((next - velocity).Length() < 1e-6f && travelled <= 0.0f) {
            // Nothing the surfaces can still change: the mover stays where it is.
            break;
        }
        velocity = next;
    }
    m_phantom->SetTransform(place);
    m_desc.position = place.position;
    // The solved velocity replaces the wanted one, so speed lost to a wall stays lost until the
    // caller sets a velocity again.
    m_desc.velocity = velocity;
    if (!m_desc.refreshManifoldInCheckSupport) {
        Interact(planes, wanted, dt, gravity);
    }
}

void CharacterMover::Interact(const std::vector<Plane>& planes, const Vec3& wanted, float dt,
                              const Vec3& gravity) {
    std::vector<const Body*> done;
    // Each body is handled once, by its first plane. Contacts from the start of the step come
    // before those met by the casts.
    for (const Plane& plane : planes) {
        Body* body = plane.body;
        if (body == nullptr || std::find(done.begin(), done.end(), body) != done.end()) {
            continue;
        }
        done.push_back(body);
        if (CharacterMover* other = FromPhantom(body)) {
            const MoverContact contact{body, plane.position, plane.normal, 0.0f};
            for (ICharacterMoverListener* listener : m_listeners) {
                listener->OnCharacterInteraction(*this, *other, contact);
            }
            continue;
        }
        if (body->GetMotionType() != MotionType::Dynamic || body->IsPhantom() ||
            body->GetWorld() == nullptr) {
            continue;
        }
        MoverObjectInteraction interaction;
        interaction.body = body;
        interaction.position = plane.position;
        interaction.normal = plane.normal;
        // Pushing into it: the speed lost to the body, carried over to it, within the strength.
        const float into = std::min(-wanted.Dot(plane.normal), m_desc.maxCharacterSpeedForSolver);
        if (into > 0.0f) {
            // Wanting (3, 0, 0) against normal (-1, 0, 0) gives 3 into the body. With mass 20 that
            // is 60, but strength 1000 and dt 0.02 allow 20, so the impulse is (20, 0, 0).
            const float push = std::min(into * body->GetMass(), m_desc.characterStrength * dt);
            interaction.impulse = plane.normal * -push;
        }
        // Standing on it: the mover's weight.
        if (plane.normal.Dot(m_desc.up) > 0.0f) {
            interaction.impulse = interaction.impulse + gravity * (m_desc.characterMass * dt);
        }
        if (interaction.impulse.Length() <= 0.0f) {
            continue;
        }
        for (ICharacterMoverListener* listener : m_listeners) {
            listener->OnObjectInteraction(*this, interaction);
        }
        // Read after the listeners, which get the interaction by reference, so their changes to
        // impulse and position take effect here.
        body->ApplyImpulseAt(interaction.impulse, interaction.position);
    }
}

} // namespace amv::physics
