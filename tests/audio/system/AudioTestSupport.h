#pragma once

#include "StepClock.h"
#include "audio/NullSoundSystem.h"
#include "audio/wwise/SoundGameObjectRegistry.h"
#include "audio/wwise/WwiseSoundSystem.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "platform/sound/Engine.h"
#include "tools/soundbank/SoundBankWriter.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace audio_test {

// A positioned tone long enough to outlast a test, a global one, and a short blip.
inline const char* const kBankXml = R"(<Bank name="Test">
  <Attenuation name="Near" reference="1" maximum="50"/>
  <Sound name="Hum" plugin="sine" frequency="440" duration="30" positioned="true" attenuation="Near"/>
  <Sound name="Bell" plugin="tone" frequency="880" duration="30"/>
  <Sound name="Blip" plugin="tone" frequency="660" duration="0.02" positioned="true" attenuation="Near"/>
  <Event name="Play_Hum"><Play target="Hum"/></Event>
  <Event name="Play_Bell"><Play target="Bell"/></Event>
  <Event name="Play_Blip"><Play target="Blip"/></Event>
</Bank>)";

// A started kit-backed system on the loopback output with the test bank loaded, and a message
// manager of its own as the process-wide one.
class RunningSystem : public ::testing::Test {
protected:
    void SetUp() override {
        KRMessageManager::SetInstance(&messages);
        WwiseSoundSystem::UseLoopbackOutput(true);
        system = std::make_unique<WwiseSoundSystem>(nullptr, &messages, &clock);
        system->SetLog([this](const std::string& line) { log.push_back(line); });
        ASSERT_TRUE(system->Init(nullptr, nullptr, nullptr)) << system->FailedInitStep();
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(amv::tools::soundbank::BuildBank(kBankXml, "Test.xml", ".", bytes, error))
            << error;
        uint32_t bank = 0;
        ASSERT_EQ(system->GetEngine()->LoadBankMemory(bytes.data(), bytes.size(), bank),
                  amv::sound::Result::Success);
    }
    void TearDown() override {
        system->Term();
        system.reset();
        messages.Update();
        KRMessageManager::SetInstance(nullptr);
    }

    // No audio backend is opened: the loopback output needs none.
    ScopedEnvironment noBackends{"ALSOFT_DRIVERS", "none"};
    KRMessageManager messages;
    StepClock clock;
    std::vector<std::string> log;
    std::unique_ptr<WwiseSoundSystem> system;
};

} // namespace audio_test
