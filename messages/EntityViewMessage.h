#pragma once

#include "core/strings/StringToken.h"
#include "messages/EntityMessages.h"

// "AddEntityToView": the entity, for the length of the send, and the render view it joins (an
// empty name for the default view).
class EntityViewMessage final : public ObjectPointerMessage {
public:
    EntityViewMessage(int32_t typeId, KRURefCounted* entity, const StringToken& viewName)
        : ObjectPointerMessage(typeId, entity), m_viewName(viewName) {}

    const StringToken& GetViewName() const { return m_viewName; }

private:
    StringToken m_viewName;
};
