#pragma once

#include "core/refs/KRURefCounted.h"

#include <cstdint>

class Entity;
class KRPropertyMap;
struct Vector3;

// What an object does when the player throws it: a rule of the world subsystem, shared by
// counted reference and held by "ThrowResponse" values.
class IThrowResponse : public KRURefCounted {
public:
    ~IThrowResponse() override = default;

    // The response's kind, a value of ePGThrowResponseType.
    virtual int32_t GetResponseType() const = 0;
    // Takes the throw of the entity in place of the impulse the player would give it.
    virtual void Throw(Entity& entity, const Vector3& impulse) = 0;
};

// The world subsystem's maker of throw responses. Only "ReleaseAttachments" (type 0) exists.
class IThrowResponseFactory {
public:
    virtual ~IThrowResponseFactory() = default;

    // A new response holding context and map (count 0), or null when none can be made.
    virtual IThrowResponse* CreateReleaseAttachments(void* context, KRPropertyMap* map) = 0;
};
