#pragma once

#include "core/strings/StringToken.h"
#include "messages/EntityMessages.h"

#include <cstdint>

// "AddEntityToView": the entity the builder has just made (not counted; it lives through the
// send) and the render group it is drawn in.
class AddEntityToViewMessage final : public ObjectPointerMessage {
public:
    AddEntityToViewMessage(int32_t typeId, KRURefCounted* entity, const StringToken& viewName)
        : ObjectPointerMessage(typeId, entity), m_viewName(viewName) {}

    const StringToken& GetViewName() const { return m_viewName; }

private:
    StringToken m_viewName;
};
