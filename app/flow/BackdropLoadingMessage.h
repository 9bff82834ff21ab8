#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRPropertyMapMessage.h"

// "LoadingNewBackdropThroughPropertyMap": the backdrop's property map as the payload, and the
// backdrop's name beside it. The setting's environment builds and sends it when a backdrop has
// loaded.
class BackdropLoadingMessage : public KRPropertyMapMessage {
public:
    BackdropLoadingMessage(int32_t typeId, KRPropertyMap* backdropMap, const StringToken& name)
        : KRPropertyMapMessage(typeId, backdropMap), m_name(name) {}

    // The payload is copied, as for every property-map message; the name is shared.
    KRMessage* Clone() const override;

    const StringToken& GetName() const { return m_name; }

protected:
    BackdropLoadingMessage(const BackdropLoadingMessage& other) = default;

private:
    StringToken m_name;
};
