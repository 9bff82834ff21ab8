/*
 * Wraps resource bundle requests in messages and sends them through the manager. Adding a bundle
 * sends two messages in turn: the add request, then a request that carries a nested description of
 * the notice wanted once the bundle is loaded. Without a manager the requests do nothing.
 */
#include "messages/ResourceBundleMessages.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyValueMakers.h"

#include <new>

namespace {

const StringToken kKeyType("type");
const StringToken kKeyBundleNameValue("UnicodeStringTokenValue");
const StringToken kKeyResourceName("ResourceName");
const StringToken kKeyMessageDescription("MessageDescription");

} // namespace

void ResourceBundleRequests::RemoveBundle(const UnicodeStringToken& bundleName) {
    if (m_manager == nullptr) {
        return;
    }
    // The message lives on the stack, so its address is good only until this function returns.
    UnicodeStringTokenMessage message(MsgType::RemoveResourceBundle, bundleName);
    m_manager->Send(&message);
}

void ResourceBundleRequests::AddBundle(const UnicodeStringToken& bundleName,
                                       const StringToken& noticeName) {
    if (m_manager == nullptr) {
        return;
    }
    UnicodeStringTokenMessage message(MsgType::AddResourceBundle, bundleName);
    m_manager->Send(&message);
    RequestLoadedNotice(bundleName, noticeName);
}

void ResourceBundleRequests::RequestLoadedNotice(const UnicodeStringToken& bundleName,
                                                 const StringToken& noticeName) {
    if (m_manager == nullptr) {
        return;
    }
    KRPropertyMapMessage message(MsgType::BlockUntilResourceBundleLoaded);
    KRPropertyMap* payload = message.GetPayload();
    if (payload == nullptr) {
        return;
    }
    // The name goes in here as a Unicode string, but in the description as a held token, so
    // readers must ask each map for the matching type.
    KRPropertyMap::SetUnicodeString(*payload, kKeyResourceName,
                                    KRUnicodeString(bundleName.GetString()));
    const KRIntrusivePointer<KRPropertyMap> description(
        MakeNoticeDescription(bundleName, noticeName));
    // If no description could be made, the request is still sent with the resource name alone.
    if (description) {
        KRPropertyMap::SetMapValue(*payload, kKeyMessageDescription, description.Get());
    }
    m_manager->Send(&message);
}

// For bundle "Menu" and notice "MenuReady" the map holds type = MenuReady and
// UnicodeStringTokenValue = Menu. The caller receives a new map and has to hold it.
KRPropertyMap* ResourceBundleRequests::MakeNoticeDescription(const UnicodeStringToken& bundleName,
                                                             const StringToken& noticeName) {
    auto* description = new KRPropertyMap();
    if (description == nullptr) {
        return nullptr;
    }
    KRPropertyMap::SetStringToken(*description, kKeyType, noticeName);
    description->Set(kKeyBundleNameValue, MakeHeldObjectValue(bundleName));
    return description;
}
