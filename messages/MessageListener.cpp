/*
 * Subscribes a handler to four selection messages when it is constructed and drops those
 * subscriptions when it is destroyed. In between, OnMessage compares the incoming type id with the
 * MsgType globals and turns a match into one of the virtual calls that derived handlers implement.
 * Those globals must be filled before a listener is constructed, because until then they are all 0
 * and the four subscriptions would not tell the messages apart.
 */
#include "messages/MessageListener.h"

#include "core/strings/GlobalTokens.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"

namespace {

// The function-local static is built on the first call, so the key does not depend on the order in
// which other files' globals are initialised.
const StringToken& GuidKey() {
    static const StringToken key("GUID");
    return key;
}

} // namespace

MessageListener::MessageListener(KRMessageManager* manager, SettingManager* settings,
                                 SelectionHighlight* highlight, IRALDevice* device,
                                 ActiveCameraHolder* cameraHolder)
    : KRUListener(manager), m_settings(settings), m_highlight(highlight), m_device(device),
      m_cameraHolder(cameraHolder) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::ClearSelectionGraphics, this);
        manager->Subscribe(MsgType::RemoveAllEntitySelectionGraphics, this);
        manager->Subscribe(MsgType::RenderSelectionGraphics, this);
        manager->Subscribe(MsgType::EntityRemovedFromWorld, this);
    }
}

MessageListener::~MessageListener() {
    if (KRMessageManager* manager = GetManager()) {
        manager->Unsubscribe(MsgType::ClearSelectionGraphics, this);
        manager->Unsubscribe(MsgType::RenderSelectionGraphics, this);
        manager->Unsubscribe(MsgType::EntityRemovedFromWorld, this);
        manager->Unsubscribe(MsgType::RemoveAllEntitySelectionGraphics, this);
    }
}

void MessageListener::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t typeId = message->GetTypeId();
    // Ids of names that are not registered are 0, as is an unknown message's type: never
    // dispatch on them.
    if (typeId == 0) {
        return;
    }
    if (typeId == MsgType::ClearSelectionGraphics) {
        // This test is what makes the static_cast below valid, so it has to stay ahead of it.
        if (!message->IsPropertyMapMessage()) {
            return;
        }
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        if (payload == nullptr) {
            return;
        }
        // Without a "GUID" there is nothing to name: the request is ignored.
        const int32_t* guid = payload->GetValueOrDefault<int32_t>(GuidKey(), nullptr);
        if (guid == nullptr) {
            return;
        }
        // A missing flag counts as forced: absent gives true, a stored true gives true, and only a
        // stored false gives false.
        const bool* force = payload->GetValueOrDefault<bool>(kTokenForceClear, nullptr);
        ClearSelection(*guid, force == nullptr || *force);
    } else if (typeId == MsgType::RenderSelectionGraphics) {
        RenderSelections();
    } else if (typeId == MsgType::EntityRemovedFromWorld) {
        // Senders build this message on their stack as an EntityHandleMessage; anything else
        // carries no handle to read.
        if (const auto* removed = dynamic_cast<const EntityHandleMessage*>(message)) {
            // A removed entity is cleared with force set, whereas the request above can turn force
            // off.
            ClearSelection(static_cast<int32_t>(removed->GetEntityHandle().GetId()), true);
        }
    } else if (typeId == MsgType::RemoveAllEntitySelectionGraphics) {
        ClearAllSelections();
    }
}
