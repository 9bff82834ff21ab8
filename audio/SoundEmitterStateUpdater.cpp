/*
 * Works out how the surroundings change the sound of the manager's emitters. One tracker keeps the
 * environment read from backdrop loading messages, the other the entities that carry "SoundData";
 * both are fed by messages and then visit the emitters. Tick gathers frame time and calls Refresh,
 * which takes each emitter past the occlusion tracker and then the environment tracker. The
 * results are set on the emitter, while SoundEmitterManager::ApplyEmitterState runs at its own
 * pace, in the manager's Update.
 */
#include "audio/SoundEmitterStateUpdater.h"

#include "app/flow/BackdropLoadingMessage.h"
#include "audio/SoundDataAccess.h"
#include "audio/SoundEmitterManager.h"
#include "audio/SoundSystem.h"
#include "core/math/Ray.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/IPhysicsComponent.h"

#include <algorithm>
#include <cmath>

namespace {

// At this distance or less there is no usable direction to the emitter: Visit would divide by a
// length of nearly zero.
constexpr float kAtListener = 0.00001f;

} // namespace

SoundEnvironmentTracker::SoundEnvironmentTracker(KRMessageManager* messages)
    : KRUListener(messages) {
    m_default.value = 1.0f;
    m_backdrop = m_default;
    m_current = m_default;
    if (messages != nullptr) {
        messages->Subscribe(MsgType::LoadingNewBackdropThroughPropertyMap, this);
        // A camera switch selects no environment of its own.
        messages->Subscribe(MsgType::SwitchCamera, this);
    }
}

SoundEnvironmentTracker::~SoundEnvironmentTracker() = default;

void SoundEnvironmentTracker::OnMessage(KRMessage* message) {
    if (message == nullptr ||
        message->GetTypeId() != MsgType::LoadingNewBackdropThroughPropertyMap) {
        return;
    }
    const auto* loading = dynamic_cast<const KRPropertyMapMessage*>(message);
    if (loading != nullptr && loading->GetPayload() != nullptr) {
        OnBackdropLoading(*loading->GetPayload());
    }
}

// A backdrop without "Sound" leaves the current environment in force; one with "Sound" but no
// complete environment puts back the default. An effect without a power, for example, gives no
// name and 1.0, and Visit then clears the emitters' environment.
void SoundEnvironmentTracker::OnBackdropLoading(const IKRPropertyContainer& backdrop) {
    KRIntrusivePointer<IKRPropertyContainer> sound = sound_data::Map(backdrop, "Sound");
    if (!sound) {
        return;
    }
    SoundEnvironmentSend environment = m_default;
    // Without its effect or its power the environment is none.
    if (KRIntrusivePointer<IKRPropertyContainer> map =
            sound_data::Map(*sound, "SoundEnvironment")) {
        const StringToken* effect =
            map->GetValueOrDefault<StringToken>(StringToken("SoundEnvironmentEffect"), nullptr);
        const float* power = sound_data::Float(*map, "SoundEnvironmentPower");
        if (effect != nullptr && power != nullptr) {
            environment.name = *effect;
            environment.value = *power;
        }
    }
    m_backdrop = environment;
    m_current = m_backdrop;
}

void SoundEnvironmentTracker::Visit(SoundEmitter& emitter) const {
    if (!m_current.name.IsEmpty()) {
        emitter.SetEnvironment(m_current);
    } else {
        emitter.ClearEnvironment();
    }
}

// Nothing is scanned here: an entity already in the world before this point has to be handed to
// AddOccluder.
SoundOcclusionTracker::SoundOcclusionTracker(KRMessageManager* messages, SoundSystem* system)
    : KRUListener(messages), m_system(system),
      m_occluders(std::make_unique<EntityCollection>(messages)) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::EntityAddedToWorld, this);
        messages->Subscribe(MsgType::EntityRemovedFromWorld, this);
    }
}

SoundOcclusionTracker::~SoundOcclusionTracker() = default;

uint32_t SoundOcclusionTracker::OccluderCount() const {
    return m_occluders->Count();
}

void SoundOcclusionTracker::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const auto* withHandle = dynamic_cast<const EntityHandleMessage*>(message);
    if (withHandle == nullptr) {
        return;
    }
    Entity* entity = withHandle->GetEntityHandle().Get();
    if (entity == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::EntityAddedToWorld) {
        AddOccluder(entity);
    } else if (message->GetTypeId() == MsgType::EntityRemovedFromWorld) {
        RemoveOccluder(entity);
    }
}

void SoundOcclusionTracker::AddOccluder(Entity* entity) {
    if (entity != nullptr && sound_data::Map(*entity, "SoundData")) {
        m_occluders->Add(entity);
    }
}

// Membership is tested, not "SoundData", so an entity that has lost its data since it was added
// still leaves.
void SoundOcclusionTracker::RemoveOccluder(Entity* entity) {
    if (entity != nullptr && m_occluders->Holds(entity)) {
        m_occluders->Remove(entity);
    }
}

// The strongest occluder wins for each level on its own; nothing is summed. Two hits with
// occlusion 0.3 and 0.7 and obstruction 0.5 and 0.2 give 0.7 and 0.5. Both levels start at 0 and
// are set in every case, so an emitter at the listener, or with occlusion turned off, loses what
// an earlier visit set.
void SoundOcclusionTracker::Visit(SoundEmitter& emitter) const {
    float occlusion = 0.0f;
    float obstruction = 0.0f;
    const Vector3 listener = m_system != nullptr ? m_system->GetListenerPosition() : Vector3();
    const Vector3 toEmitter = emitter.GetPosition() - listener;
    const float length = std::sqrt(toEmitter.LengthSquared());
    if (emitter.IsOcclusionEnabled() && length > kAtListener) {
        Ray ray;
        // The direction is made unit length and the distance goes to RayCast apart: an offset of
        // (3, 0, 4) gives length 5 and direction (0.6, 0, 0.8).
        ray.Set(listener, toEmitter * (1.0f / length));
        for (Entity* occluder = m_occluders->First(); occluder != nullptr;
             occluder = m_occluders->Next()) {
            IPhysicsComponent* physics = occluder->GetPhysicsComponent();
            if (physics == nullptr) {
                continue;
            }
            Vector3 hit;
            Vector3 normal;
            if (!physics->RayCast(occluder->GetWorldMatrix(), ray, length, hit, normal, false)) {
                continue;
            }
            KRIntrusivePointer<IKRPropertyContainer> data = sound_data::Map(*occluder, "SoundData");
            if (!data) {
                continue;
            }
            if (const float* value = sound_data::Float(*data, "SoundOcclusion")) {
                occlusion = std::max(occlusion, *value);
            }
            if (const float* value = sound_data::Float(*data, "SoundObstruction")) {
                obstruction = std::max(obstruction, *value);
            }
        }
    }
    // Each level goes where its name says.
    emitter.SetObstructionOcclusion(obstruction, occlusion, 0);
}

SoundEmitterStateUpdater::SoundEmitterStateUpdater(KRMessageManager* messages, SoundSystem* system,
                                                   SoundEmitterManager* emitters)
    : m_emitters(emitters), m_occlusion(messages, system), m_environment(messages) {}

SoundEmitterStateUpdater::~SoundEmitterStateUpdater() = default;

void SoundEmitterStateUpdater::Tick(float dt) {
    m_accumulator += dt;
    if (m_accumulator > kRefreshInterval) {
        Refresh();
        m_accumulator = 0.0f;
    }
}

// Free pool emitters are in no group and are not visited; once lent, one gets its levels at the
// next refresh.
void SoundEmitterStateUpdater::Refresh() {
    if (m_emitters == nullptr) {
        return;
    }
    for (const auto& [groupName, group] : m_emitters->GetGroups()) {
        for (const auto& [name, emitter] : group) {
            m_occlusion.Visit(*emitter);
            m_environment.Visit(*emitter);
        }
    }
}
