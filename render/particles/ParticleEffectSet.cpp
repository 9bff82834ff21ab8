/*
 * Makes particle systems by name and lets their owner throttle, aim and switch them by writing
 * straight into the emitters' declared parameters. A control finds those parameters once, when it
 * is built, and links itself to the emitters so that it can drop the pointers when one is
 * destroyed. The set owns the controls, announces each instance to the message target on the way
 * in and out, and keeps a plain pointer to the active one, which has to be an element of its own
 * list.
 */
#include "render/particles/ParticleEffectSet.h"

#include "core/math/Angles.h"
#include "core/math/Matrix44.h"
#include "core/util/IRandomGenerator.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// More values than count are fine; a null value is refused because callers dereference it.
bool IsFloat(const ParticleParamDecl& decl, uint32_t count) {
    return decl.type == ParticleParamType::kFloat && decl.count >= count && decl.value != nullptr;
}

Vector3 ReadVector(const ParticleParamDecl& decl) {
    const auto* v = static_cast<const float*>(decl.value);
    return {v[0], v[1], v[2]};
}

} // namespace

ParticleEffectControl::ParticleEffectControl(ParticleSystemInstance* instance,
                                             const StringToken& name)
    : m_instance(instance), m_name(name) {
    if (!m_instance) {
        return;
    }
    std::vector<ParticleEmitter*> emitters;
    m_instance->CollectEmitters(emitters);
    ParticleParamDeclList decls;
    for (ParticleEmitter* emitter : emitters) {
        Vector3 initpos;
        Vector3 velocityBase;
        bool used = false;
        emitter->DeclareParams(decls);
        for (uint32_t i = 0; i < decls.Count(); ++i) {
            const ParticleParamDecl& decl = decls[i];
            if (decl.label == nullptr) {
                continue;
            }
            if (std::strcmp(decl.label, "ratetospawn") == 0 && IsFloat(decl, 1)) {
                m_rateParams.push_back({emitter, decl});
                // The last emitter with a rate sets the limit for all: rates of 10 and then 40
                // leave a cap of 40 for both.
                m_authoredRate = *static_cast<const float*>(decl.value);
                used = true;
            } else if (std::strcmp(decl.label, "minspeed") == 0 && IsFloat(decl, 1)) {
                m_speedParams.push_back({emitter, decl});
                used = true;
            } else if (std::strcmp(decl.label, "maxspeed") == 0 && IsFloat(decl, 1)) {
                m_speedParams.push_back({emitter, decl});
                m_authoredSpeed = *static_cast<const float*>(decl.value);
                used = true;
            } else if (std::strcmp(decl.label, "initpos") == 0 && IsFloat(decl, 3)) {
                initpos = ReadVector(decl);
            } else if (std::strcmp(decl.label, "velocity base") == 0 && IsFloat(decl, 3)) {
                velocityBase = ReadVector(decl);
            }
        }
        // The last emitter of all decides, even one that declares no direction.
        m_authoredDirection = initpos - velocityBase;
        m_authoredDirection.NormalizeSafe();
        m_hasDirection = !m_authoredDirection.IsZero();
        // One link per emitter however many parameters matched, since the destructor removes one
        // link for each entry in m_linked.
        if (used) {
            emitter->AddProxyLink(this);
            m_linked.push_back(emitter);
        }
    }
}

// The body runs before m_instance is released, so the emitters it holds can still be reached;
// those destroyed earlier have already left m_linked.
ParticleEffectControl::~ParticleEffectControl() {
    for (ParticleEmitter* emitter : m_linked) {
        emitter->RemoveProxyLink(this);
    }
}

// Called from the emitter's base destructor, so the pointer serves only for comparison here.
void ParticleEffectControl::OnProxyDestroyed(ParticleEmitter* emitter) {
    const auto gone = [emitter](const Param& param) { return param.emitter == emitter; };
    m_rateParams.erase(std::remove_if(m_rateParams.begin(), m_rateParams.end(), gone),
                       m_rateParams.end());
    m_speedParams.erase(std::remove_if(m_speedParams.begin(), m_speedParams.end(), gone),
                        m_speedParams.end());
    m_linked.erase(std::remove(m_linked.begin(), m_linked.end(), emitter), m_linked.end());
}

void ParticleEffectControl::WriteAll(std::vector<Param>& params, float value) {
    for (Param& param : params) {
        *static_cast<float*>(param.decl.value) = value;
    }
}

void ParticleEffectControl::SetTransform(const Matrix44& matrix) {
    if (m_instance) {
        m_instance->SetTransform(matrix);
    }
}

void ParticleEffectControl::SetSpawnRate(float rate) {
    WriteAll(m_rateParams, rate > m_authoredRate ? m_authoredRate : rate);
}

// Scales above 1 have no further effect: with 40 authored, a scale of 0.5 writes 20, while a scale
// of 2 asks for 80 and writes 40.
void ParticleEffectControl::SetSpawnRateScale(float scale) {
    SetSpawnRate(m_authoredRate * scale);
}

// Minimum and maximum both take the one value, so the random spread between them closes and a
// cone's particles leave at the same speed.
void ParticleEffectControl::SetMaxSpeed(float speed) {
    WriteAll(m_speedParams, speed > m_authoredSpeed ? m_authoredSpeed : speed);
}

void ParticleEffectControl::SetMaxSpeedScale(float scale) {
    SetMaxSpeed(m_authoredSpeed * scale);
}

void ParticleEffectControl::SetDirection(const Vector3& position, const Vector3& direction) {
    Matrix44 matrix;
    if (m_hasDirection) {
        // The turn is measured between unit vectors.
        Vector3 target = direction;
        target.NormalizeSafe();
        Vector3 axis;
        float angle = 0.0f;
        RotationBetweenVectors(m_authoredDirection, target, axis, angle);
        matrix.RotationAxis(angle, axis);
    }
    // Written after the rotation, so whatever RotationAxis leaves in this row cannot displace the
    // position.
    matrix.At(3, 0) = position.x;
    matrix.At(3, 1) = position.y;
    matrix.At(3, 2) = position.z;
    SetTransform(matrix);
}

ParticleEffectSet::ParticleEffectSet(KRMessageManager* target, ResourceDatabase* resources)
    : m_target(target), m_cache(resources) {}

ParticleEffectSet::~ParticleEffectSet() {
    Clear();
}

void ParticleEffectSet::Send(int32_t typeId, ParticleSystemInstance* instance) {
    if (m_target == nullptr) {
        return;
    }
    ObjectPointerMessage message(typeId, instance);
    m_target->Send(&message);
}

ParticleEffectSet::Position ParticleEffectSet::Add(const StringToken& name) {
    KRIntrusivePointer<ParticleSystemInstance> instance = m_cache.Get(name);
    if (!instance) {
        return m_controls.end();
    }
    // The local pointer keeps the instance alive until the control takes its own reference.
    Send(MsgType::RegisterParticleSystem, instance.Get());
    m_controls.push_back(std::make_unique<ParticleEffectControl>(instance.Get(), name));
    // List iterators and the controls' addresses stay valid when more are added, which m_active
    // relies on.
    return std::prev(m_controls.end());
}

void ParticleEffectSet::Preload(const StringToken& name) {
    const Position added = Add(name);
    if (added != m_controls.end()) {
        (*added)->SetSpawnRate(0.0f);
    }
}

void ParticleEffectSet::StopActive() {
    if (m_active != nullptr) {
        // Only the rate changes: the control stays in the set and can be made active again.
        m_active->SetSpawnRate(0.0f);
        m_active = nullptr;
    }
}

void ParticleEffectSet::SetActive(const StringToken& name) {
    if (m_active != nullptr && m_active->GetName() == name) {
        return;
    }
    if (m_active == nullptr && name.IsEmpty()) {
        return;
    }
    auto found = std::find_if(m_controls.begin(), m_controls.end(),
                              [&name](const std::unique_ptr<ParticleEffectControl>& control) {
                                  return control->GetName() == name;
                              });
    // Added before the old effect is stopped; if the system cannot be had, the old one stops all
    // the same and nothing is active.
    if (found == m_controls.end()) {
        found = Add(name);
        if (found == m_controls.end()) {
            StopActive();
            return;
        }
    }
    StopActive();
    // Left at whatever rate its owner last gave it, 0 when it was stopped before.
    m_active = found->get();
}

StringToken ParticleEffectSet::SetActiveRandomOther(IRandomGenerator& random) {
    if (m_controls.empty()) {
        return StringToken();
    }
    const int32_t index = random.RandomIndex(static_cast<int32_t>(m_controls.size()));
    auto chosen =
        std::next(m_controls.begin(),
                  std::clamp<int32_t>(index, 0, static_cast<int32_t>(m_controls.size()) - 1));
    // Steps past the active control, wrapping at the end: of three with the last active, drawing 2
    // gives 0. A lone active control wraps to itself, and SetActive then returns at once.
    if (chosen->get() == m_active) {
        ++chosen;
        if (chosen == m_controls.end()) {
            chosen = m_controls.begin();
        }
    }
    const StringToken name = (*chosen)->GetName();
    SetActive(name);
    return name;
}

void ParticleEffectSet::Clear() {
    for (std::unique_ptr<ParticleEffectControl>& control : m_controls) {
        // Sent while the control still holds its instance, since the reset may drop the last
        // reference.
        Send(MsgType::UnregisterParticleSystem, control->GetInstance());
        control.reset();
    }
    m_controls.clear();
    m_active = nullptr;
}
