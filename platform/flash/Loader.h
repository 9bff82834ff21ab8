#pragma once

#include "platform/flash/Hooks.h"
#include "platform/flash/MovieDef.h"
#include "platform/flash/Renderer.h"

#include <cstdint>
#include <memory>
#include <string>

// Loads movie files through the host's hooks.
namespace amv::flash {

class TextEngine;

// Settings of the scripts' sandbox.
struct ScriptLimits {
    size_t memoryBytes = 8u << 20;
    uint64_t instructionsPerCall = 1000000;
    // Everything a view's scripts do between two frames of the host (calls, tween completions,
    // messages back into the movie) shares this many.
    uint64_t instructionsPerFrame = 4000000;
};

// What the loader, its movies and their views share; lives while any of them does.
class KitShared {
public:
    KitShared();
    ~KitShared();
    // One line to the log hook (nothing without one).
    void LogLine(const std::string& line) const;

    DocumentReader* reader = nullptr;
    FileOpener* fileOpener = nullptr;
    ImageCreator* imageCreator = nullptr;
    ImageLoader* imageLoader = nullptr;
    UrlBuilder* urlBuilder = nullptr;
    Translator* translator = nullptr;
    Log* log = nullptr;
    RenderConfig renderConfig;
    Ref<FontMap> fontMap;
    Ref<FontLibrary> fontLibrary;
    ScriptLimits scriptLimits;
    std::unique_ptr<TextEngine> text;
    // Counts the host's frames; 0 while the host counts none (each advance is then a frame).
    uint64_t frame = 0;
    // Asked between script steps: true stops every script at once (the player wants to quit).
    bool (*stopRequested)() = nullptr;
};

// The hooks, installed by kind, and the loading of movies. The hooks are the host's and must
// outlive the loader's movies and views.
class Loader {
public:
    Loader();
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void SetDocumentReader(DocumentReader* reader) { m_shared->reader = reader; }
    void SetFileOpener(FileOpener* opener) { m_shared->fileOpener = opener; }
    void SetImageCreator(ImageCreator* creator) { m_shared->imageCreator = creator; }
    void SetImageLoader(ImageLoader* loader) { m_shared->imageLoader = loader; }
    void SetUrlBuilder(UrlBuilder* builder) { m_shared->urlBuilder = builder; }
    void SetTranslator(Translator* translator) { m_shared->translator = translator; }
    void SetLog(Log* log) { m_shared->log = log; }
    void SetRenderConfig(const RenderConfig& config);
    void SetFontMap(FontMap* map) { m_shared->fontMap = map; }
    void SetFontLibrary(FontLibrary* library) { m_shared->fontLibrary = library; }
    void SetScriptLimits(const ScriptLimits& limits) { m_shared->scriptLimits = limits; }
    const RenderConfig& GetRenderConfig() const { return m_shared->renderConfig; }
    // A new frame of the host: the views' scripts get a fresh frame budget.
    void BeginFrame() { ++m_shared->frame; }
    void SetStopRequest(bool (*stopRequested)()) { m_shared->stopRequested = stopRequested; }

    // Reads the movie element alone; false when the file is not a movie.
    bool GetMovieInfo(const char* address, MovieInfo& out);
    // A new reference to the loaded movie, or null (the reason is logged).
    MovieDef* CreateMovie(const char* address);

private:
    std::shared_ptr<KitShared> m_shared;
};

} // namespace amv::flash
