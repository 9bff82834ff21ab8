/*
 * Picks the animal family to edit from the setting that a SetupGUIForSetting message names.
 * OnMessage finds the setting's file name, loads that file, reads its "FamiliesForExhibit" list
 * and hands the first entry to both family holders. Each step that finds nothing ends the handling
 * early, so the holders keep the family they had.
 */
#include "ui/SettingGUISetup.h"

#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/RuleDescription.h"
#include "world/setting/InstanceDataStore.h"

#include <string>

namespace {

// "Setting" as the message carries it (a token) or as the store keeps it (a file name).
UnicodeStringToken ReadSettingName(const IKRPropertyContainer& map) {
    static const StringToken settingKey("Setting");
    const KRPropertyValueRef* entry = map.Get(settingKey);
    const KRPropertyValue* value = entry != nullptr ? entry->GetValue() : nullptr;
    // The file-name form is returned as it is, even when empty; the token form is tried only when
    // the value is not a file name.
    if (const auto* file = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        return *file;
    }
    if (const auto* token = PayloadAs<StringTokenValue>(value)) {
        if (!token->IsEmpty()) {
            const std::string text = token->CStr();
            const std::u16string wide(text.begin(), text.end());
            return UnicodeStringToken(wide.c_str());
        }
    }
    // An empty name stands for "no setting", which OnMessage tests with IsEmpty.
    return UnicodeStringToken();
}

} // namespace

SettingGUISetup::SettingGUISetup(KRMessageManager* messages, InstanceDataStore* instances,
                                 IResourceRequester* resources, ICurrentFamilyHolder* session,
                                 ICurrentFamilyHolder* familyInfo)
    : KRUListener(messages), m_instances(instances), m_resources(resources), m_session(session),
      m_familyInfo(familyInfo) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::SetupGUIForSetting, this);
    }
}

SettingGUISetup::~SettingGUISetup() = default;

void SettingGUISetup::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::SetupGUIForSetting ||
        !message->IsPropertyMapMessage()) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    if (payload == nullptr) {
        return;
    }
    static const StringToken instanceKey("InstanceName");
    static const StringToken familiesKey("FamiliesForExhibit");
    UnicodeStringToken setting = ReadSettingName(*payload);
    // The null default makes a missing instance name show up as a null pointer, checked below
    // together with the empty token.
    const StringToken* instance = payload->GetValueOrDefault<StringToken>(instanceKey, nullptr);
    if (m_instances != nullptr && instance != nullptr && !instance->IsEmpty()) {
        if (KRIntrusivePointer<IKRPropertyContainer> data =
                m_instances->GetInstanceData(*instance)) {
            const UnicodeStringToken own = ReadSettingName(*data);
            // The instance's own setting wins over the message's. If the message says A and the
            // instance data says B, B is loaded; if the data names no setting, A stays.
            if (!own.IsEmpty()) {
                setting = own;
            }
        }
    }
    // Tested only after the instance lookup, because a message may carry just an instance name and
    // get its setting from there.
    if (m_resources == nullptr || setting.IsEmpty()) {
        return;
    }
    // The resource system reports a file that is missing or outside the data.
    KRIntrusivePointer<IKRPropertyContainer> resource =
        m_resources->RequestPropertyMap(setting, kResourceLoadSynchronous);
    if (resource == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> families =
        rule_description::ReadVector(*resource, familiesKey);
    if (families == nullptr || families->Count() == 0) {
        return;
    }
    // Only the first entry counts: for a list X, Y, Z the family is X. If that entry is not a
    // token, the later ones are not tried.
    const KRPropertyValueRef* first = families->HolderAt(0);
    const StringToken* family =
        first != nullptr ? PayloadAs<StringTokenValue>(first->GetValue()) : nullptr;
    if (family == nullptr) {
        return;
    }
    // The family pointer refers to a value held by the list, which the families pointer keeps
    // alive through both calls. The holders are independent, so either may be null without
    // stopping the other.
    if (m_session != nullptr) {
        m_session->SetCurrentFamily(*family);
    }
    if (m_familyInfo != nullptr) {
        m_familyInfo->SetCurrentFamily(*family);
    }
}
