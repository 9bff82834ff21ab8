#pragma once

#include "core/refs/EntityHandle.h"

#include <cstdint>

class Entity;
class StringToken;

// Something an entity carries and the attachment manager updates once a frame: another
// entity, a particle system, a sound emitter or a pair of event lists.
class IAttachment {
public:
    static constexpr int32_t kKindEntity = 1;
    static constexpr int32_t kKindSound = 4;
    static constexpr int32_t kKindParticle = 5;
    static constexpr int32_t kKindEvent = 6;

    virtual ~IAttachment() = default;
    virtual void Update() = 0;
    virtual int32_t GetKind() const = 0;
    virtual const StringToken& GetName() const = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;

    // What lookups compare: an entity attachment's id is its child's GUID, a sound's key the
    // value it was made with.
    virtual uint32_t GetId() const { return 0; }
    virtual uint32_t GetKey() const { return 0; }
    // Entity attachments only; null or empty for the others.
    virtual Entity* GetParent() const { return nullptr; }
    virtual EntityHandle GetChildHandle() const { return EntityHandle(); }
    // False when the record cannot take its place (its bone is unknown, say).
    virtual bool Initialize() { return true; }
    virtual void NotifyBuildComplete() {}
    virtual void NotifyRemovedFromWorld() {}
};
