#include "boot/audio/SoundBoot.h"

#include "audio/wwise/WwiseSoundSystem.h"

SoundSystemStep::SoundSystemStep(bool noSound, KRMessageManager* messages, FrameClock* clock,
                                 ResourceDatabase* resources)
    : m_noSound(noSound) {
    m_system = CreateSoundSystemFactory(noSound, messages, clock)->Create(resources);
}

bool SoundSystemStep::Start(ResourceDatabase* resources, CompositeFileSystem* files, void* window) {
    if (m_noSound) {
        m_system->Init(resources, files, window);
        m_status = "sound: off (loadWithNoSound)";
        return true;
    }
    auto* kit = dynamic_cast<WwiseSoundSystem*>(m_system.get());
    const bool started = m_system->Init(resources, files, window);
    if (!started) {
        // Sound stays off; the game runs on.
        m_system->SetSilent(true);
        m_status = std::string("sound: could not start (") +
                   (kit != nullptr && kit->FailedInitStep() != nullptr ? kit->FailedInitStep()
                                                                       : "unknown step") +
                   "), running silent";
        return false;
    }
    const std::string output = kit != nullptr ? kit->DescribeOutput() : "none";
    m_status = output == "silent" || output == "none" ? "sound: no audio device, running silent"
                                                      : "sound: " + output;
    return true;
}

void SoundSystemStep::Terminate() {
    if (!m_terminated) {
        m_terminated = true;
        m_system->Term();
    }
}
