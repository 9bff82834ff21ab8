#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/IThrowResponse.h"
#include "world/spawn/SpawnPointPlacement.h"

class KRMessageManager;

// "ReleaseAttachments": a thrown entity lets go of what holds it, takes the impulse, and leaves.
class ReleaseAttachmentsThrowResponse final : public IThrowResponse {
public:
    ReleaseAttachmentsThrowResponse(KRMessageManager* messages, KRPropertyMap* map)
        : m_operator(new ReleaseAndRemoveOperator(messages)), m_map(map) {}

    int32_t GetResponseType() const override { return 0; }
    void Throw(Entity& entity, const Vector3& impulse) override {
        m_operator->Apply(entity, impulse);
    }

private:
    KRIntrusivePointer<ReleaseAndRemoveOperator> m_operator;
    KRIntrusivePointer<KRPropertyMap> m_map;
};

// Makes the throw responses over the bus, read at each use (it exists only after the data's
// loaders are made).
class ThrowResponseMaker final : public IThrowResponseFactory {
public:
    explicit ThrowResponseMaker(KRMessageManager* const* messages) : m_messages(messages) {}

    IThrowResponse* CreateReleaseAttachments(void* /*context*/, KRPropertyMap* map) override {
        return new ReleaseAttachmentsThrowResponse(m_messages != nullptr ? *m_messages : nullptr,
                                                   map);
    }

private:
    KRMessageManager* const* m_messages;
};
