#pragma once

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "render/particles/ParticleEmitter.h"
#include "render/particles/ParticleParam.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"

#include <list>
#include <memory>
#include <vector>

class IRandomGenerator;
class KRMessageManager;
class Matrix44;
class ResourceDatabase;

// Turns one placed particle system up and down, caps its speed, places and aims it, without
// its owner touching particle internals. The limits are the values the file gave: a control
// never pushes an effect beyond what its author made.
class ParticleEffectControl final : public ProxyLink {
public:
    // The name is the one the system was asked for; effect sets compare it.
    ParticleEffectControl(ParticleSystemInstance* instance, const StringToken& name);
    virtual ~ParticleEffectControl();
    ParticleEffectControl(const ParticleEffectControl&) = delete;
    ParticleEffectControl& operator=(const ParticleEffectControl&) = delete;

    void SetTransform(const Matrix44& matrix);
    // Every "ratetospawn" takes the rate, or the authored rate when the rate is greater.
    void SetSpawnRate(float rate);
    void SetSpawnRateScale(float scale);
    // Every "minspeed" and "maxspeed" takes the speed, or the authored speed when greater.
    void SetMaxSpeed(float speed);
    void SetMaxSpeedScale(float scale);
    // Turns the authored direction onto direction (no turn when the file gives none) and
    // places the system at position.
    void SetDirection(const Vector3& position, const Vector3& direction);

    ParticleSystemInstance* GetInstance() const { return m_instance.Get(); }
    const StringToken& GetName() const { return m_name; }
    float GetAuthoredRate() const { return m_authoredRate; }
    float GetAuthoredSpeed() const { return m_authoredSpeed; }
    const Vector3& GetAuthoredDirection() const { return m_authoredDirection; }
    bool HasDirection() const { return m_hasDirection; }
    size_t GetRateParamCount() const { return m_rateParams.size(); }
    size_t GetSpeedParamCount() const { return m_speedParams.size(); }

private:
    // A declared float of one emitter; the emitter tells the control when it goes, so no
    // value is written after its emitter ended.
    struct Param {
        ParticleEmitter* emitter;
        ParticleParamDecl decl;
    };

    void OnProxyDestroyed(ParticleEmitter* emitter) override;
    static void WriteAll(std::vector<Param>& params, float value);

    KRIntrusivePointer<ParticleSystemInstance> m_instance;
    StringToken m_name;
    std::vector<Param> m_rateParams;
    std::vector<Param> m_speedParams;
    std::vector<ParticleEmitter*> m_linked;
    float m_authoredRate = 0.0f;
    float m_authoredSpeed = 0.0f;
    Vector3 m_authoredDirection;
    bool m_hasDirection = false;
};

// The particle effects of one entity, controller or tool: systems made by name, registered
// with the world's live particle systems while the set holds them, one of them optionally the
// active one.
class ParticleEffectSet {
public:
    using Controls = std::list<std::unique_ptr<ParticleEffectControl>>;
    using Position = Controls::iterator;

    // Neither is owned; both must outlive the set. A null target sends nothing.
    ParticleEffectSet(KRMessageManager* target, ResourceDatabase* resources);
    ~ParticleEffectSet();
    ParticleEffectSet(const ParticleEffectSet&) = delete;
    ParticleEffectSet& operator=(const ParticleEffectSet&) = delete;

    // A new control over a new instance of the named system, registered; End() when the
    // system cannot be had.
    Position Add(const StringToken& name);
    // A new control (never a shared one) that starts without spawning.
    void Preload(const StringToken& name);
    void StopActive();
    // Makes the first control of that name active, adding one when there is none; the old
    // active effect stops spawning, the new one's rate is left as its owner last set it.
    void SetActive(const StringToken& name);
    // Any control but the active one becomes active; its name, or the empty token when the
    // set is empty.
    StringToken SetActiveRandomOther(IRandomGenerator& random);
    // Unregisters and destroys every control.
    void Clear();

    Position End() { return m_controls.end(); }
    const Controls& GetControls() const { return m_controls; }
    ParticleEffectControl* GetActive() const { return m_active; }
    const ParticleSystemCache& GetCache() const { return m_cache; }

private:
    void Send(int32_t typeId, ParticleSystemInstance* instance);

    KRMessageManager* m_target;
    Controls m_controls;
    ParticleEffectControl* m_active = nullptr;
    ParticleSystemCache m_cache;
};
