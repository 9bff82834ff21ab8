/*
 * Runs two movies from messages: the controls help and the loading screen with its hint line.
 * HintScreen reads its resource name once at construction and reuses it at each showing, while
 * LoadingScreen looks its hint up afresh for each ShowLoadingHint. Activating the loading screen
 * and giving it a hint are separate messages, and ShowHint does not open the movie itself.
 */
#include "ui/screens/HelpScreens.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/RandomGenerator.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/TokenPropertyValues.h"
#include "ui/GUILayout.h"
#include "ui/HeaderFeed.h"
#include "ui/IGuiManager.h"
#include "ui/ScreenProgressServices.h"

#include <vector>

namespace {

void SendGui(KRMessageManager* messages, int32_t type, const StringToken& name) {
    if (messages != nullptr) {
        KRIntrusivePointer<KRGUIMessage> message(new KRGUIMessage(type, name));
        messages->Send(message.Get());
    }
}

// Gives an empty name when the key is absent, which callers test with IsEmpty. The value is copied
// out before the local fallback goes away.
UnicodeStringToken ReadResourceName(const IKRPropertyContainer& map, const StringToken& key) {
    const UnicodeStringToken none;
    return *map.GetValueOrDefault<UnicodeStringToken>(key, &none);
}

RandomGenerator& SharedRandom() {
    // Created on first use and kept until the program ends, so a LoadingScreen can hold its
    // address for as long as it lives.
    static RandomGenerator random;
    return random;
}

} // namespace

HintScreen::HintScreen(KRMessageManager* messages, IGuiManager* gui, IResourceRequester* resources,
                       const IDeveloperModeFlag* developerMode)
    : KRUListener(messages), m_messages(messages), m_guiName("HintScreen"),
      m_movie(gui != nullptr ? gui->FindMovie(m_guiName) : nullptr),
      m_developerMode(developerMode) {
    // Only the slot is made here; ShowControls puts the resource name in it before each call.
    m_controlsArgs.AddResource();
    m_backArgs.AddBool(true);
    static const StringToken helpKey("HelpResource");
    if (resources != nullptr) {
        KRIntrusivePointer<IKRPropertyContainer> data =
            resources->RequestPropertyMap(UnicodeStringToken(kDataFile), kResourceLoadSynchronous);
        if (data != nullptr) {
            if (!data->Get(helpKey)->HasValue()) {
                // Puts an empty name into the loaded map itself, so the key is present for the
                // read below. The help resource then stays empty.
                KRPropertyMap::SetSharedObject(*data, helpKey, UnicodeStringToken());
            }
            m_helpResource = ReadResourceName(*data, helpKey);
        }
    }
    if (messages != nullptr) {
        // Subscribes after the synchronous load, so m_helpResource is already settled when the
        // first message comes.
        messages->Subscribe(MsgType::ShowHintScreen, this);
    }
}

HintScreen::~HintScreen() = default;

void HintScreen::OnMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::ShowHintScreen) {
        ShowControls();
    }
}

void HintScreen::ShowControls() {
    // The request to open goes out before the calls on the movie that fill it.
    SendGui(m_messages, MsgType::OpenGUI, m_guiName);
    m_controlsArgs.SetResource(0, m_helpResource);
    m_controlsArgs.InvokeOn(m_movie, "showControls");
    InvokeIfLoaded(m_movie, "updateUI");
    // The back button leads to the developer's menus only.
    if (m_developerMode == nullptr || !m_developerMode->IsDeveloperMode()) {
        // A missing flag object counts as not being in developer mode, so the button is hidden
        // then too.
        m_backArgs.InvokeOn(m_movie, "hideBackButton");
    }
}

// None of the pointers has to be set: a null random falls back to the shared generator, a null
// header is skipped, and ShowHint gives up without resources or instances.
LoadingScreen::LoadingScreen(KRMessageManager* messages, IGuiManager* gui,
                             IResourceRequester* resources, IInstanceDirectory* instances,
                             HeaderFeed* header, IRandomGenerator* random)
    : KRUListener(messages), m_messages(messages), m_guiName("LoadingScreen"),
      m_movie(gui != nullptr ? gui->FindMovie(m_guiName) : nullptr), m_resources(resources),
      m_instances(instances), m_header(header),
      m_random(random != nullptr ? random : &SharedRandom()) {
    m_messageArgs.AddText();
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ActivateLoadingScreen, this);
        messages->Subscribe(MsgType::ShowLoadingHint, this);
    }
}

LoadingScreen::~LoadingScreen() = default;

void LoadingScreen::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::ActivateLoadingScreen) {
        Activate();
    } else if (message->GetTypeId() == MsgType::ShowLoadingHint &&
               message->IsPropertyMapMessage()) {
        // IsPropertyMapMessage has been checked above, which is what makes this static_cast valid;
        // the payload may still be null.
        if (const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload()) {
            ShowHint(*payload);
        }
    }
}

void LoadingScreen::Activate() {
    SendGui(m_messages, MsgType::OpenGUI, m_guiName);
    if (m_header != nullptr) {
        // The empty string is passed for the text argument, so no name of its own is given to the
        // header here.
        m_header->ShowCurrentFamilyLayout(m_movie, KRUnicodeString());
    }
    InvokeIfLoaded(m_movie, "updateUI");
}

// Follows a chain of names: the payload's InstanceName leads to the instance's data, its Setting
// to the setting's map, that map's LoadingHintResource to the hint file, and the file's HintList
// to the texts. A missing link returns false before the movie is touched, so whatever message it
// showed stays.
bool LoadingScreen::ShowHint(const KRPropertyMap& payload) {
    static const StringToken instanceKey("InstanceName");
    static const StringToken settingKey("Setting");
    static const StringToken hintResourceKey("LoadingHintResource");
    static const StringToken hintListKey("HintList");
    if (m_instances == nullptr || m_resources == nullptr) {
        return false;
    }
    const StringToken none;
    const StringToken* instance = payload.GetValueOrDefault<StringToken>(instanceKey, &none);
    KRIntrusivePointer<IKRPropertyContainer> instanceData = m_instances->GetInstanceData(*instance);
    if (instanceData == nullptr) {
        return false;
    }
    const UnicodeStringToken setting = ReadResourceName(*instanceData, settingKey);
    if (setting.IsEmpty()) {
        return false;
    }
    // Loaded synchronously, as the next link is read from the map right away; the hint file below
    // is loaded the same way for the same reason.
    KRIntrusivePointer<IKRPropertyContainer> settingData =
        m_resources->RequestPropertyMap(setting, kResourceLoadSynchronous);
    if (settingData == nullptr) {
        return false;
    }
    const UnicodeStringToken hintFile = ReadResourceName(*settingData, hintResourceKey);
    if (hintFile.IsEmpty()) {
        return false;
    }
    KRIntrusivePointer<IKRPropertyContainer> hints =
        m_resources->RequestPropertyMap(hintFile, kResourceLoadSynchronous);
    if (hints == nullptr) {
        return false;
    }
    // A layered file gives one list per layer that holds the key.
    std::vector<KRPropertyValueRef*> holders;
    hints->CollectIfPresent(hintListKey, holders);
    std::vector<const KRPropertyVector*> lists;
    for (const KRPropertyValueRef* holder : holders) {
        // A layer whose value is not a vector is dropped, so the draw below can't pick it.
        if (const KRPropertyVector* list = story_data::VectorOf(holder)) {
            lists.push_back(list);
        }
    }
    // Needed before the draw: with no lists there is no valid index to pick.
    if (lists.empty()) {
        return false;
    }
    // The size is passed as the upper bound, so RandomInt must leave that bound out: with 3 lists
    // the index has to be 0, 1 or 2. Drawing a list first and an entry second weights the hints by
    // list. With even draws over lists of 2 and 8 entries, each hint in the first has a chance of
    // 1/4 and each in the second 1/16.
    const KRPropertyVector& list =
        *lists[static_cast<size_t>(m_random->RandomInt(0, static_cast<int32_t>(lists.size())))];
    // Only the entries that are text ids can be shown.
    std::vector<StringToken> entries;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const KRPropertyValueRef* holder = list.HolderAt(i);
        // An empty holder or a value of another type gives null and is passed over, so the entry
        // is then drawn from usable ids alone.
        if (const StringToken* id =
                holder != nullptr ? PayloadAs<StringTokenValue>(holder->GetValue()) : nullptr) {
            entries.push_back(*id);
        }
    }
    // A list can hold values and still have no text ids; this keeps the second draw from an empty
    // range.
    if (entries.empty()) {
        return false;
    }
    const StringToken& id =
        entries[static_cast<size_t>(m_random->RandomInt(0, static_cast<int32_t>(entries.size())))];
    KRUnicodeString text;
    FormatLocIdText(id, text);
    // The single text slot is reused, so each hint replaces the one before it.
    m_messageArgs.SetText(0, text);
    m_messageArgs.InvokeOn(m_movie, "displayLoadMessage");
    InvokeIfLoaded(m_movie, "updateUI");
    return true;
}
