#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "messages/ParticleEventMessages.h"
#include "properties/TypedPropertyValue.h"
#include "render/particles/ParticleSystemDef.h"
#include "world/SettingMessageServices.h"
#include "world/attach/AttachmentFactories.h"

#include <cstdint>
#include <vector>

class AttachmentManager;
class Entity;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
class KRPropertyValueRef;
class Matrix44;
class ParticleManager;
class ParticleSystemInstance;
class ResourceDatabase;
class SurfaceTypeTable;

// An entry of an entity's "StoppableParticleSystems": one particle system the next
// "ParticleStopEvent" for the entity stops. Holds a reference.
class StoppableParticleValue final
    : public TypedPropertyValue<StoppableParticleValue, KRIntrusivePointer<ParticleSystemInstance>,
                                KRValueFamily::Distinct, false> {
public:
    explicit StoppableParticleValue(ParticleSystemInstance* instance);
    StoppableParticleValue(const StoppableParticleValue& other);
    ~StoppableParticleValue() override;
    ParticleSystemInstance* Get() const { return m_payload.Get(); }
};

// "ParticleAttachEvent" with what the attachment needs: the entity's GUID (the first word),
// the system's path, the attach point and whether "ParticleStopEvent" stops it (flag bit 0).
class ParticleAttachRequest final : public ParticleAttachEventMessage {
public:
    ParticleAttachRequest(uint32_t guid, const UnicodeStringToken& system,
                          const StringToken& attachPoint, bool stoppable);
    KRMessage* Clone() const override;

    uint32_t GetGUID() const { return GetValue(0); }
    const UnicodeStringToken& GetSystem() const { return m_system; }
    const StringToken& GetAttachPoint() const { return m_attachPoint; }
    bool IsStoppable() const { return (GetFlags() & 1u) != 0; }

private:
    UnicodeStringToken m_system;
    StringToken m_attachPoint;
};

// The setting's message front end to the particle manager: starts systems at entities,
// bones, transforms and surfaces, stops an entity's stoppable ones, registers systems others
// made, and attaches systems to entities until they finish. Started systems belong to the
// particle manager; the service keeps only each entity's "StoppableParticleSystems" and the
// systems it started, which leave the manager with the setting.
class ParticleService final : public SettingEntitiesMember, public KRUListener {
public:
    struct Services {
        KRMessageManager* messages = nullptr;
        ParticleManager* particles = nullptr;
        // Null: the current setting's entity manager.
        ISettingEntityAccess* entities = nullptr;
        ResourceDatabase* database = nullptr;
        const SurfaceTypeTable* surfaceTypes = nullptr;
        AttachmentManager* attachments = nullptr;
    };

    explicit ParticleService(const Services& services);
    ~ParticleService() override;

    // A new running instance of the named system placed at the transform and handed to the
    // particle manager; null when the system cannot be loaded.
    ParticleSystemInstance* Spawn(const StringToken& name, const Matrix44& transform);

    void OnMessage(KRMessage* message) override;

    // The entity's list of stoppable systems, made on first use.
    static void AddStoppable(Entity& entity, ParticleSystemInstance* instance);
    // Kills every listed system's particles, then empties the list.
    static void StopAllStoppable(Entity& entity);
    // The first entry of the instance goes.
    static void RemoveStoppable(Entity& entity, const ParticleSystemInstance* instance);
    static bool IsStoppable(const Entity& entity, const ParticleSystemInstance* instance);
    // Where "ParticleTriggerAtTransformEvent" places its system: "Transform" (the identity when
    // missing), its rotation dropped with "ForceIdentity". The payload is left as it is.
    static Matrix44 TriggerTransform(const KRPropertyMap& payload);

private:
    void OnTrigger(KRMessage& message);
    void OnTriggerAtTransform(KRMessage& message);
    void OnSurfaceTrigger(KRMessage& message);
    void OnStop(KRMessage& message);
    void OnRegister(KRMessage& message, bool add);
    void OnAttach(KRMessage& message);
    StringToken SystemNameOf(const KRPropertyValueRef* holder);

    Services m_services;
    ParticleSystemCache m_cache;
    // What the service started: a looping system started in this setting would otherwise
    // go on drawing, at its place in this setting, in the next one.
    std::vector<KRIntrusivePointer<ParticleSystemInstance>> m_started;
    UnicodeStringToken m_lastWide;
    StringToken m_lastNarrow;
};

// A system attached to an entity by "ParticleAttachEvent": it follows the entity's attach
// point until nobody but this record (and the entity's stoppable list, while it lists it)
// holds the instance, i.e. the particle manager dropped it as finished, and then leaves.
class ServiceParticleAttachment final : public ParticleAttachmentRecord {
public:
    ServiceParticleAttachment(const AttachmentFactoryServices& services,
                              const UnicodeStringToken& system, const StringToken& attachPoint,
                              Entity& entity, bool removeEntityWhenDone, bool stoppable);
    ~ServiceParticleAttachment() override;

    // May delete the record: nothing of it is touched afterwards.
    void Update() override;

private:
    AttachmentManager* m_manager;
    KRMessageManager* m_messages;
    bool m_removeEntityWhenDone;
    // Compared only: the entity's list holds the reference.
    const ParticleSystemInstance* m_listed = nullptr;
};
