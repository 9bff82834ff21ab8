#pragma once

#include "input/handlers/HotkeyHandlers.h"
#include "ui/AwardScreenServices.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/ScreenProgressServices.h"

class AnimalFamilyCatalog;
class IResourceRequester;
class IZooSlotSelection;
class SettingManager;
class SoundSystem;
class TokenEconomy;
class UnlockRegistry;

// The sound system's master volume as the options screen moves it.
class SoundMasterVolume final : public IMasterVolume {
public:
    explicit SoundMasterVolume(SoundSystem* sound) : m_sound(sound) {}
    float GetGlobalVolume() const override;
    void SetGlobalVolume(float volume) override;

private:
    SoundSystem* m_sound;
};

// Until the player's settings file lands: the language and volume are kept for this run only.
class MemoryUserSettings final : public IUserSettingsStore {
public:
    explicit MemoryUserSettings(const StringToken& locale) : m_locale(locale) {}
    StringToken GetLocale() const override { return m_locale; }
    bool SetLocale(const StringToken& countryCode) override {
        m_locale = countryCode;
        return false;
    }
    bool SaveSettings() override;
    void SetVolume(float volume) override { m_volume = volume; }
    float GetVolume() const { return m_volume; }

private:
    StringToken m_locale;
    float m_volume = 1.0f;
};

// Until the zoo record lands: the zoo has no name.
class NullZooName final : public IZooNameSource {
public:
    KRUnicodeString GetZooName() const override { return KRUnicodeString(); }
};

// Whether the exit key may leave the setting that became active: an exhibit can be left
// through its pause menu, a running challenge through its quit dialog.
class SettingChallengeState final : public IChallengeStateSource {
public:
    // Neither is owned; the manager is read through its place at each use.
    SettingChallengeState(SettingManager* const* settings, const TokenEconomy* economy)
        : m_settings(settings), m_economy(economy) {}
    int32_t GetChallengeState() const override;

private:
    SettingManager* const* m_settings;
    const TokenEconomy* m_economy;
};

// Until the game's tasks land: no challenge, no record, no achievement, no gallery.
class NullChallengeTasks final : public IChallengeTaskRegistry, public IChallengeRecords {
public:
    bool FindChallenge(const StringToken&, ChallengeView&) const override { return false; }
    void ListChallenges(const std::vector<StringToken>&,
                        std::vector<ChallengeView>& out) const override {
        out.clear();
    }
    ChallengeRecordView GetRecord(const StringToken&) override { return ChallengeRecordView(); }
};

class NullAchievements final : public IAchievementRegistry, public IAchievementGallery {
public:
    const IAchievement* FindAchievement(const StringToken&) const override { return nullptr; }
    void ListAchievements(std::vector<const IAchievement*>& out) const override { out.clear(); }
    ScreenFeed* GetListFeed(GUILayout*, const std::vector<TaskGoal*>*) override { return nullptr; }
    ScreenFeed* GetDetailFeed(GUILayout*, const std::vector<TaskGoal*>*) override {
        return nullptr;
    }
    ScreenFeed* GetCategoryFeed(GUILayout*) override { return nullptr; }
    IAchievementFilterSet* GetFilter() override { return nullptr; }
};

// The zoo being played is the current save slot; the parts still locked are the parts and
// coats of every family's editor layout whose unlock list has nothing unlocked yet.
class SlotZooProgress final : public IZooIndexSource, public IAnimalPartUnlockSource {
public:
    struct Services {
        const IZooSlotSelection* slots = nullptr;
        AnimalFamilyCatalog* catalog = nullptr;
        const UnlockRegistry* unlocks = nullptr;
        IResourceRequester* resources = nullptr;
    };
    // Nothing is owned; without slots the zoo is 0, without a catalog no part is locked.
    explicit SlotZooProgress(const Services& services) : m_services(services) {}
    uint32_t GetCurrentZooIndex() const override;
    int32_t GetLockedPartCount() const override;

private:
    Services m_services;
};
