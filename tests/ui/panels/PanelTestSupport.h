#pragma once

// Doubles of the data the panels read: property maps by file name, instances by name and a
// generator whose draws the test sets.
#include "../screens/ScreenTestSupport.h"

#include "core/strings/KRUnicodeString.h"
#include "core/util/IRandomGenerator.h"
#include "properties/IResourceRequester.h"
#include "ui/ScreenProgressServices.h"

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace panel_test {

inline std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        out += static_cast<char>(*text);
    }
    return out;
}

// A screen's world: the bus, a recording movie of the screen's name that the GUI directory
// finds, and a listener that writes the GUI messages of the given types into the same journal.
struct ScreenWorld {
    ScreenWorld(const char* movieName, std::vector<int32_t> guiTypes)
        : movie(movieName, &journal), gui(&bus, &journal, std::move(guiTypes)) {
        directory.movies[movieName] = &movie;
    }
    KRMessageManager bus;
    screen_test::Journal journal;
    screen_test::RecordingMovie movie;
    screen_test::MovieDirectory directory;
    screen_test::RecordingListener gui;
};

class Files final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t) override {
        const auto it = maps.find(Narrow(name.CStr()));
        return it != maps.end() ? it->second : nullptr;
    }
    void Put(const char* name, IKRPropertyContainer* map) {
        maps[name] = KRIntrusivePointer<IKRPropertyContainer>(map);
    }
    std::map<std::string, KRIntrusivePointer<IKRPropertyContainer>> maps;
};

class Instances final : public IInstanceDirectory {
public:
    KRIntrusivePointer<IKRPropertyContainer> GetInstanceData(const StringToken& name) override {
        const auto it = data.find(name.CStr());
        return it != data.end() ? KRIntrusivePointer<IKRPropertyContainer>(it->second.Get())
                                : nullptr;
    }
    KRUnicodeString GetInstanceDisplayName(const StringToken& name) override {
        const auto it = names.find(name.CStr());
        return it != names.end() ? KRUnicodeString(it->second.c_str()) : KRUnicodeString();
    }
    std::map<std::string, KRIntrusivePointer<KRPropertyMap>> data;
    std::map<std::string, std::u16string> names;
};

// Answers the queued draws (clamped into the range), then a; writes down every range asked.
class Draws final : public IRandomGenerator {
public:
    int32_t RandomInt(int32_t a, int32_t b) override {
        ranges.push_back(std::to_string(a) + ".." + std::to_string(b));
        int32_t value = a;
        if (!next.empty()) {
            value = next.front();
            next.pop_front();
        }
        return value < a ? a : (value >= b ? b - 1 : value);
    }
    int32_t Rand() override { return 0; }
    float RandomFloat(float a, float) override { return a; }
    float RandomUnit() override { return 0.0f; }
    int32_t RandomIndex(int32_t) override { return 0; }
    std::deque<int32_t> next;
    std::vector<std::string> ranges;
};

class DeveloperMode final : public IDeveloperModeFlag {
public:
    bool IsDeveloperMode() const override { return on; }
    bool on = false;
};

} // namespace panel_test
