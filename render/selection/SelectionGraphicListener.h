#pragma once

#include "messages/MessageListener.h"

#include <cstdint>
#include <memory>

class IKRPropertyContainer;
class IRenderEntity;
class KRMessage;
class SelectionEffect;
class SelectionEffectList;

// Finds the entity of the current setting that a selection request names by its "GUID"; the
// world answers it.
class ISelectionEntitySource {
public:
    virtual ~ISelectionEntitySource() = default;
    // Null when the current setting has no such entity.
    virtual IRenderEntity* FindSelectionEntity(uint32_t guid) = 0;
};

// The "GUID" of a selection request's map; false without one.
bool ReadSelectionGuid(const IKRPropertyContainer* map, uint32_t& guid);
// The request's property map; null for a message without one.
IKRPropertyContainer* SelectionRequestMap(KRMessage* message);
// The effect a request asks for on the entity its "GUID" names, with that GUID; null when
// there is no such entity or no effect is made.
std::unique_ptr<SelectionEffect> CreateRequestedEffect(KRMessage* message,
                                                       ISelectionEntitySource* entities,
                                                       SelectionHighlight* highlight,
                                                       uint32_t& guid);

// Serves "AddSelectionGraphic" and the selection messages of the base with one effect list.
class SelectionGraphicListener final : public MessageListener {
public:
    // Nothing is owned; the entity source, the list and the services outlive the listener.
    SelectionGraphicListener(KRMessageManager* manager, SettingManager* settings,
                             SelectionHighlight* highlight, IRALDevice* device,
                             ActiveCameraHolder* cameraHolder, ISelectionEntitySource* entities,
                             SelectionEffectList* list);
    ~SelectionGraphicListener() override;

    void OnMessage(KRMessage* message) override;
    void RenderSelections() override;
    void AddSelection(KRMessage* message) override;
    void ClearSelection(int32_t id, bool force) override;
    void ClearAllSelections() override;

private:
    ISelectionEntitySource* m_entities;
    SelectionEffectList* m_list;
};
