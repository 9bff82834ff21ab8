/*
 * Lets a tool well test describe its world as small property maps and send messages about it. Item
 * builds one entry, SetList puts entries under a key of a definition, and the test stores the
 * result in a public field of a double. The doubles read those fields at each call, so a change
 * made between two messages shows at the next lookup.
 */
#pragma once

// Doubles of what the exhibit-play screens read: the exhibit, the families and small inventory
// definitions.
#include "../panels/PanelTestSupport.h"
#include "../shared/SharedTestSupport.h"

#include "core/refs/EntityHandle.h"
#include "properties/ObjectPropertyValues.h"
#include "ui/ToolWellServices.h"
#include "world/setting/EntityInstancePreparerFactory.h"

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace toolwell_test {

class Exhibit final : public IExhibitContext {
public:
    // The double keeps the ownership: the raw pointer is good only while map still holds the
    // object. A null map stands for no exhibit.
    IKRPropertyContainer* GetExhibitMap() override { return map.Get(); }
    bool IsNursery() override { return nursery; }
    KRIntrusivePointer<IKRPropertyContainer>
    RequestExhibitResource(const StringToken& key) override {
        // Looked up with find, so an unknown key gives null and adds no empty entry to the table.
        const auto it = resources.find(key.CStr());
        return it != resources.end() ? KRIntrusivePointer<IKRPropertyContainer>(it->second.Get())
                                     : nullptr;
    }
    KRUnicodeString GetDisplayName() override { return displayName; }
    StringToken GetCurrentSettingName() override { return settingName; }
    KRIntrusivePointer<KRPropertyMap> map;
    bool nursery = false;
    std::map<std::string, KRIntrusivePointer<KRPropertyMap>> resources;
    KRUnicodeString displayName;
    StringToken settingName;
};

class Families final : public IAnimalFamilyCatalog {
public:
    KRIntrusivePointer<IKRPropertyContainer> FindFamilyData(const StringToken& family) override {
        const auto it = data.find(family.CStr());
        return it != data.end() ? KRIntrusivePointer<IKRPropertyContainer>(it->second.Get())
                                : nullptr;
    }
    // Null whatever the family, so no test with this double meets appearance data.
    KRIntrusivePointer<IKRPropertyContainer> GetAppearanceData(const StringToken&) override {
        return nullptr;
    }
    std::map<std::string, KRIntrusivePointer<KRPropertyMap>> data;
};

// An item map from key and value pairs: "true"/"false" make flags, digits make ints, "Loc" ids
// and ids make tokens, icons and templates make strings.
inline KRIntrusivePointer<KRPropertyMap>
Item(std::initializer_list<std::pair<const char*, const char*>> entries) {
    KRIntrusivePointer<KRPropertyMap> item(new KRPropertyMap());
    for (const auto& [key, value] : entries) {
        const std::string k = key;
        const std::string v = value;
        // The value is judged before the key, so an icon given as "7" would be stored as an int
        // and not as a string.
        if (v == "true" || v == "false") {
            KRPropertyMap::SetBool(*item, StringToken(key), v == "true");
        } else if (!v.empty() && v.find_first_not_of("0123456789") == std::string::npos) {
            // Without the empty check an empty value would pass the digit search and make
            // std::stoi throw. "12" becomes the int 12, while "-3" has a character outside the
            // digits and ends up as a token.
            KRPropertyMap::SetInt(*item, StringToken(key), std::stoi(v));
        } else if (k == "PlayerInventoryItemIcon" || k == "PlayerInventoryItemTemplate") {
            KRPropertyMap::SetString(*item, StringToken(key), KRString(value));
        } else {
            KRPropertyMap::SetStringToken(*item, StringToken(key), StringToken(value));
        }
    }
    return item;
}

inline void SetList(KRPropertyMap& definition, const char* key,
                    std::initializer_list<KRIntrusivePointer<KRPropertyMap>> items) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& item : items) {
        list->AppendValue(KRPropertyType::PropertyMap,
                          KRPropertyValueRef::Make(new MapPropertyValue(item.Get())));
    }
    KRPropertyMap::SetObject(definition, StringToken(key), list.Get());
}

// A payload message of the type with the map as its payload.
inline void SendMap(KRMessageManager& bus, int32_t type, KRPropertyMap* payload = nullptr) {
    KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, payload));
    bus.Send(message.Get());
}

inline void SendPlain(KRMessageManager& bus, int32_t type) {
    // A bare KRMessage, not a property map message; SendMap without a payload sends the map class
    // holding a null map instead, so the two reach a handler differently.
    KRIntrusivePointer<KRMessage> message(new KRMessage(type));
    bus.Send(message.Get());
}

} // namespace toolwell_test
