/*
 * Keeps together what Flash movies share: the hooks, localizer, renderer, fonts and loader are set
 * up in the constructor and stay with the host until it is destroyed. CreateMovie lends them to
 * each movie it makes. The getters hand out plain pointers and references into this set, so
 * callers must not use them once the host is gone. The static helpers touch no state and work
 * without a host.
 */
#pragma once

#include "app/MovieDocumentReader.h"
#include "core/refs/KRIntrusivePointer.h"
#include "ui/GuiManager.h"
#include "ui/GuiTypes.h"
#include "ui/gfx/GuiHooks.h"

#include <memory>

class KRPropertyVector;
class KRUITextLocalizer;
class PlaceholderTextureRef;

namespace amv::flash {
class Loader;
}

// The host of the layout type "flash": owns the one loader every movie comes from, with the
// game's file, image, address, text and log hooks installed, and makes the movies.
class ScaleformHost final : public IGuiHost {
public:
    // managerConfig may be null: the common directory is then empty and the curve error takes its
    // default.
    ScaleformHost(const GuiContext& context, GuiManager* manager,
                  const IKRPropertyContainer* managerConfig, const IKRPropertyContainer* textConfig,
                  const IKRPropertyContainer* commonConfig);
    ~ScaleformHost() override;

    GUILayout* CreateMovie(const StringToken& name, const IKRPropertyContainer& layout) override;

    // False when the context has no renderer factory or the factory returned nothing.
    bool IsRendererReady() const { return m_rendererReady; }
    const amv::flash::RenderConfig& GetRenderConfig() const { return m_renderConfig; }
    KRPropertyVector* GetScreenInfo() const { return m_screenInfo.Get(); }
    KRUITextLocalizer* GetLocalizer() const { return m_localizer.get(); }
    // The constructor always creates the objects behind the reference getters, so these need no
    // null check, unlike the font getters.
    amv::flash::Loader& GetLoader() const { return *m_loader; }
    GUIImageCreator& GetImageCreator() const { return *m_imageCreator; }
    GUIFileOpener& GetFileOpener() const { return *m_fileOpener; }
    GUIExternalInterfaceHandler& GetExternalInterface() const { return *m_external; }
    GUIImageLoader& GetImageLoader() const { return *m_imageLoader; }
    // Null when the current locale has no usable font map section.
    amv::flash::FontMap* GetFontMap() const { return m_fontMap.Get(); }
    amv::flash::FontLibrary* GetFontLibrary() const { return m_fontLibrary.Get(); }

    static bool IsWideScreen(uint32_t width, uint32_t height);
    static float ClampCurveError(float value);
    static amv::flash::FontStyle StyleCode(const StringToken& style);

private:
    void SetUpRenderer(const IKRPropertyContainer* managerConfig);
    void SetUpFonts();

    // A copy, but its pointers still lead to the caller's services. CreateMovie reads them for
    // each movie, so they must outlive the host.
    GuiContext m_context;
    GuiManager* m_manager;
    amv::flash::Ref<amv::flash::Renderer> m_renderer;
    std::unique_ptr<GUIExternalInterfaceHandler> m_external;
    std::unique_ptr<GUIForceActionListener> m_forceActions;
    std::unique_ptr<PlaceholderTextureRef> m_placeholder;
    std::unique_ptr<GUIImageCreator> m_imageCreator;
    std::unique_ptr<GUIFileOpener> m_fileOpener;
    std::unique_ptr<GUIImageLoader> m_imageLoader;
    std::unique_ptr<XmlMovieDocumentReader> m_reader;
    std::unique_ptr<GUIURLBuilder> m_urlBuilder;
    std::unique_ptr<GuiKitLog> m_log;
    std::unique_ptr<KRUITextLocalizer> m_localizer;
    std::unique_ptr<GUITextTranslator> m_translator;
    amv::flash::RenderConfig m_renderConfig;
    amv::flash::Ref<amv::flash::FontMap> m_fontMap;
    amv::flash::Ref<amv::flash::FontLibrary> m_fontLibrary;
    KRIntrusivePointer<KRPropertyVector> m_screenInfo;
    // Last: its movies and views go before the hooks they use.
    std::unique_ptr<amv::flash::Loader> m_loader;
    bool m_rendererReady = false;
};
