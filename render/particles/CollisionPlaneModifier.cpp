/*
 * Tests particles against a plane and removes those that reach it, in one kind after a possible
 * burst of new particles. Both kinds share the plane and the position attribute, which Bind must
 * fetch before a particle is tested. The spawning kind also needs Link to find its Proxy emitter;
 * the two then hold each other's address, so whichever goes first has to tell the other.
 */
#include "render/particles/CollisionPlaneModifier.h"

#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleRandom.h"

namespace {

constexpr ParticleParamType kPlaneFloat = ParticleParamType::kFloat;

} // namespace

bool CollisionPlaneModifier::DeclareParams(ParticleParamDeclList& decls) {
    ParticleModifier::DeclareParams(decls);
    decls.Add("planenorm", 0, kPlaneFloat, 4, 3, planeNormal);
    decls.Add("planedist", 1, kPlaneFloat, 1, 1, &planeDistance);
    return true;
}

// The buffer must not be null: it is used without a check.
bool CollisionPlaneModifier::Bind(ParticleDataBlock* buffer) {
    ParticleModifier::Bind(buffer);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    m_position = buffer->RequestOptionalVector("position", zero);
    return m_position != nullptr;
}

bool CollisionKillModifier::UpdateParticle(float /*dt*/, uint32_t index) {
    const float* p = m_position->Floats(index);
    // The normal's length matters, since it is not normalised: normal (0, 2, 0) with distance 1
    // puts the plane at height 0.5.
    const float d =
        (p[1] * planeNormal[1] + planeNormal[0] * p[0] + p[2] * planeNormal[2]) - planeDistance;
    return d > 0.0f;
}

void CollisionKillModifier::Process(float /*dt*/, uint32_t first, uint32_t count,
                                    ParticleKillList& kills) {
    const uint8_t* p = m_position->GetData() + first * m_position->GetStride();
    const uint32_t stride = m_position->GetStride();
    for (uint32_t i = 0; i < count; ++i, p += stride) {
        const float* position = reinterpret_cast<const float*>(p);
        const float d = (position[1] * planeNormal[1] + planeNormal[0] * position[0] +
                         position[2] * planeNormal[2]) -
                        planeDistance;
        // The same test as in UpdateParticle with the sense reversed: there true keeps the
        // particle, here an insertion kills it. Change both together. The list takes indices
        // counted from the start of the block, hence first + i.
        if (d <= 0.0f) {
            kills.Insert(first + i);
        }
    }
}

CollisionSpawnModifier::~CollisionSpawnModifier() {
    // Otherwise the proxy would later call OnProxyDestroyed on a modifier that is gone.
    if (m_proxy != nullptr) {
        m_proxy->RemoveProxyLink(this);
    }
}

bool CollisionSpawnModifier::DeclareParams(ParticleParamDeclList& decls) {
    CollisionPlaneModifier::DeclareParams(decls);
    decls.Add("probability", 2, kPlaneFloat, 1, 1, &probability);
    decls.Add("mintospawn", 3, kPlaneFloat, 1, 1, &mintospawn);
    decls.Add("maxtospawn", 4, kPlaneFloat, 1, 1, &maxtospawn);
    decls.Add("radius", 6, kPlaneFloat, 1, 1, &radius);
    decls.Add("speed", 7, kPlaneFloat, 1, 1, &speed);
    decls.Add("velout", 8, kPlaneFloat, 1, 3, velout);
    decls.Add("velup", 9, kPlaneFloat, 1, 3, velup);
    decls.Add("veldir", 10, kPlaneFloat, 1, 3, veldir);
    decls.Add("velscale", 11, kPlaneFloat, 1, 3, velscale);
    // What is written is the current link. A modifier never linked (that of a loaded
    // definition) keeps the handle it read, or its clones could never find their proxy.
    if (m_proxy != nullptr) {
        proxyHandle = m_proxy->GetHandle();
    }
    decls.Add("proxy", 12, ParticleParamType::kUInt32, 1, 1, &proxyHandle);
    decls.Add("offset", 13, kPlaneFloat, 1, 1, &offset);
    return true;
}

void CollisionSpawnModifier::Link(IParticleSystemInstance* instance) {
    if (instance == nullptr || proxyHandle == ParticleElement::kNoHandle) {
        return;
    }
    ParticleEmitter* found = instance->FindEmitterByHandle(proxyHandle);
    // Only a Proxy emitter can take the bursts.
    if (found == nullptr || !found->IsA(ProxyEmitter::kTypeId)) {
        return;
    }
    auto* proxy = static_cast<ProxyEmitter*>(found);
    // Linking again to the same proxy must not add a second link.
    if (proxy == m_proxy) {
        return;
    }
    if (m_proxy != nullptr) {
        m_proxy->RemoveProxyLink(this);
    }
    proxy->AddProxyLink(this);
    m_proxy = proxy;
}

// Clearing the handle as well keeps DeclareParams from offering one that no longer leads anywhere.
// The link is not removed here, as the proxy itself is going away.
void CollisionSpawnModifier::OnProxyDestroyed(ParticleEmitter* emitter) {
    if (emitter == m_proxy) {
        m_proxy = nullptr;
        proxyHandle = ParticleElement::kNoHandle;
    }
}

bool CollisionSpawnModifier::UpdateParticle(float /*dt*/, uint32_t index) {
    // Without a proxy the plane is not tested and the particle lives on.
    if (m_proxy == nullptr) {
        return true;
    }
    const float* position = m_position->Floats(index);
    const Vector3 p(position[0], position[1], position[2]);
    const Vector3 normal(planeNormal[0], planeNormal[1], planeNormal[2]);
    const float a = Vector3::Dot(p, normal) - planeDistance;
    if (a > 0.0f) {
        return true;
    }
    const float depth = -a;
    // A contact that draws no burst still ends the particle when m_killOnContact is set.
    if (RandomUnitFloat() > probability) {
        return !m_killOnContact;
    }
    // With a unit normal this lifts the particle back onto the plane: 0.2 behind it, it moves 0.2
    // along the normal.
    const Vector3 contact = p + normal * depth;
    const float r = RandomUnitFloat();
    // Adding 0.99 before the truncation rounds fractions up. With 1 to 3 to spawn, r = 0 gives
    // 1.99 and so 1, while r = 0.5 gives 2.99 and so 2.
    const float n = mintospawn + r * (maxtospawn - mintospawn) + 0.99f;
    // A burst beyond this is a broken setting; it would stall the frame.
    const int32_t count = !(n > 0.0f) ? 0 : n >= 65535.0f ? 65535 : static_cast<int32_t>(n);
    const Vector3 out(velout[0], velout[1], velout[2]);
    const Vector3 up(velup[0], velup[1], velup[2]);
    const Vector3 dir(veldir[0], veldir[1], veldir[2]);
    for (int32_t i = 0; i < count; ++i) {
        const float r1 = RandomUnitFloat();
        // The out and up parts spread evenly to both sides, from -velscale to +velscale, while the
        // dir part below only runs from 0 to velscale[2]. The same v sets the start point and the
        // velocity, so particles begin displaced the way they fly.
        Vector3 v = out * ((2.0f * r1 - 1.0f) * velscale[0]);
        const float r2 = RandomUnitFloat();
        v = v + up * ((2.0f * r2 - 1.0f) * velscale[1]);
        const float r3 = RandomUnitFloat();
        v = v + dir * (r3 * velscale[2]);
        // A full queue takes no more this frame.
        if (!m_proxy->Queue(contact + v * radius + normal * offset, v * speed)) {
            break;
        }
    }
    return !m_killOnContact;
}
