#pragma once

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "ui/GuiArgumentList.h"
#include "ui/ScreenCompanions.h"

#include <vector>

class GUILayout;
class IGuiManager;
class IMasterVolume;
class IResourceRequester;
class IUserSettingsStore;

// The options screen: the languages the data offers, the game's build, and the master volume
// slider, which a close either keeps or throws away.
class LanguageSelection final : public KRUListener {
public:
    static constexpr const char16_t* kLocaleFile = u"Config/UI/Locales.pmp";
    static constexpr const char* kVersionText = "Build: 1001,16,117198,0";

    struct Locale {
        KRUnicodeString displayName;
        StringToken countryCode;
    };

    // None is owned; all outlive the screen (any may be null: the screen then shows no
    // languages, moves no volume or keeps no settings).
    LanguageSelection(KRMessageManager* messages, IGuiManager* gui, IResourceRequester* resources,
                      IUserSettingsStore* settings, IMasterVolume* volume);
    ~LanguageSelection() override;

    void OnMessage(KRMessage* message) override;
    void Activate();
    // Marks the language for OK; nothing is stored before.
    void SelectLocale(const StringToken& code);
    // Keeping stores the marked language and starts the story that carries it out.
    void Close(bool keep);

    bool IsActive() const { return m_active; }
    const std::vector<Locale>& GetLocales() const { return m_locales; }

private:
    bool IsKnownLocale(const StringToken& code) const;

    KRMessageManager* m_messages;
    StringToken m_guiName;
    GUILayout* m_movie;
    IUserSettingsStore* m_settings;
    VolumeSlider m_slider;
    std::vector<Locale> m_locales;
    GuiArgumentList m_optionArgs;
    GuiArgumentList m_indexArgs;
    GuiArgumentList m_versionArgs;
    // The language marked since the screen opened; empty when none.
    StringToken m_chosen;
    bool m_active = false;
};
