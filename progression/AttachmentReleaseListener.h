#pragma once

#include "messages/KRUListener.h"

class AttachmentManager;
class ISettingEntityAccess;
class KRMessageManager;

// "ReleaseAttachments": everything attached to the entity of the payload's "GUID" comes off
// it, and every released entity with a body is thrown with the payload's "Impulse".
class AttachmentReleaseListener final : public KRUListener {
public:
    AttachmentReleaseListener(KRMessageManager* messages, AttachmentManager* attachments,
                              ISettingEntityAccess* entities);
    ~AttachmentReleaseListener() override;

    void OnMessage(KRMessage* message) override;

private:
    AttachmentManager* m_attachments;
    ISettingEntityAccess* m_entities;
};
