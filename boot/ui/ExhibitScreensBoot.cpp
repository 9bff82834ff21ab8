/*
 * Answers the screens' questions about volume, user settings, challenge state and zoo progress
 * from the game's running services. Each answer is worked out when asked, and a missing service
 * gives a neutral value instead of a failure. The locked part count goes deepest: it walks the
 * catalog's families and their editor layouts, and checks each entry's ids against the unlock
 * registry.
 */
#include "boot/ui/ExhibitScreensBoot.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/flow/StoryDataReads.h"
#include "audio/SoundSystem.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/ProgressionData.h"
#include "progression/economy/TokenEconomy.h"
#include "progression/economy/UnlockRegistry.h"
#include "progression/editor/EditorData.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"
#include "ui/ISaveSlots.h"

#include <cstdio>

float SoundMasterVolume::GetGlobalVolume() const {
    // Without a sound system this stays at full volume, whatever was set before.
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
    // False tells the caller that nothing was stored.
    return false;
}

int32_t SettingChallengeState::GetChallengeState() const {
    // A running challenge decides at once; otherwise the category of the loaded setting does.
    if (m_economy != nullptr && m_economy->IsInChallenge()) {
        return 1;
    }
    // Two steps: m_settings is where the manager's pointer is kept, so a manager replaced between
    // calls is picked up.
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

uint32_t SlotZooProgress::GetCurrentZooIndex() const {
    const int32_t slot = m_services.slots != nullptr ? m_services.slots->GetCurrentSlot() : 0;
    // Zero and negative slots both give 0; cast directly, -1 would become 4294967295.
    return slot > 0 ? static_cast<uint32_t>(slot) : 0u;
}

namespace {

// Entries of the list whose "UnlockableIDList" names unlockables none of which is unlocked.
int32_t CountLockedEntries(const KRPropertyVector* list, const UnlockRegistry& unlocks) {
    static const StringToken unlockKey("UnlockableIDList");
    int32_t locked = 0;
    // A null list ends the loop before its first pass and counts 0.
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        const IKRPropertyContainer* entry = ListMapAt(*list, i);
        const KRIntrusivePointer<KRPropertyVector> ids =
            entry != nullptr ? ReadList(*entry, unlockKey) : nullptr;
        bool anyId = false;
        bool anyUnlocked = false;
        for (int32_t j = 0; ids != nullptr && j < ids->Count(); ++j) {
            const StringToken id = ListTokenAt(*ids, j);
            if (!id.IsEmpty()) {
                anyId = true;
                anyUnlocked = anyUnlocked || unlocks.IsUnlocked(id);
            }
        }
        // With ids A and B, one unlocked is enough to leave the entry out; both locked adds one,
        // not two. An entry with no ids, or only empty ones, counts as free.
        if (anyId && !anyUnlocked) {
            ++locked;
        }
    }
    return locked;
}

} // namespace

// Sums over families, categories, then parts and coats. Nothing is cached or matched up between
// lists, so an entry that appears in two categories counts twice.
int32_t SlotZooProgress::GetLockedPartCount() const {
    AnimalFamilyCatalog* catalog = m_services.catalog;
    if (catalog == nullptr || m_services.unlocks == nullptr) {
        return 0;
    }
    static const StringToken layoutKey("EditorLayoutData");
    static const StringToken partsKey("EditorPartList");
    static const StringToken coatsKey("EditorTextureGroupList");
    int32_t locked = 0;
    for (int32_t i = 0; i < catalog->GetFamilyCount(); ++i) {
        const KRIntrusivePointer<IKRPropertyContainer> family =
            catalog->GetFamilyData(catalog->GetFamilyIdAt(i));
        if (family == nullptr) {
            continue;
        }
        const EditorData editor(m_services.resources, ReadResourceName(*family, layoutKey));
        const KRIntrusivePointer<KRPropertyVector> categories = editor.GetCategoryList();
        for (int32_t c = 0; categories != nullptr && c < categories->Count(); ++c) {
            const IKRPropertyContainer* category = ListMapAt(*categories, c);
            if (category != nullptr) {
                // The list returned by ReadList is a temporary that lives until the full statement
                // ends, so the raw pointer from Get() holds for the call but must not be kept.
                locked +=
                    CountLockedEntries(ReadList(*category, partsKey).Get(), *m_services.unlocks);
                locked +=
                    CountLockedEntries(ReadList(*category, coatsKey).Get(), *m_services.unlocks);
            }
        }
    }
    return locked;
}
