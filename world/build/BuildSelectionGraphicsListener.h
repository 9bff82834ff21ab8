#pragma once

#include "messages/MessageListener.h"

#include <cstdint>

class DualSelectionEffectList;
class ISelectionEntitySource;

// Marks build items as selected or unselected. While any item is selected the unselected marks
// stand still.
class BuildSelectionGraphicsListener final : public MessageListener {
public:
    // Nothing is owned; the entity source, the list and the services outlive the listener.
    BuildSelectionGraphicsListener(KRMessageManager* manager, SettingManager* settings,
                                   SelectionHighlight* highlight, IRALDevice* device,
                                   ActiveCameraHolder* cameraHolder,
                                   ISelectionEntitySource* entities, DualSelectionEffectList* list);
    ~BuildSelectionGraphicsListener() override;

    void OnMessage(KRMessage* message) override;
    void RenderSelections() override;
    // Unselected; the two build messages say which.
    void AddSelection(KRMessage* message) override { AddGraphic(message, false); }
    void AddGraphic(KRMessage* message, bool selected);
    void ClearSelection(int32_t id, bool force) override;
    void ClearAllSelections() override;

private:
    ISelectionEntitySource* m_entities;
    DualSelectionEffectList* m_list;
};
