/*
 * Holds the state that sound systems share, the bank package table and the clamped global volume,
 * and picks the implementation at start-up. CreateSoundSystemFactory returns one of two private
 * factories, whose Create then builds the silent or the Wwise system.
 */
#include "audio/SoundSystem.h"

#include "audio/NullSoundSystem.h"
#include "audio/SoundBankPackageTable.h"
#include "audio/wwise/WwiseSoundSystem.h"

#include <cmath>

SoundSystem::SoundSystem() = default;

// Defined here because destroying the unique_ptr member needs the complete SoundBankPackageTable,
// which the header only declares.
SoundSystem::~SoundSystem() = default;

void SoundSystem::ResetPackageTable() {
    m_packages = std::make_unique<SoundBankPackageTable>(*this);
}

bool SoundSystem::StoreGlobalVolume(float volume) {
    // NaN fails both comparisons below and would be stored as it is; 1.5 becomes 1 and -0.2
    // becomes 0.
    if (std::isnan(volume)) {
        return false;
    }
    m_globalVolume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    return true;
}

void SoundSystem::SetGlobalVolume(float volume) {
    StoreGlobalVolume(volume);
}

namespace {

class NullSoundSystemFactory final : public SoundSystemFactory {
public:
    std::unique_ptr<SoundSystem> Create(ResourceDatabase* /*resources*/) override {
        return std::make_unique<NullSoundSystem>();
    }
};

class WwiseSoundSystemFactory final : public SoundSystemFactory {
public:
    WwiseSoundSystemFactory(KRMessageManager* messages, FrameClock* clock)
        : m_messages(messages), m_clock(clock) {}

    std::unique_ptr<SoundSystem> Create(ResourceDatabase* resources) override {
        return std::make_unique<WwiseSoundSystem>(resources, m_messages, m_clock);
    }

private:
    KRMessageManager* m_messages;
    FrameClock* m_clock;
};

} // namespace

std::unique_ptr<SoundSystemFactory>
CreateSoundSystemFactory(bool noSound, KRMessageManager* messages, FrameClock* clock) {
    if (noSound) {
        return std::make_unique<NullSoundSystemFactory>();
    }
    return std::make_unique<WwiseSoundSystemFactory>(messages, clock);
}
