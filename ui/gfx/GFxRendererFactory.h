#pragma once

#include "ui/GuiTypes.h"

#include <memory>

class GFxEffectState;
class IRALDevice;
class KRMessageManager;
class RenderSystem;
class ResourceDatabase;

// Makes the movies' renderer over the RAL with the effect state it owns; a renderer whose
// material does not load is released and none is made.
class GFxRendererFactory final : public IGuiRendererFactory {
public:
    GFxRendererFactory(IDisplayProvider* display, IRALDevice* device, ResourceDatabase* resources,
                       RenderSystem* renderSystem, KRMessageManager* messages);
    // Must outlive the renderers it made.
    ~GFxRendererFactory() override;
    GFxRendererFactory(const GFxRendererFactory&) = delete;
    GFxRendererFactory& operator=(const GFxRendererFactory&) = delete;

    amv::flash::Renderer* CreateRenderer() override;
    GFxEffectState* GetEffectState() const { return m_effect.get(); }

private:
    IDisplayProvider* m_display;
    IRALDevice* m_device;
    ResourceDatabase* m_resources;
    RenderSystem* m_renderSystem;
    KRMessageManager* m_messages;
    std::unique_ptr<GFxEffectState> m_effect;
};
