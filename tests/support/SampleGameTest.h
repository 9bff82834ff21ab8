#pragma once

#include "PrivateRuntimeFolder.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include "boot/GameBootstrap.h"
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/KRPlatform.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

// The repository's root folder, where data/ lies.
inline const std::string& SampleRepositoryRoot() {
    static const std::string root =
        std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..")
            .lexically_normal()
            .string();
    return root;
}

// The game as scripts/run starts it: in the data folder, with its start-up configuration, its
// own platform and file services, no player copy of the configuration (the data folder's own is
// read), dummy video and audio, and a runtime folder of its own (the console channel's name is
// the game's: concurrent runs must not share it).
class SampleGameTest : public ::testing::Test {
protected:
    SampleGameTest() {
        m_previous = std::filesystem::current_path().string();
        std::filesystem::current_path(SampleRepositoryRoot() + "/data");
        SetPlatform(&m_platform);
        amv::os::InstallPosixFileServices(m_files);
    }
    ~SampleGameTest() override {
        UninstallFileServices();
        SetPlatform(nullptr);
        std::filesystem::current_path(m_previous);
    }

    TempFolder m_home;
    ScopedEnvironment m_homeVariable{"HOME", m_home.Path().c_str()};
    ScopedEnvironment m_documents{"XDG_DOCUMENTS_DIR", m_home.Path().c_str()};
    ScopedEnvironment m_video{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment m_audio{"SDL_AUDIODRIVER", "dummy"};
    PrivateRuntimeFolder m_runtime;
    std::string m_previous;
    KRPlatform m_platform;
    LooseFileDeviceTable m_files;
};

// Asks the booted game for the sample setting (under the instance name when one is given, as
// the boot story loads the park) and runs frames until it is fully loaded, 200 at most; false
// when it never was.
inline bool LoadSampleSetting(GameBootstrap& bootstrap, const char* instanceName = nullptr) {
    class FullyLoaded final : public KRUListener {
    public:
        explicit FullyLoaded(KRMessageManager* manager) : KRUListener(manager) {
            manager->Subscribe(MsgType::SettingFullyLoaded, this);
        }
        void OnMessage(KRMessage*) override { loaded = true; }
        bool loaded = false;
    };
    KRMessageManager* bus = bootstrap.GetMessageManager();
    FullyLoaded listener(bus);
    KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*request, StringToken("Setting"),
                                    KRUnicodeString(u"Settings/Sample/SampleSetting.xml"));
    if (instanceName != nullptr) {
        KRPropertyMap::SetStringToken(*request, StringToken("InstanceName"),
                                      StringToken(instanceName));
    }
    KRIntrusivePointer<KRMessage> load(
        new KRPropertyMapMessage(MsgType::LoadSetting, request.Get()));
    bus->Send(load.Get());
    for (int32_t frames = 0; frames < 200 && !listener.loaded; ++frames) {
        bootstrap.RunOneFrame();
    }
    return listener.loaded;
}
