/*
 * Turns the two build selection messages into highlight effects and draws them. OnMessage passes
 * such a message to AddGraphic, which has an effect created for it and files it in the list with
 * its selected flag; RenderSelections later draws that list with the current camera. Without a
 * list, adding, drawing and clearing do nothing, while other message types still reach the base
 * listener.
 */
#include "world/build/BuildSelectionGraphicsListener.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/selection/SelectionEffectList.h"
#include "render/selection/SelectionEffects.h"
#include "render/selection/SelectionGraphicListener.h"
#include "render/selection/SelectionHighlight.h"

BuildSelectionGraphicsListener::BuildSelectionGraphicsListener(
    KRMessageManager* manager, SettingManager* settings, SelectionHighlight* highlight,
    IRALDevice* device, ActiveCameraHolder* cameraHolder, ISelectionEntitySource* entities,
    DualSelectionEffectList* list)
    : MessageListener(manager, settings, highlight, device, cameraHolder), m_entities(entities),
      m_list(list) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::AddBuildEntitySelectedGraphic, this);
        manager->Subscribe(MsgType::AddBuildEntityUnselectedGraphic, this);
    }
}

BuildSelectionGraphicsListener::~BuildSelectionGraphicsListener() {
    if (KRMessageManager* manager = GetManager()) {
        manager->Unsubscribe(MsgType::AddBuildEntitySelectedGraphic, this);
        manager->Unsubscribe(MsgType::AddBuildEntityUnselectedGraphic, this);
    }
}

void BuildSelectionGraphicsListener::OnMessage(KRMessage* message) {
    // 0 stands for a null message, and the tests against 0 below keep it from matching a build
    // type, so it goes on to the base handler.
    const int32_t type = message != nullptr ? message->GetTypeId() : 0;
    if (type != 0 && type == MsgType::AddBuildEntitySelectedGraphic) {
        AddGraphic(message, true);
    } else if (type != 0 && type == MsgType::AddBuildEntityUnselectedGraphic) {
        AddGraphic(message, false);
    } else {
        MessageListener::OnMessage(message);
    }
}

void BuildSelectionGraphicsListener::AddGraphic(KRMessage* message, bool selected) {
    if (m_list == nullptr) {
        return;
    }
    // Read again only once an effect exists, so a request that yields none leaves the list
    // untouched.
    uint32_t guid = 0;
    std::unique_ptr<SelectionEffect> effect =
        CreateRequestedEffect(message, m_entities, m_highlight, guid);
    if (effect == nullptr) {
        return;
    }
    m_list->RetainFor(guid);
    m_list->Add(std::move(effect), selected);
}

void BuildSelectionGraphicsListener::RenderSelections() {
    if (m_list == nullptr) {
        return;
    }
    // Decided anew on each draw from the current count, so adding and clearing effects need no
    // freeze handling of their own.
    if (m_list->SelectedCount() != 0) {
        m_list->FreezePlain();
    } else {
        m_list->UnfreezePlain();
    }
    m_list->DrawAll(m_device, m_cameraHolder != nullptr ? m_cameraHolder->GetCamera() : nullptr);
}

void BuildSelectionGraphicsListener::ClearSelection(int32_t id, bool force) {
    if (m_list != nullptr) {
        m_list->RemoveFor(static_cast<uint32_t>(id), force);
    }
}

void BuildSelectionGraphicsListener::ClearAllSelections() {
    if (m_list != nullptr) {
        m_list->Clear();
    }
}
