#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Property-map files by name, for code that requests its data files; every request is
// recorded, and a name without a map answers null.
class PropertyMapFiles final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t) override {
        KRString narrow;
        narrow.AssignWide(name.CStr());
        requests.emplace_back(narrow.CStr());
        auto found = maps.find(narrow.CStr());
        return found != maps.end() ? found->second : nullptr;
    }

    std::map<std::string, KRIntrusivePointer<IKRPropertyContainer>> maps;
    std::vector<std::string> requests;
};
