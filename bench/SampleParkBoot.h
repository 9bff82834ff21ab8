#pragma once

// The game as scripts/run starts it, for the benchmarks that measure the sample park: in the
// data folder (AMV_SAMPLE_DATA_DIR) with its start-up configuration, its own platform and file
// services, dummy video and audio, the window at the size given, and the sample setting loaded.
#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "boot/GameBootstrap.h"
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/KRPlatform.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "render/scene/SceneRenderer.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileServices.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

class SampleParkBoot {
public:
    SampleParkBoot(int width, int height) {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        m_previous = std::filesystem::current_path().string();
        std::filesystem::current_path(AMV_SAMPLE_DATA_DIR);
        SetPlatform(&m_platform);
        amv::os::InstallPosixFileServices(m_files);
        m_config.Load();
        m_config.width = width;
        m_config.height = height;
        m_bootstrap = std::make_unique<GameBootstrap>(m_commandLine, m_config, nullptr);
        m_loaded = m_bootstrap->CreateApplication() && LoadSetting();
    }
    ~SampleParkBoot() {
        m_bootstrap.reset();
        UninstallFileServices();
        SetPlatform(nullptr);
        std::filesystem::current_path(m_previous);
    }
    SampleParkBoot(const SampleParkBoot&) = delete;
    SampleParkBoot& operator=(const SampleParkBoot&) = delete;

    GameBootstrap& Game() { return *m_bootstrap; }
    // Whether the setting was fully loaded.
    bool IsLoaded() const { return m_loaded; }
    void DrawFrames(bool on) {
        if (SceneRenderer* scene = m_bootstrap->GetSceneRenderer()) {
            scene->SetRenderingEnabled(on);
        }
    }

private:
    // Frames run undrawn until the setting is fully loaded, each held to 5 ms since its
    // package is read beside them; two minutes at most.
    bool LoadSetting() {
        class FullyLoaded final : public KRUListener {
        public:
            explicit FullyLoaded(KRMessageManager* manager) : KRUListener(manager) {
                manager->Subscribe(MsgType::SettingFullyLoaded, this);
            }
            void OnMessage(KRMessage* /*message*/) override { loaded = true; }
            bool loaded = false;
        };
        KRMessageManager* bus = m_bootstrap->GetMessageManager();
        FullyLoaded listener(bus);
        KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
        KRPropertyMap::SetUnicodeString(*request, StringToken("Setting"),
                                        KRUnicodeString(u"Settings/Sample/SampleSetting.xml"));
        KRIntrusivePointer<KRMessage> load(
            new KRPropertyMapMessage(MsgType::LoadSetting, request.Get()));
        DrawFrames(false);
        bus->Send(load.Get());
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!listener.loaded && std::chrono::steady_clock::now() < giveUp) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
            m_bootstrap->RunOneFrame();
            std::this_thread::sleep_until(until);
        }
        DrawFrames(true);
        return listener.loaded;
    }

    std::string m_previous;
    KRPlatform m_platform;
    LooseFileDeviceTable m_files;
    StartupConfig m_config;
    CommandLine m_commandLine;
    std::unique_ptr<GameBootstrap> m_bootstrap;
    bool m_loaded = false;
};
