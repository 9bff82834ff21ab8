#pragma once

#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"

// An entity, a name and a number: "GamePhysics" (the behaviour graph's physics events, no
// value) and "CameraRequest" (with one). Delivered at once, so senders keep it on the stack.
class EntityNameValueMessage : public KRMessage {
public:
    // "GamePhysics"; the value stays unset (0).
    EntityNameValueMessage(const EntityHandle& entity, const StringToken& name);
    // "CameraRequest".
    EntityNameValueMessage(const EntityHandle& entity, const StringToken& name, float value);

    KRMessage* Clone() const override;

    const EntityHandle& GetEntity() const { return m_entity; }
    const StringToken& GetName() const { return m_name; }
    float GetValue() const { return m_value; }

protected:
    EntityNameValueMessage(const EntityNameValueMessage& other) = default;

private:
    EntityHandle m_entity;
    StringToken m_name;
    float m_value = 0.0f;
};
