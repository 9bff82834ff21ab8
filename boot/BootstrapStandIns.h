#pragma once

#include "app/IKRUpdatable.h"
#include "app/StartupConfig.h"
#include "app/services/FullscreenToggle.h"
#include "app/services/ObjectList.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/WALWindowWin32.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/IFrameTimeSource.h"
#include "properties/rules/IThrowResponse.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleWorldServices.h"
#include "properties/xml/GameValueLoaders.h"
#include "properties/xml/IWritablePathResolver.h"
#include "render/ral/RALTypes.h"
#include "render/system/RenderSystem.h"
#include "resources/loading/IResourceBundleSettings.h"
#include "resources/system/IResourcePlatformServices.h"
#include "resources/system/IResourceStartupSettings.h"
#include "resources/system/ResourceSystem.h"

#include <cstdint>

class MessageTypeModule;
class SettingManager;

// The small objects the bootstrap builds the run from, and the stand-ins of subsystems the
// program does not have yet. Each stand-in answers as a freshly started service would.

// The platform's clock as every clock of the game reads it.
class PlatformMillisecondSource final : public IFrameTimeSource {
public:
    explicit PlatformMillisecondSource(const KRPlatform* platform) : m_platform(platform) {}
    uint32_t GetMilliseconds() override {
        return m_platform != nullptr ? static_cast<uint32_t>(m_platform->GetMilliseconds()) : 0;
    }

private:
    const KRPlatform* m_platform;
};

// The resource system's texts, each ending in a line break, as lines of the game's debug log.
// The log is not owned and outlives the sink.
class DebugLogLineSink final : public IMemoryReportSink {
public:
    explicit DebugLogLineSink(IMemoryReportSink* log) : m_log(log) {}
    void Write(const char* text) override;
    void EndLine() override;

private:
    IMemoryReportSink* m_log;
    // Whether a line has been begun and not ended yet.
    bool m_open = false;
};

// The resource log goes to the game's debug log; nowhere when there is none.
class DebugLogResourcePlatformServices final : public IResourcePlatformServices {
public:
    explicit DebugLogResourcePlatformServices(IMemoryReportSink* log) : m_log(log) {}
    IMemoryReportSink* CreateResourceLogSink() override {
        return m_log != nullptr ? new DebugLogLineSink(m_log) : nullptr;
    }

private:
    IMemoryReportSink* m_log;
};

// What the resource system and the bundle messages read of the start-up configuration.
class ConfigResourceSettings final : public IResourceStartupSettings,
                                     public IResourceBundleSettings {
public:
    explicit ConfigResourceSettings(const StartupConfig& config) : m_config(config) {}
    int32_t GetPrecacheMode() const override { return m_config.GetPrecacheMode(); }
    const KRUnicodeString& GetDefaultSKU() const override { return m_config.GetDefaultSKU(); }
    const std::vector<KRUnicodeString>& GetSKUs() const override { return m_config.GetSKUs(); }
    bool GetReportResourceErrors() const override { return m_config.GetReportResourceErrors(); }
    bool GetCrashOnResourceErrors() const override { return m_config.GetCrashOnResourceErrors(); }
    bool GetLogResources() const override { return m_config.GetLogResources(); }
    const KRUnicodeString& GetPackfilesFolder() const override {
        return m_config.GetPackfilesFolder();
    }
    StringToken GetLocale() const override { return m_config.GetLocale(); }

private:
    const StartupConfig& m_config;
};

// Referenced XML files are written back into the data folder, by their resource names.
class BootstrapDataFolderPaths final : public IWritablePathResolver {
public:
    static constexpr const char16_t* kDataFolder = u"data/";
    bool ResolveWritablePath(const UnicodeStringToken& name, KRUnicodeString& path) override;
};

// The full-screen switch over the game window, the device settings and the render system.
class FullscreenDisplay final : public IFullscreenWindow, public IFullscreenDevice {
public:
    FullscreenDisplay(WALWindowWin32* window, RALDeviceSettings* settings,
                      RenderSystem* renderSystem)
        : m_window(window), m_settings(settings), m_renderSystem(renderSystem) {}
    void SetFullscreen(bool fullscreen, int32_t width, int32_t height) override {
        if (m_window != nullptr) {
            m_window->SetFullscreen(fullscreen, width, height);
        }
    }
    bool IsWindowed() const override { return m_settings->windowed; }
    void SetWindowed(bool windowed) override { m_settings->windowed = windowed; }
    int32_t GetWidth() const override { return m_settings->backBufferWidth; }
    int32_t GetHeight() const override { return m_settings->backBufferHeight; }
    bool SetFullScreen(bool fullscreen) override {
        return m_renderSystem != nullptr && m_renderSystem->SetFullScreen(fullscreen);
    }

private:
    WALWindowWin32* m_window;
    RALDeviceSettings* m_settings;
    RenderSystem* m_renderSystem;
};

// The per-frame step of an object that is not an updatable itself.
template <class T>
class UpdatableAdapter final : public IKRUpdatable {
public:
    explicit UpdatableAdapter(T* object) : m_object(object) {}
    void Update() override { m_object->Update(); }

private:
    T* m_object;
};

// Textures named in property maps, requested from the resource system as textures, loaded
// before the call returns. The system is read through its place, filled once it is made; null
// before that and for a texture that cannot be had.
class ResourceTextureRequester final : public ITextureRequester {
public:
    explicit ResourceTextureRequester(ResourceSystem* const* place) : m_place(place) {}
    KRIntrusivePointer<KRUResource> RequestTexture(const UnicodeStringToken& name) override;

private:
    ResourceSystem* const* m_place;
};

// The current setting as the rules reach it: the setting manager's content, null between
// settings.
class SettingManagerAccess final : public ISettingAccess {
public:
    explicit SettingManagerAccess(SettingManager* manager) : m_manager(manager) {}
    SettingContent* GetCurrentSetting() override;
    // The manager is gone: no setting from now on.
    void Forget() { m_manager = nullptr; }

private:
    SettingManager* m_manager;
};

// The optional message modules: the interface's, the animal AI's and the renderer's.
MessageTypeModule* CreateGuiMessageTypes();
MessageTypeModule* CreateAnimalMessageTypes();
MessageTypeModule* CreateRenderDebugMessageTypes();
