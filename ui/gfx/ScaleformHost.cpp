/*
 * Builds the Flash kit's loader with the game's hooks around it and makes GUI movies from it. The
 * constructor creates the hooks first, installs them in the loader, then sets up the renderer and
 * last the fonts, because reading the glyph files already creates movies through that loader.
 * Missing services or settings do not stop construction: the host goes on without a renderer, font
 * map or font library, and the getters show which of them exist. After that, CreateMovie passes
 * the shared loader, render settings, screen information and clocks to each new movie.
 */
#include "ui/gfx/ScaleformHost.h"

#include "platform/flash/Loader.h"
#include "platform/flash/MovieDef.h"
#include "platform/os/Signals.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ScalarPropertyValues.h"
#include "render/scene/ProceduralTexture.h"
#include "ui/GUIMovie.h"
#include "ui/GuiProperties.h"
#include "ui/KRUITextLocalizer.h"

#include <algorithm>

namespace {

// Finds the font settings of one locale: the locale's text is the key of a map inside the font
// configuration. A missing service, locale or file gives null, as a locale without a section
// should be expected to, and SetUpFonts then sets no fonts at all.
KRIntrusivePointer<IKRPropertyContainer> FontSection(IGuiResources* resources,
                                                     const StringToken* locale) {
    if (resources == nullptr || locale == nullptr) {
        return {};
    }
    KRIntrusivePointer<IKRPropertyContainer> config =
        resources->RequestPropertyMap(u"Config/UI/GUIFontConfig.xml");
    if (config == nullptr) {
        return {};
    }
    return gui_props::GetMap(*config, locale->CStr());
}

} // namespace

// True when the picture is wider than 4:3 by more than a small margin, which absorbs rounding and
// near-4:3 sizes. 1280x720 gives 1.7778, about 0.444 over, so true; 1024x768 gives no excess, and
// 1366x1024 only about 0.0007, so both are false. A zero height is answered before the division.
bool ScaleformHost::IsWideScreen(uint32_t width, uint32_t height) {
    if (height == 0) {
        return false;
    }
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    return ratio - 1.3333334f > 0.0055f;
}

float ScaleformHost::ClampCurveError(float value) {
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also ends up at the lower bound, together with zero and negative values.
    if (!(value >= 1e-6f)) {
        return 1e-6f;
    }
    return std::min(value, 1e6f);
}

// The match is exact and case-sensitive: "Bold" gives Bold, while "bold" or "Bold Italic" gives
// Other.
amv::flash::FontStyle ScaleformHost::StyleCode(const StringToken& style) {
    const std::string text = style.CStr();
    if (text == "Normal") {
        return amv::flash::FontStyle::Normal;
    }
    if (text == "Italic") {
        return amv::flash::FontStyle::Italic;
    }
    if (text == "Bold") {
        return amv::flash::FontStyle::Bold;
    }
    if (text == "BoldItalic") {
        return amv::flash::FontStyle::BoldItalic;
    }
    return amv::flash::FontStyle::Other;
}

ScaleformHost::ScaleformHost(const GuiContext& context, GuiManager* manager,
                             const IKRPropertyContainer* managerConfig,
                             const IKRPropertyContainer* textConfig,
                             const IKRPropertyContainer* commonConfig)
    : m_context(context), m_manager(manager) {
    m_external = std::make_unique<GUIExternalInterfaceHandler>(context.messages, manager,
                                                               context.messageFactory);
    m_forceActions = std::make_unique<GUIForceActionListener>(context.messages, manager);

    // Stays empty without a manager configuration. The image creator, file opener and URL builder
    // all get this same directory, so they agree on where common files are.
    std::u16string common;
    if (managerConfig != nullptr) {
        gui_props::GetWide(*managerConfig, "CommonFlashResourceDirectory", common);
    }
    // Without a device this stays null, and the image creator is built with no placeholder.
    KRIntrusivePointer<KRURefCounted> placeholder;
    if (context.device != nullptr) {
        m_placeholder = std::make_unique<PlaceholderTextureRef>(context.device, context.messages);
        placeholder = KRIntrusivePointer<KRURefCounted>(m_placeholder->GetTexture());
    }
    m_imageCreator = std::make_unique<GUIImageCreator>(context.resources, placeholder, common);
    m_fileOpener = std::make_unique<GUIFileOpener>(context.resources, m_imageCreator.get(), common);
    m_imageLoader = std::make_unique<GUIImageLoader>();
    m_loader = std::make_unique<amv::flash::Loader>();
    m_reader = std::make_unique<XmlMovieDocumentReader>();
    m_urlBuilder = std::make_unique<GUIURLBuilder>(common, commonConfig);
    m_log = std::make_unique<GuiKitLog>(context.log);

    // Readers depend on the order of the entries: wide-screen flag, width, height. A 1920x1080
    // display gives true, 1920, 1080.
    m_screenInfo = KRIntrusivePointer<KRPropertyVector>(new KRPropertyVector());
    const uint32_t width = context.displaySettings.width;
    const uint32_t height = context.displaySettings.height;
    m_screenInfo->AppendValue(
        3, KRPropertyValueRef::Make(new BoolPropertyValue(IsWideScreen(width, height))));
    m_screenInfo->AppendValue(1, KRPropertyValueRef::Make(new UnsignedIntPropertyValue(width)));
    m_screenInfo->AppendValue(1, KRPropertyValueRef::Make(new UnsignedIntPropertyValue(height)));

    // Must exist before the translator and the manager are given its address.
    m_localizer = std::make_unique<KRUITextLocalizer>(context.messages, context.resources,
                                                      context.locale, textConfig);
    m_translator = std::make_unique<GUITextTranslator>(m_localizer.get());
    for (IImageProvider* provider : context.imageProviders) {
        m_imageLoader->RegisterProvider(provider);
    }
    if (manager != nullptr) {
        manager->SetTextLocalizer(m_localizer.get());
    }

    m_loader->SetDocumentReader(m_reader.get());
    m_loader->SetFileOpener(m_fileOpener.get());
    m_loader->SetImageCreator(m_imageCreator.get());
    m_loader->SetImageLoader(m_imageLoader.get());
    m_loader->SetLog(m_log.get());
    m_loader->SetTranslator(m_translator.get());
    m_loader->SetUrlBuilder(m_urlBuilder.get());
    // A quit signal ends a running script at once, so that the main loop can take it.
    m_loader->SetStopRequest(&amv::os::IsQuitSignalPending);

    // Both steps need the loader with its hooks installed. The renderer comes first so that the
    // glyph movies loaded by SetUpFonts are created with the render settings already in place.
    SetUpRenderer(managerConfig);
    SetUpFonts();
    if (textConfig != nullptr) {
        m_localizer->AddTablesOf(*textConfig);
    }
}

ScaleformHost::~ScaleformHost() {
    // Ends the loader explicitly while the hooks it points to still exist, so this does not rest
    // on the order of the members alone.
    m_loader.reset();
}

// Without a renderer this returns early: the ready flag stays false and the loader gets no render
// settings, but the host can still be used.
void ScaleformHost::SetUpRenderer(const IKRPropertyContainer* managerConfig) {
    amv::flash::Renderer* renderer =
        m_context.renderers != nullptr ? m_context.renderers->CreateRenderer() : nullptr;
    if (renderer == nullptr) {
        return;
    }
    m_renderer = amv::flash::Ref<amv::flash::Renderer>::Adopt(renderer);
    m_renderConfig.renderer = renderer;
    m_rendererReady = true;
    // The default of 5 pixels also applies when there is no manager configuration. The clamp then
    // keeps the setting usable: a configured 0 becomes 0.000001, and 5 passes unchanged.
    const float error = managerConfig != nullptr
                            ? gui_props::GetFloat(*managerConfig, "FlashMaxCurvePixelError", 5.0f)
                            : 5.0f;
    m_renderConfig.maxCurvePixelError = ClampCurveError(error);
    m_loader->SetRenderConfig(m_renderConfig);
}

// Fills the font map first and the glyph library second. A section without a font map ends the
// work before the glyph files are looked at, so "GUIFontGlyphFiles" has an effect only together
// with a non-empty "GUIFontMap".
void ScaleformHost::SetUpFonts() {
    KRIntrusivePointer<IKRPropertyContainer> section =
        FontSection(m_context.resources, m_context.locale);
    if (section == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> map = gui_props::GetVector(*section, "GUIFontMap");
    if (map == nullptr || map->Count() == 0) {
        return;
    }
    m_fontMap = amv::flash::Ref<amv::flash::FontMap>::Adopt(new amv::flash::FontMap());
    for (int32_t i = 0; i < map->Count(); ++i) {
        const IKRPropertyContainer* entry = gui_props::MapOf(map->HolderAt(i));
        // An entry that is not a map is passed over, and the rest are still read.
        if (entry == nullptr) {
            continue;
        }
        std::u16string id, name;
        gui_props::GetWide(*entry, "GUIFontID", id);
        gui_props::GetWide(*entry, "GUIFontName", name);
        m_fontMap->MapFont(gui_props::Narrow(id), gui_props::Narrow(name),
                           StyleCode(gui_props::GetToken(*entry, "GUIFontTypeStyle")), 1.0f);
        // The same map is handed over after each valid entry, so the loader receives it only if at
        // least one entry could be read.
        m_loader->SetFontMap(m_fontMap.Get());
    }
    KRIntrusivePointer<KRPropertyVector> glyphs =
        gui_props::GetVector(*section, "GUIFontGlyphFiles");
    if (glyphs == nullptr || glyphs->Count() == 0) {
        return;
    }
    m_fontLibrary = amv::flash::Ref<amv::flash::FontLibrary>::Adopt(new amv::flash::FontLibrary());
    m_loader->SetFontLibrary(m_fontLibrary.Get());
    for (int32_t i = 0; i < glyphs->Count(); ++i) {
        std::string file;
        // A file name may be stored as narrow or wide text. The narrow form is tried first, and a
        // value that is neither is skipped.
        if (!gui_props::NarrowOf(glyphs->HolderAt(i), file)) {
            std::u16string wide;
            if (!gui_props::WideOf(glyphs->HolderAt(i), wide)) {
                continue;
            }
            file = gui_props::Narrow(wide);
        }
        auto def =
            amv::flash::Ref<amv::flash::MovieDef>::Adopt(m_loader->CreateMovie(file.c_str()));
        // A glyph file that fails to load costs only its own fonts; the loop goes on with the
        // next.
        if (def) {
            m_fontLibrary->AddFontsFrom(*def);
        }
    }
}

// Returns a new movie that the caller takes over, or null when the layout cannot be initialised;
// the unfinished movie is then deleted here.
GUILayout* ScaleformHost::CreateMovie(const StringToken& name, const IKRPropertyContainer& layout) {
    GUIMovie::Services services;
    services.mapFactory = m_context.mapFactory;
    services.messages = m_context.messages;
    services.manager = m_manager;
    services.clock = m_context.gameClock;
    services.external = m_external.get();
    services.loader = m_loader.get();
    services.renderConfig = m_renderConfig;
    services.screenInfo = m_screenInfo.Get();
    services.platform = m_context.platform;
    services.modifiers = m_context.modifiers;
    auto* movie = new GUIMovie(name, services);
    if (!movie->Initialise(layout, m_manager, m_context.resources)) {
        delete movie;
        return nullptr;
    }
    // The movie starts on the game clock from the services. Whether it wants real time is asked
    // only once Initialise has read its layout, and then the clock is replaced.
    if (movie->UsesRealTime()) {
        movie->SetClock(m_context.realTimeClock);
    }
    return movie;
}
