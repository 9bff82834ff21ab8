/*
 * Runs the options screen. The languages are read once in the constructor, and each activation
 * lists them in the movie along with the build text and opens the volume slider. Choosing a
 * language only marks it in m_chosen; Close then either keeps the mark and the volume or discards
 * both. A kept language that differs from the current one is stored and a story is started to
 * carry it out.
 */
#include "ui/screens/LanguageSelection.h"

#include "app/flow/StoryDataReads.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyVector.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/GUILayout.h"
#include "ui/IGuiManager.h"
#include "ui/StoryStarter.h"

#include <cstdio>

// m_guiName, m_movie and m_slider are initialised in that order, each using the one before it, so
// their declaration order matters.
LanguageSelection::LanguageSelection(KRMessageManager* messages, IGuiManager* gui,
                                     IResourceRequester* resources, IUserSettingsStore* settings,
                                     IMasterVolume* volume)
    : KRUListener(messages), m_messages(messages), m_guiName("LanguageSelection"),
      m_movie(gui != nullptr ? gui->FindMovie(m_guiName) : nullptr), m_settings(settings),
      m_slider(messages, volume, m_movie) {
    if (resources != nullptr) {
        // Loaded synchronously, so m_locales is complete before the messages that use it are
        // subscribed.
        KRIntrusivePointer<IKRPropertyContainer> data = resources->RequestPropertyMap(
            UnicodeStringToken(kLocaleFile), kResourceLoadSynchronous);
        const KRPropertyVector* list =
            data != nullptr ? story_data::VectorAt(*data, StringToken("LocaleList")) : nullptr;
        for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
            const IKRPropertyContainer* entry = story_data::MapOf(list->HolderAt(i));
            // Entries that are not maps are skipped, so an index into m_locales can differ from
            // the file's: if the second of three is skipped, the third gets index 1.
            if (entry == nullptr) {
                continue;
            }
            Locale locale;
            story_data::WideTextAt(*entry, StringToken("DisplayName"), locale.displayName);
            locale.countryCode =
                story_data::ReadToken(*entry, StringToken("CountryCode"), StringToken());
            m_locales.push_back(locale);
        }
    }
    m_optionArgs.AddText().AddToken();
    m_indexArgs.AddUnsigned(0);
    m_versionArgs.AddText();
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ActivateLanguageSelectionScreen, this);
        messages->Subscribe(MsgType::CloseLanguageSelectionScreen, this);
        messages->Subscribe(MsgType::LocaleSelected, this);
    }
}

LanguageSelection::~LanguageSelection() = default;

void LanguageSelection::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ActivateLanguageSelectionScreen) {
        Activate();
    } else if (type == MsgType::CloseLanguageSelectionScreen) {
        // A close message without a readable bool counts as Cancel.
        const auto* keep = dynamic_cast<const BoolMessage*>(message);
        Close(keep != nullptr && keep->GetValue());
    } else if (type == MsgType::LocaleSelected && m_active) {
        const auto* code = dynamic_cast<const StringTokenMessage*>(message);
        if (code != nullptr) {
            SelectLocale(code->GetValue());
        }
    }
}

void LanguageSelection::Activate() {
    m_slider.Open();
    // The open message is skipped when the movie is already open, but the content below is sent
    // either way.
    if (m_movie == nullptr || !m_movie->IsOpen()) {
        if (m_messages != nullptr) {
            KRIntrusivePointer<KRGUIMessage> open(new KRGUIMessage(MsgType::OpenGUI, m_guiName));
            m_messages->Send(open.Get());
        }
    }
    const StringToken current = m_settings != nullptr ? m_settings->GetLocale() : StringToken();
    for (size_t i = 0; i < m_locales.size(); ++i) {
        m_optionArgs.SetText(0, m_locales[i].displayName);
        m_optionArgs.SetToken(1, m_locales[i].countryCode);
        m_optionArgs.InvokeOn(m_movie, "addLanguageOption");
        // The option is added before it is selected, so the index names an item the movie already
        // has. If no language matches the current one, no index is sent.
        if (m_locales[i].countryCode == current) {
            m_indexArgs.SetUnsigned(0, static_cast<uint32_t>(i));
            m_indexArgs.InvokeOn(m_movie, "setSelectedLanguageIndex");
        }
    }
    KRUnicodeString version;
    // Widening character by character is enough because the build text is plain ASCII.
    for (const char* c = kVersionText; *c != '\0'; ++c) {
        version.AppendChar(static_cast<char16_t>(*c));
    }
    m_versionArgs.SetText(0, version);
    m_versionArgs.InvokeOn(m_movie, "setGameVersion");
    InvokeIfLoaded(m_movie, "updateUI");
    // A mark from an earlier opening must not be applied by this one's OK.
    m_chosen = StringToken();
    m_active = true;
}

bool LanguageSelection::IsKnownLocale(const StringToken& code) const {
    for (const Locale& locale : m_locales) {
        // An entry without a country code holds an empty token; the empty check keeps an empty
        // code from matching it.
        if (!code.IsEmpty() && locale.countryCode == code) {
            return true;
        }
    }
    return false;
}

void LanguageSelection::SelectLocale(const StringToken& code) {
    // The code goes into the player's settings file and picks the texts next start: only a
    // language the data offers may. Like the volume, the choice waits for OK: Cancel keeps the
    // language the game had.
    if (!IsKnownLocale(code)) {
        std::fprintf(stderr, "LanguageSelection: unknown language code \"%s\" ignored\n",
                     code.CStr());
        return;
    }
    // A later choice replaces an earlier one, so only the last counts.
    m_chosen = code;
}

void LanguageSelection::Close(bool keep) {
    // The slider is closed in both cases and told whether to throw its change away. Settings are
    // saved here only when the volume was kept and had changed.
    const bool changed = m_slider.Close(m_settings, !keep);
    if (keep && changed && m_settings != nullptr) {
        m_settings->SaveSettings();
    }
    // Taken and cleared first, so no mark is left over whichever way the close goes.
    const StringToken chosen = m_chosen;
    m_chosen = StringToken();
    // Marking another language and then the current one again starts nothing. Without a settings
    // store there is nothing to compare, so any mark starts the story.
    if (keep && m_active && !chosen.IsEmpty() &&
        (m_settings == nullptr || chosen != m_settings->GetLocale())) {
        if (m_settings != nullptr) {
            m_settings->SetLocale(chosen);
        }
        StoryStarter stories(m_messages);
        stories.StartStory(StringToken("UILanguageSelection"));
    }
    // Sent on each close, even if the screen was not active.
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRGUIMessage> close(new KRGUIMessage(MsgType::CloseGUI, m_guiName));
        m_messages->Send(close.Get());
    }
    m_active = false;
}
