#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "render/entity/IRenderEntity.h"
#include "world/EntityWorldServices.h"
#include "world/attach/IAttachment.h"

#include <cstdint>
#include <memory>

class AttachmentManager;
class AttachmentUpdateList;
class Entity;
class EventList;
class IEntityGraveyard;
class IKRPropertyContainer;
class KRMessageFactory;
class KRMessageManager;
class ParticleAttachment;
class ParticleManager;
class ParticleSystemInstance;
class ResourceDatabase;

// Makes the records an attachment description of one "AttachmentType" asks for.
class IAttachmentFactory : public IAttachmentTypeHandler {
public:
    ~IAttachmentFactory() override = default;
    // A new record for the entity, or null. The description is only read.
    virtual IAttachment* Create(const StringToken& name, const StringToken& bone,
                                IKRPropertyContainer& description, Entity& entity) = 0;
};

// Makes the factories of kind 4 (an entity's own sound); the sound side supplies it.
class ISoundAttachmentFactoryMaker {
public:
    virtual ~ISoundAttachmentFactoryMaker() = default;
    // A new factory the caller owns; its records go on the manager's update list.
    virtual IAttachmentFactory* CreateSoundFactory(AttachmentManager* manager) = 0;
};

// What the particle and event records are made with; all borrowed.
struct AttachmentFactoryServices {
    // Its update list takes new records; self-destructing ones leave through it.
    AttachmentManager* manager = nullptr;
    ResourceDatabase* database = nullptr;
    ParticleManager* particles = nullptr;
    KRMessageManager* messages = nullptr;
    KRMessageFactory* messageFactory = nullptr;
    // Where a self-destructing system's parent goes; read at each use, may be null.
    IEntityGraveyard* const* graveyard = nullptr;
    // The sound side's maker of kind 4, read when a factory is asked for; null or holding null
    // gives the null factory.
    ISoundAttachmentFactoryMaker* const* sounds = nullptr;
};

// Puts itself on the update list when made and takes itself off when deleted.
class AttachmentRecord : public IAttachment {
public:
    ~AttachmentRecord() override;
    AttachmentRecord(const AttachmentRecord&) = delete;
    AttachmentRecord& operator=(const AttachmentRecord&) = delete;

protected:
    explicit AttachmentRecord(AttachmentUpdateList* list);

private:
    AttachmentUpdateList* m_list;
};

// Kind 5: a particle system at a point of its entity, placed each frame.
class ParticleAttachmentRecord : public AttachmentRecord, public IParticleAttachmentOwner {
public:
    ParticleAttachmentRecord(const AttachmentFactoryServices& services,
                             const UnicodeStringToken& system, const StringToken& bone,
                             Entity& entity);
    ~ParticleAttachmentRecord() override;

    void Update() override;
    int32_t GetKind() const override { return kKindParticle; }
    const StringToken& GetName() const override { return m_name; }
    // Brings a dropped system back; drops it.
    void Enable() override;
    void Disable() override;

    IRenderEntity* GetEntity() override;
    void RegisterAttachment(ParticleAttachment*) override {}
    void UnregisterAttachment(ParticleAttachment*) override {}

    ParticleSystemInstance* GetInstance() const;
    const StringToken& GetBone() const;
    Entity& GetOwner() const { return m_entity; }

protected:
    ParticleAttachment& GetAttachment() { return *m_particles; }

private:
    StringToken m_name;
    Entity& m_entity;
    std::unique_ptr<ParticleAttachment> m_particles;
};

// A particle record that goes once its system has no live particle left (or has been
// dropped); with DestroyParent its entity then goes to the graveyard. A Stoppable one stops
// emitting on "EnableParticleAttachments" false instead of dropping the system.
class SelfDestructingParticleAttachment final : public ParticleAttachmentRecord,
                                                public KRUListener {
public:
    SelfDestructingParticleAttachment(const AttachmentFactoryServices& services,
                                      const UnicodeStringToken& system, const StringToken& bone,
                                      Entity& entity, bool destroyParent, bool stoppable);
    ~SelfDestructingParticleAttachment() override;

    // May delete the record: nothing of it is touched afterwards.
    void Update() override;
    void OnMessage(KRMessage* message) override;

    bool GetDestroyParent() const { return m_destroyParent; }
    bool IsStoppable() const { return m_stoppable; }

private:
    AttachmentManager* m_manager;
    IEntityGraveyard* const* m_graveyard;
    bool m_destroyParent;
    bool m_stoppable;
    bool m_sawParticles = false;
    int32_t m_target = 0;
};

// Kind 6: the entity's activate and deactivate event lists, run by Enable and Disable.
class EventAttachmentRecord final : public AttachmentRecord {
public:
    EventAttachmentRecord(const AttachmentFactoryServices& services, const StringToken& name,
                          IKRPropertyContainer& description, Entity& entity);
    ~EventAttachmentRecord() override;

    void Update() override {}
    int32_t GetKind() const override { return kKindEvent; }
    const StringToken& GetName() const override;
    void Enable() override;
    void Disable() override;

private:
    std::unique_ptr<EventList> m_events;
};

// "AttachmentType" 3.
class ParticleAttachmentFactory final : public IAttachmentFactory {
public:
    explicit ParticleAttachmentFactory(const AttachmentFactoryServices& services)
        : m_services(services) {}
    IAttachment* Create(const StringToken& name, const StringToken& bone,
                        IKRPropertyContainer& description, Entity& entity) override;

private:
    AttachmentFactoryServices m_services;
};

// "AttachmentType" 5.
class EventAttachmentFactory final : public IAttachmentFactory {
public:
    explicit EventAttachmentFactory(const AttachmentFactoryServices& services)
        : m_services(services) {}
    IAttachment* Create(const StringToken& name, const StringToken& bone,
                        IKRPropertyContainer& description, Entity& entity) override;

private:
    AttachmentFactoryServices m_services;
};

// "AttachmentType" 4 until sound emitters exist: makes none.
class NullSoundAttachmentFactory final : public IAttachmentFactory {
public:
    IAttachment* Create(const StringToken&, const StringToken&, IKRPropertyContainer&,
                        Entity&) override {
        return nullptr;
    }
};
