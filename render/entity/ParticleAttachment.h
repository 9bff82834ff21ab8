#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>

class IKRPropertyContainer;
class IParticleAttachmentOwner;
class ParticleManager;
class ParticleSystemInstance;
class ResourceDatabase;

// A particle system kept at a named point of an entity. It attaches at once, follows the
// entity's "EnableParticleAttachments" messages (false drops the system, true brings it back)
// and is placed by its owner component each frame.
class ParticleAttachment final : public KRUListener {
public:
    // Everything is borrowed and outlives the attachment; the entity's "GUID" addresses the
    // messages it listens to.
    ParticleAttachment(const UnicodeStringToken& systemName, const StringToken& pointName,
                       IKRPropertyContainer* entity, ResourceDatabase* database,
                       IParticleAttachmentOwner* owner, ParticleManager* particles,
                       KRMessageManager* messages);
    ~ParticleAttachment() override;
    ParticleAttachment(const ParticleAttachment&) = delete;
    ParticleAttachment& operator=(const ParticleAttachment&) = delete;

    // Drops any attached system, then attaches a new instance of the named one and places it;
    // false when the system cannot be loaded.
    bool Load();
    // Moves the attached system to the point: the point's transform, else the entity's.
    void Place();
    // Takes the system out of the particle manager and lets it go.
    void Detach();
    void OnMessage(KRMessage* message) override;

    ParticleSystemInstance* GetInstance() const { return m_instance.Get(); }
    const UnicodeStringToken& GetSystemName() const { return m_systemName; }
    const StringToken& GetPointName() const { return m_pointName; }

private:
    UnicodeStringToken m_systemName;
    StringToken m_pointName;
    KRIntrusivePointer<IKRPropertyContainer> m_entity;
    KRIntrusivePointer<ParticleSystemInstance> m_instance;
    IParticleAttachmentOwner* m_owner;
    ParticleManager* m_particles;
    ResourceDatabase* m_database;
    bool m_subscribed = false;
    int32_t m_target = 0;
};
