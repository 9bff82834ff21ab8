#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "world/attach/SoundAttachment.h"
#include "world/construction/MeshModificationEffects.h"
#include "world/controllers/EffectControllerServices.h"

#include <cstdint>
#include <vector>

class Entity;
class IIdSource;
class IKRPropertyContainer;
class SoundEmitter;
class SoundEmitterFactory;
class SoundEmitterManager;
class SoundSystem;

// What the entity sounds are made with; none of it owned.
struct EntitySoundServices {
    KRMessageManager* messages = nullptr;
    SoundEmitterFactory* factory = nullptr;
    SoundSystem* system = nullptr;
    SoundEmitterManager* emitters = nullptr;
    IIdSource* ids = nullptr;
};

// One entity's own emitter: kept at the entity by its sound attachment, playing what is sent
// to the entity's GUID, with the animal's family, age and voice switches set before each sound.
class EntitySoundController final : public ISoundAttachmentEmitter,
                                    public ISoundEmitter,
                                    public KRUListener {
public:
    // The emitter is made from the description and named "<name>-<bus>-<GUID>", grouped under
    // the GUID's text. Null emitter (a description the factory refuses): IsValid is false.
    EntitySoundController(const EntitySoundServices& services, const StringToken& bus,
                          const IKRPropertyContainer& description,
                          IKRPropertyContainer* entityProperties, uint32_t guid);
    ~EntitySoundController() override;

    bool IsValid() const { return m_emitter != nullptr; }
    SoundEmitter* GetEmitter() const { return m_emitter; }
    uint32_t GetGuid() const { return m_guid; }

    // ISoundAttachmentEmitter: the attachment's per-frame placement and switching.
    void SetPosition(const Vector3& position) override;
    void SetDirection(const Vector3& direction) override;
    void SetActive(int32_t on) override;
    void Release() override;
    // ISoundEmitter: the world's switches ("Footfalls").
    void SetSwitch(const StringToken& group, const StringToken& value) override;

    void OnMessage(KRMessage* message) override;

private:
    bool AcceptsBus(const StringToken& bus) const;
    void SetVoiceSwitches();

    EntitySoundServices m_services;
    StringToken m_bus;
    uint32_t m_guid;
    IKRPropertyContainer* m_entityProperties;
    SoundEmitter* m_emitter = nullptr;
    bool m_defaultBus = false;
};

// The entity sounds of the world by GUID: the attachments' registry and the controllers'
// emitter registry.
class EntitySoundRegistry final : public ISoundAttachmentRegistry, public ISoundEmitterRegistry {
public:
    void Register(IAttachment* attachment, EntitySoundController* controller);
    void Unregister(IAttachment* attachment) override;
    ISoundEmitter* FindEmitter(uint32_t guid) override;
    size_t Count() const { return m_entries.size(); }

private:
    struct Entry {
        IAttachment* attachment;
        EntitySoundController* controller;
    };
    std::vector<Entry> m_entries;
};

// Kind 4 of the attachments: the entity's sound, following the entity or the attach point
// "BoneName" names; "AttachmentName" names its sound bus. An entity without "GUID" gets none.
class SoundAttachmentFactory final : public IAttachmentFactory {
public:
    SoundAttachmentFactory(const EntitySoundServices& services, AttachmentManager* attachments,
                           EntitySoundRegistry* registry)
        : m_services(services), m_attachments(attachments), m_registry(registry) {}
    IAttachment* Create(const StringToken& name, const StringToken& bone,
                        IKRPropertyContainer& description, Entity& entity) override;

private:
    EntitySoundServices m_services;
    AttachmentManager* m_attachments;
    EntitySoundRegistry* m_registry;
};

// The mesh effects' sounds: "PlaySoundFromEntity" to the entity's GUID.
class EntitySoundMessagePlayer final : public IEntitySoundPlayer {
public:
    explicit EntitySoundMessagePlayer(KRMessageManager* messages) : m_messages(messages) {}
    void Play(const StringToken& sound, uint32_t entityGuid) override;

private:
    KRMessageManager* m_messages;
};
