/*
 * Switches particle effects on and off by message: one named effect at an owner, and a weather set
 * made of an effect above the camera and others fixed at model nodes. SwitchableParticle takes the
 * name from the message and reads its owner's placement again on each Update. WeatherEffects
 * builds its controls up front, and the two weather messages only register or unregister them. Its
 * m_active flag ties the rest together: Update moves the camera effect, and the destructor
 * unregisters, only while it is set.
 */
#include "world/controllers/ParticleSwitchControllers.h"

#include "core/math/Matrix44.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "render/particles/ParticleEffectSet.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/controllers/OwnerReads.h"
#include "world/controllers/TriggerControllers.h"

#include <new>
#include <string>

namespace {

struct ParticleSwitchKeys {
    StringToken boolValue{"BoolValue"};
    StringToken particleSystem{"ParticleSystem"};
    StringToken transform{"Transform"};
    StringToken switchableTransform{"SwitchableParticleTransform"};
    StringToken cameraDistance{"CameraNodeDistance"};
    StringToken cameraParticles{"CameraParticles"};
    StringToken staticNodes{"StaticNodeList"};
};

const ParticleSwitchKeys& ParticleSwitchKey() {
    static const ParticleSwitchKeys keys;
    return keys;
}

// A name held as a token, or as wide text of plain characters; the empty token otherwise.
StringToken ParticleSwitchName(const KRPropertyValueRef* holder) {
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (const StringToken* token = PayloadAs<StringTokenValue>(value)) {
        return *token;
    }
    // Wide text may be held as a resource name or as a plain wide token, so both types are tried.
    const UnicodeStringToken* wide = PayloadAs<ResourcePropertyValue>(value);
    if (wide == nullptr) {
        wide = PayloadAs<UnicodeStringTokenPropertyValue>(value);
    }
    if (wide == nullptr || wide->CStr() == nullptr) {
        return StringToken();
    }
    std::string narrow;
    for (const char16_t* c = wide->CStr(); *c != u'\0'; ++c) {
        // One character outside ASCII rejects the whole name. Cutting it down to a char would give
        // a different name, which could match the wrong system.
        if (*c >= 0x80) {
            return StringToken();
        }
        narrow.push_back(static_cast<char>(*c));
    }
    return StringToken(narrow.c_str());
}

// The result points into the property's own value, so callers copy or multiply it at once and
// don't keep it.
const Matrix44* ParticleSwitchMatrix(const IKRPropertyContainer& map, const StringToken& key) {
    const KRPropertyValueRef* holder = map.Get(key);
    return PayloadAs<TransformPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
}

// Null means that the cache gave no instance or that the allocation failed; both callers accept
// that and go without the effect.
std::unique_ptr<ParticleEffectControl>
ParticleSwitchControl(ParticleSystemCache& cache, const StringToken& name, const Matrix44& at) {
    KRIntrusivePointer<ParticleSystemInstance> instance = cache.Get(name);
    if (instance.Get() == nullptr) {
        return nullptr;
    }
    // For the static weather effects this is the only time a place is set; nothing moves them
    // later.
    instance->SetTransform(at);
    return std::unique_ptr<ParticleEffectControl>(new (std::nothrow)
                                                      ParticleEffectControl(instance.Get(), name));
}

} // namespace

SwitchableParticle::SwitchableParticle(KRMessageManager* messages, uint32_t context,
                                       const EntityHandle& owner, ResourceDatabase* resources)
    : KRController(messages, context), m_owner(owner),
      m_effects(new ParticleEffectSet(messages, resources)) {
    if (messages != nullptr) {
        messages->SubscribeTarget(static_cast<int32_t>(ControllerOwnerGuid(owner)),
                                  MsgType::ChangeStaticParticles, Listener());
    }
}

SwitchableParticle::~SwitchableParticle() = default;

Matrix44 SwitchableParticle::Placement() const {
    Matrix44 placed;
    const Entity* owner = m_owner.Get();
    if (owner == nullptr) {
        return placed;
    }
    // Read through the owner each time: a replaced value would leave a kept address dangling.
    if (const Matrix44* transform = ParticleSwitchMatrix(*owner, ParticleSwitchKey().transform)) {
        placed = *transform;
    }
    // The offset is on the left, so it applies first and the owner's transform after it. With an
    // unturned owner at (10, 0, 5), an offset of (0, 2, 0) ends at (10, 2, 5). Swapping the
    // factors would stop the offset from turning with the owner.
    if (const Matrix44* local =
            ParticleSwitchMatrix(*owner, ParticleSwitchKey().switchableTransform)) {
        // An offset in the owner's frame: turned, scaled and moved with the owner.
        placed = *local * placed;
    }
    return placed;
}

void SwitchableParticle::HandleMessage(KRMessage* message) {
    // The cast also gives null for a null message, so the test below can use the message once
    // change is known to be set.
    const auto* change = dynamic_cast<const KRPropertyMapMessage*>(message);
    if (change == nullptr || message->GetTypeId() != MsgType::ChangeStaticParticles ||
        change->GetPayload() == nullptr) {
        return;
    }
    const KRPropertyMap& payload = *change->GetPayload();
    // An absent flag counts as true, so a payload with just a name switches the effect on.
    if (!owner_reads::Bool(payload, ParticleSwitchKey().boolValue, true)) {
        m_effects->StopActive();
        return;
    }
    m_effects->SetActive(ParticleSwitchName(payload.Get(ParticleSwitchKey().particleSystem)));
    if (ParticleEffectControl* active = m_effects->GetActive()) {
        // Placed at once; otherwise the effect would stay at its former place until the next
        // Update.
        active->SetTransform(Placement());
        active->SetSpawnRateScale(1.0f);
    }
}

void SwitchableParticle::Update() {
    if (ParticleEffectControl* active = m_effects->GetActive()) {
        active->SetTransform(Placement());
    }
}

WeatherEffects::WeatherEffects(KRMessageManager* messages, uint32_t context,
                               const EntityHandle& owner, ResourceDatabase* resources,
                               ISettingCameraService* camera,
                               const IKRPropertyContainer& description)
    : KRController(messages, context), m_cache(new ParticleSystemCache(resources)),
      m_cameraService(camera),
      m_cameraDistance(owner_reads::Float(description, ParticleSwitchKey().cameraDistance, 1.0f)) {
    // GetValueOrDefault returns a pointer, either to the found value or to this one, so it has to
    // live until that pointer has been read.
    const StringToken none;
    m_camera = ParticleSwitchControl(
        *m_cache,
        *description.GetValueOrDefault<StringToken>(ParticleSwitchKey().cameraParticles, &none),
        Matrix44());
    KRIntrusivePointer<KRPropertyVector> nodes;
    Entity* entity = owner.Get();
    IModelComponent* model = entity != nullptr ? entity->GetModelComponent() : nullptr;
    // The static effects need a model to resolve their nodes. Without an owner, a model or a node
    // list only the camera effect is made.
    if (model != nullptr && description.GetVectorOr(nodes, ParticleSwitchKey().staticNodes, {}) &&
        nodes.Get() != nullptr) {
        for (int32_t i = 0; i < nodes->Count(); ++i) {
            const KRPropertyValueRef* holder = nodes->HolderAt(i);
            const auto* pair =
                PayloadAs<PairPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
            if (pair == nullptr || pair->Get() == nullptr) {
                continue;
            }
            NodeReference node;
            Matrix44 local;
            // A node the model lacks leaves its entry out.
            if (!model->ResolveNode(ParticleSwitchName((*pair)->First()), node) ||
                !model->GetNodeTransform(node, local)) {
                continue;
            }
            // The node's local transform comes first and the owner's world matrix after it, which
            // gives the node's place in the world at this moment. An owner that moves later
            // doesn't take these effects along.
            auto control = ParticleSwitchControl(*m_cache, ParticleSwitchName((*pair)->Second()),
                                                 local * entity->GetWorldMatrix());
            if (control != nullptr) {
                m_static.push_back(std::move(control));
            }
        }
    }
    // Nothing has been registered so far; the controls wait for the activation message. These
    // subscriptions have no target, so the weather messages aren't tied to an owner.
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ActivateWeatherMachine, Listener());
        messages->Subscribe(MsgType::DeactivateWeatherMachine, Listener());
    }
}

WeatherEffects::~WeatherEffects() {
    // Unregistering has to come before the controls are released, because each message carries an
    // instance pointer taken from a control.
    if (m_active) {
        SendAll(MsgType::UnregisterParticleSystem);
    }
    // Released here, while m_cache still exists, so the order in which the members are declared
    // doesn't matter.
    m_camera.reset();
    m_static.clear();
}

// Registering and unregistering share this walk, so both reach the same set of instances. Each
// message lives on the stack and ends with its turn, so receivers can't keep a pointer to it.
void WeatherEffects::SendAll(int32_t type) {
    KRMessageManager* messages = Messages();
    if (messages == nullptr) {
        return;
    }
    if (m_camera != nullptr) {
        ObjectPointerMessage message(type, m_camera->GetInstance());
        messages->Send(&message);
    }
    for (const auto& control : m_static) {
        ObjectPointerMessage message(type, control->GetInstance());
        messages->Send(&message);
    }
}

void WeatherEffects::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::ActivateWeatherMachine) {
        m_active = true;
        SendAll(MsgType::RegisterParticleSystem);
    } else if (message->GetTypeId() == MsgType::DeactivateWeatherMachine) {
        m_active = false;
        SendAll(MsgType::UnregisterParticleSystem);
    }
}

void WeatherEffects::Update() {
    Vector3 at;
    // The camera is asked last, and only for active weather that has a camera effect. If it has no
    // position to give, the effect stays where it was.
    if (!m_active || m_camera == nullptr || m_cameraService == nullptr ||
        !m_cameraService->GetCurrentPosition(at)) {
        return;
    }
    Matrix44 above;
    // The distance is added to y alone: a camera at height 10 with the default distance of 1 puts
    // the effect at 11.
    above.Translation(at.x, at.y + m_cameraDistance, at.z);
    m_camera->SetTransform(above);
}

KRController* SwitchableParticleFactory::Create(KRMessageManager* messages,
                                                const EntityHandle& owner, IKRPropertyContainer&) {
    // The description goes unused, since the placement is read from the owner and the effect name
    // comes with each message.
    return new (std::nothrow)
        SwitchableParticle(messages, m_services.context, owner, m_setting.resources);
}

KRController* WeatherEffectsFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                            IKRPropertyContainer& description) {
    // No owner check is needed here: with a null owner the constructor leaves out the static
    // effects and still makes the camera one.
    return new (std::nothrow) WeatherEffects(messages, m_services.context, owner,
                                             m_setting.resources, m_setting.camera, description);
}
