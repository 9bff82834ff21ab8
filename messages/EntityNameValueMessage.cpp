/*
 * Builds a message whose type id follows from the constructor chosen: two arguments give
 * GamePhysics, three give CameraRequest.
 */
#include "messages/EntityNameValueMessage.h"

#include "messages/MessageTypeIds.h"

// The id is read from the MsgType global at construction, so the ids must be assigned before then.
EntityNameValueMessage::EntityNameValueMessage(const EntityHandle& entity, const StringToken& name)
    : KRMessage(MsgType::GamePhysics), m_entity(entity), m_name(name) {}

EntityNameValueMessage::EntityNameValueMessage(const EntityHandle& entity, const StringToken& name,
                                               float value)
    : KRMessage(MsgType::CameraRequest), m_entity(entity), m_name(name), m_value(value) {}

KRMessage* EntityNameValueMessage::Clone() const {
    return new EntityNameValueMessage(*this);
}
