#pragma once

#include "messages/KRUListener.h"

#include <cstdint>

class ActiveCameraHolder;
class IRALDevice;
class SelectionHighlight;
class SettingManager;

// Base of the selection-graphics handlers: turns the four selection messages into virtual
// calls. The services are kept for the derived handlers; this base never touches them.
class MessageListener : public KRUListener {
public:
    // Subscribes "ClearSelectionGraphics", "RemoveAllEntitySelectionGraphics",
    // "RenderSelectionGraphics" and "EntityRemovedFromWorld" at once.
    MessageListener(KRMessageManager* manager, SettingManager* settings,
                    SelectionHighlight* highlight, IRALDevice* device,
                    ActiveCameraHolder* cameraHolder);
    ~MessageListener() override;

    // Dispatches the four ids; others are ignored. Derived handlers that take more ids
    // override this and pass the rest on.
    void OnMessage(KRMessage* message) override;

    virtual void RenderSelections() = 0;
    // For the derived handlers' own selection requests; the base never calls it.
    virtual void AddSelection(KRMessage* message) = 0;
    virtual void ClearSelection(int32_t id, bool force) = 0;
    virtual void ClearAllSelections() = 0;

protected:
    SettingManager* m_settings;
    SelectionHighlight* m_highlight;
    IRALDevice* m_device;
    ActiveCameraHolder* m_cameraHolder;
};
