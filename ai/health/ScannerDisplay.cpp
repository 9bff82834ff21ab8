/*
 * Turns the pending major symptom of one animal into messages for the scanner screen. ChooseTarget
 * copies what the screen needs out of the symptom, Show opens or closes the screen and sends those
 * copies, and UpdateDistance then reports how far the scan point is from the symptom. ChooseTarget
 * therefore has to run before Show(true), or the screen gets empty texts. Both screen actions
 * travel in a ForceGUIAction message, as an action name plus a list of parameters.
 */
#include "ai/health/ScannerDisplay.h"

#include "ai/health/SymptomState.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "world/Entity.h"

namespace {

const StringToken kScannerScreen("InjuryMagicMoment");
const StringToken kScannerKeyAction("GUIActionToForce");
const StringToken kScannerKeyParameters("GUIActionToForceParameters");
const StringToken kScannerActionShow("showScanner");
const StringToken kScannerActionDistance("setScannerDistance");

// Tags passed to AppendValue beside each value. Tag and value class are chosen separately at each
// call, so they must be kept in step by hand, as in kTypeFloat with FloatPropertyValue.
constexpr int32_t kTypeUnsigned = 1;
constexpr int32_t kTypeFloat = 2;
constexpr int32_t kTypeBool = 3;
constexpr int32_t kTypeString = 4;
constexpr int32_t kTypeUnicode = 6;

} // namespace

ScannerDisplay::ScannerDisplay(KRMessageManager* messages, const EntityHandle& animal,
                               SymptomState* state)
    : m_messages(messages), m_animal(animal), m_state(state) {
    // The GUID is read once, here; if the handle gives no entity it stays 0, and SendShow sends
    // that 0.
    if (const Entity* entity = animal.Get()) {
        m_guid = entity->GetGUID();
    }
}

ScannerDisplay::~ScannerDisplay() = default;

// m_current points at a record owned by the state, which m_state keeps alive. With nothing
// pending, the bone, texts and sound are emptied, but m_radius keeps its last value, 0.5 if no
// symptom was ever chosen.
void ScannerDisplay::ChooseTarget() {
    const SymptomRecord* symptom = m_state != nullptr ? m_state->PendingMajor() : nullptr;
    m_current = symptom;
    if (symptom == nullptr) {
        m_bone = StringToken();
        m_description = KRUnicodeString();
        m_guiFile = KRUnicodeString();
        m_sound = StringToken();
        return;
    }
    m_radius = symptom->ScaledRadius(m_animal.Get());
    m_bone = symptom->boneName;
    m_description = KRUnicodeString();
    FormatLocIdText(symptom->descriptionId, m_description);
    m_guiFile = symptom->guiFileName;
    m_sound = symptom->soundName;
}

// The cure goes to whatever the state holds as pending, not to m_current. Emptying the bone and
// m_current makes UpdateDistance stop sending; the texts and sound stay until the next
// ChooseTarget.
void ScannerDisplay::ClearTarget() {
    m_bone = StringToken();
    if (m_state != nullptr) {
        m_state->CurePendingMajor();
    }
    m_current = nullptr;
}

void ScannerDisplay::SendGui(int32_t type, KRPropertyMap* payload) {
    if (m_messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRGUIMessage> message(new KRGUIMessage(type, kScannerScreen, payload));
    m_messages->Send(message.Get());
}

void ScannerDisplay::SendShow() {
    // The parameters carry no names, so their order is their meaning: shown flag, description, GUI
    // file, sound, icon scale, GUID.
    KRIntrusivePointer<KRPropertyVector> parameters(new KRPropertyVector());
    parameters->AppendValue(kTypeBool, KRPropertyValueRef::Make(new BoolPropertyValue(m_showFlag)));
    parameters->AppendValue(kTypeUnicode, NewUnicodeStringPropertyValue(m_description));
    parameters->AppendValue(kTypeUnicode, NewUnicodeStringPropertyValue(m_guiFile));
    parameters->AppendValue(kTypeString, NewStringPropertyValue(KRString(m_sound.CStr())));
    parameters->AppendValue(kTypeFloat,
                            KRPropertyValueRef::Make(new FloatPropertyValue(kIconScale)));
    parameters->AppendValue(kTypeUnsigned,
                            KRPropertyValueRef::Make(new UnsignedIntPropertyValue(m_guid)));
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*payload, kScannerKeyAction, kScannerActionShow);
    KRPropertyMap::SetObject(*payload, kScannerKeyParameters, parameters.Get());
    SendGui(MsgType::ForceGUIAction, payload.Get());
}

void ScannerDisplay::SendDistance(float distance) {
    KRIntrusivePointer<KRPropertyVector> parameters(new KRPropertyVector());
    parameters->AppendValue(kTypeFloat, KRPropertyValueRef::Make(new FloatPropertyValue(distance)));
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*payload, kScannerKeyAction, kScannerActionDistance);
    KRPropertyMap::SetObject(*payload, kScannerKeyParameters, parameters.Get());
    SendGui(MsgType::ForceGUIAction, payload.Get());
}

// Calling Show(true) twice sends OpenGUI twice but "showScanner" once, so a symptom chosen while
// the screen is up is not sent until it has been hidden and shown again. Show(false) on a hidden
// screen sends nothing.
void ScannerDisplay::Show(bool show) {
    if (show) {
        SendGui(MsgType::OpenGUI, nullptr);
    } else if (m_shown) {
        SendGui(MsgType::CloseGUI, nullptr);
    }
    if (show != m_shown) {
        m_showFlag = show;
        SendShow();
        m_shown = show;
    }
}

void ScannerDisplay::SetEnabled(bool enabled) {
    // Only the change from on to off sends the final distance; repeated calls with false stay
    // silent.
    if (m_enabled && !enabled) {
        SendDistance(SymptomRecord::kNoDistance);
    }
    m_enabled = enabled;
}

void ScannerDisplay::UpdateDistance() {
    if (!m_enabled || m_bone.IsEmpty() || m_current == nullptr) {
        return;
    }
    SendDistance(m_current->DistanceFrom(m_animal.Get(), m_scanPoint));
}
