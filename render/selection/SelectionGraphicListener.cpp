/*
 * Turns selection messages into effects on one list that others own. OnMessage takes the add
 * request itself and leaves the rest to the base class. AddSelection reads the GUID, finds the
 * entity, has SelectionHighlight make the effect and lists it. Drawing and clearing go to the same
 * list, and without a list these calls do nothing.
 */
#include "render/selection/SelectionGraphicListener.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/selection/SelectionEffectList.h"
#include "render/selection/SelectionEffects.h"
#include "render/selection/SelectionHighlight.h"

// Passes null as the default, so a null result means that no value of that type was found. On
// false the caller's guid is left as it was.
bool ReadSelectionGuid(const IKRPropertyContainer* map, uint32_t& guid) {
    if (map == nullptr) {
        return false;
    }
    static const StringToken key("GUID");
    if (const uint32_t* value = map->GetValueOrDefault<uint32_t>(key, nullptr)) {
        guid = *value;
        return true;
    }
    if (const int32_t* value = map->GetValueOrDefault<int32_t>(key, nullptr)) {
        // A signed value keeps its bits, so -1 becomes 4294967295; ClearSelection converts its id
        // the same way and so matches it.
        guid = static_cast<uint32_t>(*value);
        return true;
    }
    return false;
}

IKRPropertyContainer* SelectionRequestMap(KRMessage* message) {
    if (message == nullptr || !message->IsPropertyMapMessage()) {
        return nullptr;
    }
    // The check above is what makes this static_cast valid.
    return static_cast<KRPropertyMapMessage*>(message)->GetPayload();
}

std::unique_ptr<SelectionEffect> CreateRequestedEffect(KRMessage* message,
                                                       ISelectionEntitySource* entities,
                                                       SelectionHighlight* highlight,
                                                       uint32_t& guid) {
    const IKRPropertyContainer* map = SelectionRequestMap(message);
    // The GUID is read first, so guid may be set even though null is returned; only a non-null
    // effect tells success.
    if (!ReadSelectionGuid(map, guid) || entities == nullptr || highlight == nullptr) {
        return nullptr;
    }
    IRenderEntity* entity = entities->FindSelectionEntity(guid);
    if (entity == nullptr) {
        return nullptr;
    }
    return highlight->CreateEffect(map, guid, *entity);
}

SelectionGraphicListener::SelectionGraphicListener(
    KRMessageManager* manager, SettingManager* settings, SelectionHighlight* highlight,
    IRALDevice* device, ActiveCameraHolder* cameraHolder, ISelectionEntitySource* entities,
    SelectionEffectList* list)
    : MessageListener(manager, settings, highlight, device, cameraHolder), m_entities(entities),
      m_list(list) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::AddSelectionGraphic, this);
    }
}

SelectionGraphicListener::~SelectionGraphicListener() {
    // The manager was given a raw pointer to this object, so the subscription must end with it.
    if (KRMessageManager* manager = GetManager()) {
        manager->Unsubscribe(MsgType::AddSelectionGraphic, this);
    }
}

void SelectionGraphicListener::OnMessage(KRMessage* message) {
    // A type id of 0 goes to the base class even if AddSelectionGraphic itself had the value 0.
    if (message != nullptr && message->GetTypeId() != 0 &&
        message->GetTypeId() == MsgType::AddSelectionGraphic) {
        AddSelection(message);
        return;
    }
    MessageListener::OnMessage(message);
}

void SelectionGraphicListener::AddSelection(KRMessage* message) {
    if (m_list == nullptr) {
        return;
    }
    uint32_t guid = 0;
    std::unique_ptr<SelectionEffect> effect =
        CreateRequestedEffect(message, m_entities, m_highlight, guid);
    if (effect == nullptr) {
        return;
    }
    // Retaining comes before adding, so it can only concern effects already listed for this GUID.
    // The new effect enters with the single hold it was made with.
    m_list->RetainFor(guid);
    m_list->Add(std::move(effect));
}

void SelectionGraphicListener::RenderSelections() {
    if (m_list != nullptr) {
        // Without a camera holder the list gets a null camera, with which a highlight draws
        // nothing.
        m_list->DrawAll(m_device,
                        m_cameraHolder != nullptr ? m_cameraHolder->GetCamera() : nullptr);
    }
}

void SelectionGraphicListener::ClearSelection(int32_t id, bool force) {
    if (m_list != nullptr) {
        m_list->RemoveFor(static_cast<uint32_t>(id), force);
    }
}

void SelectionGraphicListener::ClearAllSelections() {
    if (m_list != nullptr) {
        m_list->Clear();
    }
}
