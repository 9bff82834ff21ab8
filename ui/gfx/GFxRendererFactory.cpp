/*
 * Hands out movie renderers that share one effect state, made together with the factory; the
 * display, device, resource and message pointers are borrowed.
 */
#include "ui/gfx/GFxRendererFactory.h"

#include "ui/gfx/GFxEffectState.h"
#include "ui/gfx/GFxRALRenderer.h"

GFxRendererFactory::GFxRendererFactory(IDisplayProvider* display, IRALDevice* device,
                                       ResourceDatabase* resources, RenderSystem* renderSystem,
                                       KRMessageManager* messages)
    : m_display(display), m_device(device), m_resources(resources), m_renderSystem(renderSystem),
      m_messages(messages), m_effect(std::make_unique<GFxEffectState>()) {}

// Defaulted here and not in the header, because destroying the unique_ptr needs the full
// GFxEffectState, which the header only declares.
GFxRendererFactory::~GFxRendererFactory() = default;

amv::flash::Renderer* GFxRendererFactory::CreateRenderer() {
    if (m_device == nullptr || m_resources == nullptr) {
        return nullptr;
    }
    auto* renderer = new GFxRALRenderer(m_display, m_device, m_resources, m_effect.get(),
                                        m_renderSystem, m_messages);
    if (!renderer->LoadMaterial()) {
        renderer->Release();
        return nullptr;
    }
    return renderer;
}
