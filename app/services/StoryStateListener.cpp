/*
 * Turns save and park-entry messages into a posted request to move the story on. PrepareSaveData
 * stores the story id and arms the listener; the request goes out at once if the save service is
 * ready, otherwise it waits for EnterZoo. m_state carries this between messages.
 */
#include "app/services/StoryStateListener.h"

#include "app/services/SettingServices.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"

namespace {
constexpr int32_t kStoryMapCapacity = 64;
}

StoryStateListener::StoryStateListener(KRMessageManager* manager, ISaveService* saves)
    : KRUListener(manager), m_saves(saves) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::PrepareSaveData, this);
        manager->Subscribe(MsgType::EnterZoo, this);
    }
}

void StoryStateListener::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::PrepareSaveData) {
        if (const auto* withId = dynamic_cast<const StringTokenMessage*>(message)) {
            m_storyId = withId->GetValue();
        }
        // A save while already armed only refreshes the id. After a request the state is 2, so the
        // next save arms it again: with a ready service the state goes 4, 3, 2, then 3, 2, with a
        // request each time.
        if (m_state != kSavePreparedState) {
            m_state = kSavePreparedState;
            if (m_saves != nullptr && m_saves->IsReady()) {
                RequestStoryState();
            }
        }
    } else if (type == MsgType::EnterZoo) {
        RequestStoryState();
    }
}

void StoryStateListener::RequestStoryState() {
    if (m_state == kStoryStateRequested) {
        return;
    }
    m_state = kStoryStateRequested;
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    if (map == nullptr || GetManager() == nullptr) {
        return;
    }
    map->Reserve(kStoryMapCapacity);
    KRPropertyMap::SetStringToken(*map, StringToken("StoryID"), m_storyId);
    GetManager()->Post(new KRPropertyMapMessage(MsgType::GoToStoryState, map.Get()));
}
