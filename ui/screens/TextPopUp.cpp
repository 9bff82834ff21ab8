/*
 * Turns show and hide messages into calls on the "TextPopUp" movie. The constructor lays out three
 * argument lists slot by slot, and Show and Hide refill those same slots by number before each
 * call, so the order of the Add calls and the indexes used later must agree. The allowed flag
 * gates only the show path in OnMessage; a hide goes through even while pop-ups are off. Pop-ups
 * to be shown once are checked against a record that is either the caller's or the object's own.
 */
#include "ui/screens/TextPopUp.h"

#include "app/flow/StoryDataReads.h"
#include "core/math/Vector2.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "ui/GUILayout.h"
#include "ui/IGuiManager.h"

#include <algorithm>

namespace {

// The type code the hide call's identifier travels under.
constexpr int32_t kIdentifierType = 40044;

StringToken ReadToken(const IKRPropertyContainer& map, const char* key) {
    return story_data::ReadToken(map, StringToken(key), StringToken());
}

bool ReadFlag(const IKRPropertyContainer& map, const char* key, bool fallback) {
    return story_data::ReadBool(map, StringToken(key), fallback);
}

// The timing keys are unsigned; a hostile value goes to the movie as the number it is.
uint32_t ReadCount(const IKRPropertyContainer& map, const char* key, uint32_t fallback) {
    // The number is stored signed, so the cast wraps a negative one: -1 reaches the movie as
    // 4294967295.
    const int32_t* value = story_data::IntAt(map, StringToken(key));
    return value != nullptr ? static_cast<uint32_t>(*value) : fallback;
}

// Senders write the icon's name as an 8-bit string or as a token.
KRString ReadIcon(const IKRPropertyContainer& map) {
    // Only a holder for NameOf's result: it is read when that call succeeds, and otherwise the
    // icon is an empty string.
    StringToken icon;
    return story_data::NameOf(map.Get(StringToken("IconName")), icon) ? KRString(icon.CStr())
                                                                      : KRString();
}

// Null stands for "no position", which Show must be able to tell apart from a real position of 0,
// 0.
const Vector2* ReadPosition(const IKRPropertyContainer& map) {
    return map.GetValueOrDefault<Vector2>(StringToken("ScreenPosition"), nullptr);
}

} // namespace

// The movie lookup reads m_guiName, so the name must stay declared ahead of m_movie in the class.
// m_shown is never null after this, and Show relies on that.
TextPopUp::TextPopUp(KRMessageManager* messages, IGuiManager* gui, bool allowed, ShownPopUps* shown)
    : KRUListener(messages), m_messages(messages), m_guiName("TextPopUp"),
      m_movie(gui != nullptr ? gui->FindMovie(m_guiName) : nullptr), m_allowed(allowed),
      m_shown(shown != nullptr ? shown : &m_shownHere) {
    // Slots 0 to 13: text, icon, callback type, dialog type, modal, delay, lockout, lifespan,
    // has-position, x, y, identifier, no-timeout, GUID. A slot inserted in the middle shifts all
    // the numbers after it in Show.
    m_contentArgs.AddText()
        .AddString()
        .AddToken()
        .AddToken()
        .AddBool(false)
        .AddUnsigned(0)
        .AddUnsigned(kDefaultLockoutTime)
        .AddUnsigned(kDefaultLifespan)
        .AddBool(false)
        .AddFloat(0.0f)
        .AddFloat(0.0f)
        .AddTokenOfType(kIdentifierType)
        .AddBool(false)
        .AddUnsigned(0);
    m_hideArgs.AddTokenOfType(kIdentifierType);
    m_iconArgs.AddString().AddFloat(0.0f).AddFloat(0.0f);
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ShowTextPopUp, this);
        messages->Subscribe(MsgType::HideTextPopUp, this);
        messages->Subscribe(MsgType::AllowMessageBox, this);
        messages->Subscribe(MsgType::ActivateMainMenu, this);
    }
}

TextPopUp::~TextPopUp() = default;

void TextPopUp::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ActivateMainMenu) {
        // Another park, or the same one entered anew, may be chosen from here; the zoo's own
        // record changes only with the zoo.
        m_shownHere.Clear();
        return;
    }
    if (type == MsgType::AllowMessageBox) {
        // A message of this type that is not a BoolMessage switches the pop-ups off, as the failed
        // cast counts as false.
        const auto* value = dynamic_cast<const BoolMessage*>(message);
        m_allowed = value != nullptr && value->GetValue();
        return;
    }
    const KRPropertyMap* payload = message->IsPropertyMapMessage()
                                       ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
                                       : nullptr;
    // A show without a payload is dropped, while Hide accepts null and sends an empty identifier.
    if (type == MsgType::ShowTextPopUp) {
        if (m_allowed && payload != nullptr) {
            Show(*payload);
        }
    } else if (type == MsgType::HideTextPopUp) {
        Hide(payload);
    }
}

void TextPopUp::Show(const KRPropertyMap& payload) {
    const StringToken identifier = ReadToken(payload, "Identifier");
    // Without an identifier there is nothing to remember, so such a request is shown each time
    // despite "ShowOnce". With one, the first request is recorded and goes on, and the second ends
    // here before the movie is touched. Requests that OnMessage drops while pop-ups are off are
    // not recorded and can still show later.
    if (ReadFlag(payload, "ShowOnce", false) && !identifier.IsEmpty()) {
        if (m_shown->Has(identifier)) {
            return;
        }
        m_shown->Add(identifier);
    }
    if (m_movie == nullptr || !m_movie->IsOpen()) {
        if (m_messages != nullptr) {
            KRIntrusivePointer<KRGUIMessage> open(new KRGUIMessage(MsgType::OpenGUI, m_guiName));
            m_messages->Send(open.Get());
        }
    }
    KRUnicodeString text;
    story_data::WideTextAt(payload, StringToken("UnicodeStringValue"), text);
    // Ready-made text wins; the localised description is looked up only when that text is missing
    // or empty.
    if (text.GetLength() == 0) {
        FormatLocIdText(ReadToken(payload, "DescriptionLocID"), text);
    }
    m_contentArgs.SetText(0, text);
    m_contentArgs.SetString(1, ReadIcon(payload));
    m_contentArgs.SetToken(2, ReadToken(payload, "CallbackMessageType"));
    m_contentArgs.SetToken(3, ReadToken(payload, "DialogType"));
    m_contentArgs.SetBool(4, ReadFlag(payload, "Modal", false));
    m_contentArgs.SetUnsigned(5, ReadCount(payload, "Delay", 0));
    m_contentArgs.SetUnsigned(6, ReadCount(payload, "LockoutTime", kDefaultLockoutTime));
    m_contentArgs.SetUnsigned(7, ReadCount(payload, "Lifespan", kDefaultLifespan));
    const Vector2* position = ReadPosition(payload);
    m_contentArgs.SetBool(8, position != nullptr);
    // Without a position the movie is told to ignore the two coordinates, which keep the
    // previous pop-up's.
    if (position != nullptr) {
        m_contentArgs.SetFloat(9, position->x);
        m_contentArgs.SetFloat(10, position->y);
    }
    m_contentArgs.SetToken(11, identifier);
    // The slot holds the opposite of the key: a missing or true "HasTimeout" sends false, and only
    // an explicit false sends true.
    m_contentArgs.SetBool(12, !ReadFlag(payload, "HasTimeout", true));
    m_contentArgs.SetUnsigned(13, ReadCount(payload, "GUID", 0));
    m_contentArgs.InvokeOn(m_movie, "setDialogContents");

    const KRPropertyVector* overlays = story_data::VectorAt(payload, StringToken("OverlayList"));
    // The null test in the condition covers a payload without overlays. An entry that is not a map
    // is passed over without ending the list: three entries with a bad one in the middle give two
    // addIcon calls.
    for (int32_t i = 0; overlays != nullptr && i < overlays->Count(); ++i) {
        const IKRPropertyContainer* overlay = story_data::MapOf(overlays->HolderAt(i));
        if (overlay == nullptr) {
            continue;
        }
        const Vector2* at = ReadPosition(*overlay);
        m_iconArgs.SetString(0, ReadIcon(*overlay));
        // All three slots are rewritten for each overlay, since the list is reused. An overlay has
        // no has-position slot like the dialog's, so one without a position is sent as 0, 0.
        m_iconArgs.SetFloat(1, at != nullptr ? at->x : 0.0f);
        m_iconArgs.SetFloat(2, at != nullptr ? at->y : 0.0f);
        m_iconArgs.InvokeOn(m_movie, "addIcon");
    }
}

void TextPopUp::Hide(const KRPropertyMap* payload) {
    m_hideArgs.SetToken(0, payload != nullptr ? ReadToken(*payload, "Identifier") : StringToken());
    m_hideArgs.InvokeOn(m_movie, "hideDialog");
}
