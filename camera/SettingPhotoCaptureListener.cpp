/*
 * Looks up one setting's name and the resource files its property map names, once SetSettingMap
 * has supplied that map; without a map no resource is loaded.
 */
#include "camera/SettingPhotoCaptureListener.h"

#include "app/flow/SettingServices.h"
#include "app/flow/StoryDataReads.h"
#include "properties/IKRPropertyContainer.h"

void SettingPhotoCaptureListener::SetSettingMap(IKRPropertyContainer* map) {
    m_map = KRIntrusivePointer<IKRPropertyContainer>(map);
}

StringToken SettingPhotoCaptureListener::GetCurrentSettingName() {
    // An instance name wins over the map; without a map it is returned as it is, even empty.
    if (!m_instanceName.IsEmpty() || m_map == nullptr) {
        return m_instanceName;
    }
    return story_data::ReadToken(*m_map, StringToken("SettingID"), StringToken());
}

KRIntrusivePointer<IKRPropertyContainer>
SettingPhotoCaptureListener::RequestExhibitResource(const StringToken& key) {
    const UnicodeStringToken path =
        m_map != nullptr ? story_data::ReadPath(*m_map, key) : UnicodeStringToken();
    if (path.IsEmpty() || m_resources == nullptr) {
        return nullptr;
    }
    return m_resources->RequestPropertyMap(path);
}
