#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "render/entity/AttachPoint.h"
#include "world/attach/AttachmentFactories.h"

#include <cstdint>
#include <memory>

struct Vector3;

// What a sound attachment plays through: the sound side's emitter of one entity.
class ISoundAttachmentEmitter {
public:
    virtual ~ISoundAttachmentEmitter() = default;
    virtual void SetPosition(const Vector3& position) = 0;
    virtual void SetDirection(const Vector3& direction) = 0;
    // 1 on, 0 off.
    virtual void SetActive(int32_t on) = 0;
    // The attachment's last word to it.
    virtual void Release() = 0;
};

// The sound service that knows every sound attachment.
class ISoundAttachmentRegistry {
public:
    virtual ~ISoundAttachmentRegistry() = default;
    virtual void Unregister(IAttachment* attachment) = 0;
};

// Kind 4: an entity's sound emitter that follows the entity. Made only by the sound side's
// factory; it listens for the entity's "SetSoundPropertyForEntity" and "PlaySoundFromEntity".
class SoundAttachment : public AttachmentRecord, public KRUListener {
public:
    // Takes the point it follows over (the entity's, or one of its attach points); the emitter
    // is released, the registry borrowed.
    SoundAttachment(AttachmentUpdateList* list, KRMessageManager* messages,
                    ISoundAttachmentEmitter* emitter, std::unique_ptr<AttachPoint> source,
                    ISoundAttachmentRegistry* registry, uint32_t entityGuid,
                    const StringToken& name, const StringToken& soundName, uint32_t key);
    ~SoundAttachment() override;

    void Update() override;
    int32_t GetKind() const override { return kKindSound; }
    const StringToken& GetName() const override { return m_name; }
    void Enable() override;
    void Disable() override;
    uint32_t GetKey() const override { return m_key; }
    // The sound side answers the entity's sound messages.
    void OnMessage(KRMessage*) override {}

private:
    ISoundAttachmentEmitter* m_emitter;
    std::unique_ptr<AttachPoint> m_source;
    ISoundAttachmentRegistry* m_registry;
    uint32_t m_guid;
    StringToken m_name;
    StringToken m_soundName;
    uint32_t m_key;
    bool m_enabled = false;
};
