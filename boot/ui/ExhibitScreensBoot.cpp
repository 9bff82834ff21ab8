#include "boot/ui/ExhibitScreensBoot.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/flow/StoryDataReads.h"
#include "audio/SoundSystem.h"
#include "progression/economy/TokenEconomy.h"
#include "properties/IKRPropertyContainer.h"

#include <cstdio>

float SoundMasterVolume::GetGlobalVolume() const {
    return m_sound != nullptr ? m_sound->GetGlobalVolume() : 1.0f;
}

void SoundMasterVolume::SetGlobalVolume(float volume) {
    if (m_sound != nullptr) {
        m_sound->SetGlobalVolume(volume);
    }
}

bool MemoryUserSettings::SaveSettings() {
    std::fprintf(stderr, "user settings: language %s and volume %.2f kept for this run only\n",
                 m_locale.CStr(), static_cast<double>(m_volume));
    return false;
}

int32_t SettingChallengeState::GetChallengeState() const {
    if (m_economy != nullptr && m_economy->IsInChallenge()) {
        return 1;
    }
    SettingManager* manager = m_settings != nullptr ? *m_settings : nullptr;
    const SettingContent* content = manager != nullptr ? manager->GetSettingContent() : nullptr;
    const IKRPropertyContainer* map = content != nullptr ? content->GetSettingMap() : nullptr;
    if (map == nullptr) {
        return 0;
    }
    static const StringToken categoryKey("SettingCategory");
    static const StringToken exhibit("Exhibit");
    static const StringToken challenge("Challenge");
    const StringToken category = story_data::ReadToken(*map, categoryKey, StringToken());
    return category == exhibit || category == challenge ? 1 : 0;
}
