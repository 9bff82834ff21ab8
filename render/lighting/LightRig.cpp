/*
 * Holds lighting as a table of keys, one row for each time of day and one track for each light,
 * and blends it into current values. Evaluate finds the two times around the clock and
 * interpolates the lights, ambient and shadow between them; ApplyToLights then copies the light
 * values into device lights. The editing methods keep a key in each track for each time, in the
 * same order, and work on a selected time and light. Rigs are filled from XML or a property map,
 * and a message can blend a rig towards a named time of day.
 */
#include "render/lighting/LightRig.h"

#include "core/util/IKRStream.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "render/lighting/LightRigManager.h"
#include "render/ral/IRALLighting.h"
#include "resources/database/LoadableResourceTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// The weights are 1 - f and f, so 0 gives a and 1 gives b. The fraction is not clamped; values
// outside 0 to 1 extrapolate.
RALColor Lerp(const RALColor& a, const RALColor& b, float f) {
    return {a.r * (1.0f - f) + b.r * f, a.g * (1.0f - f) + b.g * f, a.b * (1.0f - f) + b.b * f,
            a.a * (1.0f - f) + b.a * f};
}

// Normalises in place with an exact length; a zero or broken vector is left to the caller.
bool NormaliseDirection(float (&d)[3]) {
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Written as a negation so that a NaN length fails along with zero. An infinite length would
    // divide finite components down to zero. For (0, 3, 4) the length is 5 and the result (0, 0.6,
    // 0.8).
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return false;
    }
    for (float& c : d) {
        c /= length;
    }
    return true;
}

// Up to three numbers; absent keeps the colour, present reads missing values as 0. Alpha 1.
void ReadColour(const KRUXMLElement& element, const char* name, RALColor& colour) {
    float values[3];
    uint32_t count = 0;
    element.FloatArrayAttribute(name, values, count, 3);
    if (element.Attribute(name, nullptr) != nullptr) {
        colour = {values[0], values[1], values[2], 1.0f};
    }
}

LightKey ReadKey(const KRUXMLElement& element) {
    // Starts from the default key, so attributes the element lacks keep their default values.
    LightKey key;
    ReadColour(element, "diffuse", key.diffuse);
    ReadColour(element, "specular", key.specular);
    if (element.Attribute("direction", nullptr) != nullptr) {
        float values[3];
        uint32_t count = 0;
        element.FloatArrayAttribute("direction", values, count, 3);
        // A zero direction has no way to point: the default stays.
        if (NormaliseDirection(values)) {
            std::memcpy(key.direction, values, sizeof values);
        }
    }
    key.intensity = element.FloatAttribute("intensity", key.intensity);
    return key;
}

void WriteColour(KRUXMLElement& element, const char* name, const RALColor& colour) {
    const float values[3] = {colour.r, colour.g, colour.b};
    element.SetVectorAttribute(name, values, 3);
}

KRUXMLElement* AddChild(KRUXMLElement& parent, const char* name) {
    // Callers fill the child after it is linked, so the returned pointer refers to an element
    // already in the tree, or is null when none could be made.
    KRUXMLElement* child = KRUXMLElement::Create(StringToken(name));
    if (child != nullptr) {
        parent.LinkEndChild(child);
    }
    return child;
}

const char* TextOf(const IKRPropertyContainer& map, const StringToken& key) {
    // Text may be stored as a token or as a string; the token wins. The result is borrowed from
    // the map, and null means that neither is there.
    if (const StringToken* token = map.GetValueOrDefault<StringToken>(key, nullptr)) {
        return token->CStr();
    }
    if (const KRString* text = map.GetValueOrDefault<KRString>(key, nullptr)) {
        return text->CStr();
    }
    return nullptr;
}

RALColor ColourOf(const IKRPropertyContainer& map, const StringToken& key,
                  const Vector3& fallback) {
    // The fallback itself is the default, so the pointer can be read without a test. The colour
    // has no stored alpha and comes out opaque.
    const Vector3* value = map.GetValueOrDefault<Vector3>(key, &fallback);
    return {value->x, value->y, value->z, 1.0f};
}

// The first time of day later than t; the times ascend, ties in the order they came.
size_t UpperPosition(const std::vector<TimeOfDayKey>& times, float t) {
    size_t first = 0;
    size_t count = times.size();
    // A time that is not a number goes after every time, as a scan from the front would put
    // it. Such times leave the list without an order, and a time searched for later lands
    // somewhere among them: a place as good as any in a rig that has them.
    if (std::isnan(t)) {
        return count;
    }
    while (count > 0) {
        const size_t half = count / 2;
        // Equal times count as not later, which sends the search past them. With times 0, 6, 12
        // and t = 6, half is 1 and 6 is not later, so first becomes 2; then 12 is later and the
        // result is 2.
        if (!(times[first + half].time > t)) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

} // namespace

// One "tods" entry of a rig file.
struct TimeOfDayEntry {
    const KRUXMLElement* element;
    float time;
    RALColor ambient;
    RALColor shadow;
};

// --- LightRigData

LightKey LightRigData::Interpolate(const LightKey& a, const LightKey& b, float f) {
    // Colours and intensity blend linearly. Directions do too and are then brought back to unit
    // length: halfway between (1, 0, 0) and (0, 1, 0) is (0.5, 0.5, 0), normalised to about (0.71,
    // 0.71, 0).
    LightKey out;
    out.diffuse = Lerp(a.diffuse, b.diffuse, f);
    out.specular = Lerp(a.specular, b.specular, f);
    float d[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = a.direction[i] + f * (b.direction[i] - a.direction[i]);
    }
    // Opposite directions half-way have no direction: the earlier key's stays.
    if (NormaliseDirection(d)) {
        std::memcpy(out.direction, d, sizeof d);
    } else {
        std::memcpy(out.direction, a.direction, sizeof d);
    }
    out.intensity = a.intensity + f * (b.intensity - a.intensity);
    return out;
}

void LightRigData::Clear() {
    // The current ambient and shadow are not reset: the first time of day added afterwards takes
    // its colours from them. The indices of -1 mean that nothing is selected.
    timesOfDay.clear();
    lights.clear();
    time = -1.0f;
    currentLight = -1;
    currentTimeOfDay = -1;
}

void LightRigData::SetTime(float value) {
    time = value;
    Evaluate();
}

void LightRigData::Evaluate() {
    // Without times there is nothing to blend, and the current values stay as they were.
    if (timesOfDay.empty()) {
        return;
    }
    size_t lower = 0;
    size_t upper = 0;
    float fraction = 0.0f;
    if (time < timesOfDay.front().time) {
        lower = upper = 0;
    } else if (!(time < timesOfDay.back().time)) {
        lower = upper = timesOfDay.size() - 1;
    } else {
        // The two tests above place the clock between the first and last time, so in an ordered
        // list upper is at least 1 and inside the list, and the divisor is above zero. With times
        // 0, 6, 12 and clock 9, upper is 2, lower 1 and the fraction 3 / 6 = 0.5.
        upper = UpperPosition(timesOfDay, time);
        lower = upper - 1;
        fraction =
            (time - timesOfDay[lower].time) / (timesOfDay[upper].time - timesOfDay[lower].time);
    }
    for (LightTrack& light : lights) {
        // Lower never exceeds upper, so one test covers both keys. A track too short for them
        // keeps its previous current value.
        if (upper < light.keys.size()) {
            light.current = Interpolate(light.keys[lower], light.keys[upper], fraction);
        }
    }
    currentAmbient = Lerp(timesOfDay[lower].ambient, timesOfDay[upper].ambient, fraction);
    currentShadow = Lerp(timesOfDay[lower].shadow, timesOfDay[upper].shadow, fraction);
}

void LightRigData::AddTimeOfDay(const KRString& name, float at) {
    // The clock is moved to the new time so that the current values become the blend there, and
    // these are stored as the new key. Between ambient red 0 at time 0 and 1 at time 10, a time
    // added at 5 starts with 0.5. The caller's clock is put back on both ways out.
    const float remembered = time;
    SetTime(at);
    // Just the last time is compared: matching it renames that entry, adds no key and leaves the
    // selection alone. A match with an earlier time still adds an entry, placed after its equals.
    if (!timesOfDay.empty() && timesOfDay.back().time == at) {
        if (!timesOfDay.back().name.EqualsString(name)) {
            timesOfDay.back().name = name;
        }
        SetTime(remembered);
        return;
    }
    const size_t position = UpperPosition(timesOfDay, at);
    TimeOfDayKey key;
    key.ambient = currentAmbient;
    key.shadow = currentShadow;
    key.name = name;
    key.time = at;
    timesOfDay.insert(timesOfDay.begin() + static_cast<std::ptrdiff_t>(position), key);
    // Each track gets its key at the same position, which keeps key indices in step with the
    // times. The minimum keeps the insertion valid for a track that is too short.
    for (LightTrack& light : lights) {
        const size_t at_ = std::min(position, light.keys.size());
        light.keys.insert(light.keys.begin() + static_cast<std::ptrdiff_t>(at_), light.current);
    }
    // The new entry becomes the selected one, so the ambient and shadow setters called next write
    // to it.
    currentTimeOfDay = static_cast<int32_t>(position);
    SetTime(remembered);
}

void LightRigData::AddTimeOfDayAtEnd(const KRString& name) {
    // The count serves as the time: on an empty rig successive calls give 0, 1, 2, so time and
    // index agree.
    AddTimeOfDay(name, static_cast<float>(timesOfDay.size()));
}

void LightRigData::AddLight(const KRString& name) {
    LightTrack track;
    track.name = name;
    if (!lights.empty()) {
        // A new light starts as a copy of the selected light's keys, or of the last light's when
        // no valid one is selected. The first light gets a default key for each time instead.
        const size_t source = currentLight >= 0 && static_cast<size_t>(currentLight) < lights.size()
                                  ? static_cast<size_t>(currentLight)
                                  : lights.size() - 1;
        track.keys = lights[source].keys;
    } else {
        track.keys.assign(timesOfDay.size(), LightKey());
    }
    lights.push_back(track);
    // Gives the new track its current value; the other tracks come out of the same clock again.
    Evaluate();
    currentLight = static_cast<int32_t>(lights.size() - 1);
}

int32_t LightRigData::FindTimeOfDay(const char* name) const {
    // With duplicate names the first wins. A null name matches nothing and gives -1.
    for (size_t i = 0; i < timesOfDay.size(); ++i) {
        if (name != nullptr && timesOfDay[i].name.Equals(name)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t LightRigData::FindLight(const char* name) const {
    for (size_t i = 0; i < lights.size(); ++i) {
        if (name != nullptr && lights[i].name.Equals(name)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

bool LightRigData::SelectTimeOfDay(int32_t index) {
    // A bad index leaves the selection as it was, so the -1 of a failed search can be passed
    // straight in.
    if (index < 0 || static_cast<size_t>(index) >= timesOfDay.size()) {
        return false;
    }
    currentTimeOfDay = index;
    return true;
}

bool LightRigData::SelectLight(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= lights.size()) {
        return false;
    }
    currentLight = index;
    return true;
}

void LightRigData::BlendToTimeOfDay(float fraction, const char* name) {
    // Blends from the selected time of day to the named one. An unknown name, no valid selection,
    // or a target that is already selected changes nothing.
    const int32_t target = FindTimeOfDay(name);
    const int32_t previous = currentTimeOfDay;
    if (target < 0 || previous < 0 || static_cast<size_t>(previous) >= timesOfDay.size() ||
        target == previous) {
        return;
    }
    // The selection moves to the target whatever the fraction, so a second call with the same name
    // returns early. The clock is not touched, and the next SetTime replaces this blend with its
    // own.
    currentTimeOfDay = target;
    const int32_t light = FindLight(name);
    // A light that shares the name is selected too; otherwise the selected light stays.
    if (light >= 0) {
        currentLight = light;
    }
    const auto from = static_cast<size_t>(previous);
    const auto to = static_cast<size_t>(target);
    for (LightTrack& track : lights) {
        if (from < track.keys.size() && to < track.keys.size()) {
            track.current = Interpolate(track.keys[from], track.keys[to], fraction);
        }
    }
    currentAmbient = Lerp(timesOfDay[from].ambient, timesOfDay[to].ambient, fraction);
    currentShadow = Lerp(timesOfDay[from].shadow, timesOfDay[to].shadow, fraction);
}

RALColor LightRigData::GetLightDiffuse(int32_t light) const {
    // An index outside the list reads as the default key's value, here and in the three getters
    // below.
    return light >= 0 && static_cast<size_t>(light) < lights.size()
               ? lights[static_cast<size_t>(light)].current.diffuse
               : LightKey().diffuse;
}

RALColor LightRigData::GetLightSpecular(int32_t light) const {
    return light >= 0 && static_cast<size_t>(light) < lights.size()
               ? lights[static_cast<size_t>(light)].current.specular
               : LightKey().specular;
}

Vector3 LightRigData::GetLightDirection(int32_t light) const {
    const LightKey key = light >= 0 && static_cast<size_t>(light) < lights.size()
                             ? lights[static_cast<size_t>(light)].current
                             : LightKey();
    return {key.direction[0], key.direction[1], key.direction[2]};
}

float LightRigData::GetLightIntensity(int32_t light) const {
    return light >= 0 && static_cast<size_t>(light) < lights.size()
               ? lights[static_cast<size_t>(light)].current.intensity
               : LightKey().intensity;
}

void LightRigData::SetTimeOfDayAmbient(const RALColor& colour) {
    // Changes the stored key, not the current colour, which follows at the next evaluation.
    // Without a valid selection the call does nothing.
    if (currentTimeOfDay >= 0 && static_cast<size_t>(currentTimeOfDay) < timesOfDay.size()) {
        timesOfDay[static_cast<size_t>(currentTimeOfDay)].ambient = colour;
    }
}

void LightRigData::SetTimeOfDayShadow(const RALColor& colour) {
    if (currentTimeOfDay >= 0 && static_cast<size_t>(currentTimeOfDay) < timesOfDay.size()) {
        timesOfDay[static_cast<size_t>(currentTimeOfDay)].shadow = colour;
    }
}

void LightRigData::AddTimesOfDay(const TimeOfDayEntry* entries, size_t count) {
    // Each entry is as AddTimeOfDay, then SetTimeOfDayAmbient and SetTimeOfDayShadow. One at a
    // time, every entry that is not the latest shifts the rest: quadratic in the entries. On a
    // rig without times of day or lights they are built in the order they came and sorted
    // once, where one at a time would have placed them; the last goes one at a time, which
    // leaves the rig's current state as that would have. A time that is not a number has no
    // place in a sort, so such files take the slow road.
    bool sortable = count > 1 && lights.empty() && timesOfDay.empty();
    for (size_t i = 0; sortable && i < count; ++i) {
        sortable = !std::isnan(entries[i].time);
    }
    size_t next = 0;
    if (sortable) {
        std::vector<TimeOfDayKey> made; // in the order they were made
        made.reserve(count - 1);
        size_t latest = 0; // the one with the greatest time that came last
        for (next = 0; next + 1 < count; ++next) {
            const TimeOfDayEntry& entry = entries[next];
            // Mirrors AddTimeOfDay, which compares with the last time but leaves the selection
            // alone. For times 12, 6, 12 the third entry renames the first, while its colours go
            // to the 6, which was made last.
            if (!made.empty() && made[latest].time == entry.time) {
                // Renames the latest; the colours go to the one made last.
                made[latest].name = KRString(entry.element->Value());
            } else {
                if (made.empty() || entry.time > made[latest].time) {
                    latest = made.size();
                }
                made.emplace_back();
                made.back().name = KRString(entry.element->Value());
                made.back().time = entry.time;
            }
            made.back().ambient = entry.ambient;
            made.back().shadow = entry.shadow;
        }
        // Indices are sorted instead of the keys, so that the entry made last can still be
        // recognised afterwards. Times 6, 0, 12 give the order 1, 0, 2. The stable sort leaves
        // equal times in order of arrival, as UpperPosition would.
        std::vector<size_t> order(made.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.end(),
                         [&made](size_t a, size_t b) { return made[a].time < made[b].time; });
        timesOfDay.reserve(count);
        for (size_t i = 0; i < order.size(); ++i) {
            timesOfDay.push_back(made[order[i]]);
            // This is the entry made last, the one AddTimeOfDay would have left selected. It
            // matters when the final entry merely renames, since its colours then go to the
            // selection.
            if (order[i] + 1 == made.size()) {
                currentTimeOfDay = static_cast<int32_t>(i);
            }
        }
    }
    // Starts at 0 when nothing was sorted, or at the final entry after a sort.
    for (; next < count; ++next) {
        AddTimeOfDay(KRString(entries[next].element->Value()), entries[next].time);
        SetTimeOfDayAmbient(entries[next].ambient);
        SetTimeOfDayShadow(entries[next].shadow);
    }
}

bool LightRigData::LoadFromXml(const KRUXMLElement& element) {
    // The rig is emptied first, so it stays empty when "tods" is missing and the load fails. A
    // missing "lights" element is accepted.
    Clear();
    const KRUXMLNode* tods = element.FirstChildElement("tods");
    if (tods == nullptr) {
        return false;
    }
    std::vector<TimeOfDayEntry> entries;
    for (const KRUXMLNode* node = tods->FirstChild(); node != nullptr; node = node->NextSibling()) {
        const KRUXMLElement* tod = node->ToElement();
        if (tod == nullptr) {
            continue;
        }
        // A time of day without "t" sits at 0, and colours it does not give are opaque black.
        TimeOfDayEntry entry{tod,
                             tod->FloatAttribute("t", 0.0f),
                             {0.0f, 0.0f, 0.0f, 1.0f},
                             {0.0f, 0.0f, 0.0f, 1.0f}};
        ReadColour(*tod, "ambient", entry.ambient);
        ReadColour(*tod, "shadow", entry.shadow);
        entries.push_back(entry);
    }
    // The times must be in place before the lights, because AddLight sizes the first track by
    // them.
    AddTimesOfDay(entries.data(), entries.size());
    const KRUXMLNode* lightList = element.FirstChildElement("lights");
    if (lightList == nullptr) {
        return true;
    }
    // The first time of day of each name, looked up once per light key.
    std::unordered_map<std::string_view, int32_t> firstOfName;
    firstOfName.reserve(timesOfDay.size());
    for (size_t i = 0; i < timesOfDay.size(); ++i) {
        // Emplace does not replace, so the first of several equal names stays. The views point
        // into the names in timesOfDay, which must not change while the map is in use.
        firstOfName.emplace(std::string_view(timesOfDay[i].name.CStr()), static_cast<int32_t>(i));
    }
    for (const KRUXMLNode* node = lightList->FirstChild(); node != nullptr;
         node = node->NextSibling()) {
        const KRUXMLElement* light = node->ToElement();
        if (light == nullptr) {
            continue;
        }
        // The track begins as a copy of the light read before it, so times this light leaves out
        // keep that light's keys; for the first light they keep the defaults.
        AddLight(KRString(light->Value()));
        LightTrack& track = lights.back();
        for (const KRUXMLNode* keyNode = light->FirstChild(); keyNode != nullptr;
             keyNode = keyNode->NextSibling()) {
            const KRUXMLElement* keyElement = keyNode->ToElement();
            int32_t tod = -1;
            // A key belongs to the time of day whose name its element bears; elements with other
            // names are skipped.
            if (keyElement != nullptr && keyElement->Value() != nullptr) {
                const auto found = firstOfName.find(std::string_view(keyElement->Value()));
                tod = found != firstOfName.end() ? found->second : -1;
            }
            if (tod < 0 || static_cast<size_t>(tod) >= track.keys.size()) {
                continue;
            }
            SelectTimeOfDay(tod);
            // Written straight into the track, so the current values do not show it until the next
            // evaluation.
            track.keys[static_cast<size_t>(tod)] = ReadKey(*keyElement);
        }
    }
    return true;
}

void LightRigData::SaveToXml(KRUXMLElement& element) const {
    KRUXMLElement* tods = AddChild(element, "tods");
    if (tods == nullptr) {
        return;
    }
    for (const TimeOfDayKey& tod : timesOfDay) {
        // The name becomes the element's name, which is how LoadFromXml later matches light keys
        // to their times.
        if (KRUXMLElement* entry = AddChild(*tods, tod.name.CStr())) {
            entry->SetFloatAttribute("t", tod.time);
            WriteColour(*entry, "ambient", tod.ambient);
            WriteColour(*entry, "shadow", tod.shadow);
        }
    }
    // LoadFromXml accepts a rig without this element, so an empty one is not written.
    if (lights.empty()) {
        return;
    }
    KRUXMLElement* lightList = AddChild(element, "lights");
    if (lightList == nullptr) {
        return;
    }
    for (const LightTrack& track : lights) {
        KRUXMLElement* light = AddChild(*lightList, track.name.CStr());
        if (light == nullptr) {
            continue;
        }
        for (size_t i = 0; i < timesOfDay.size() && i < track.keys.size(); ++i) {
            KRUXMLElement* key = AddChild(*light, timesOfDay[i].name.CStr());
            if (key == nullptr) {
                continue;
            }
            WriteColour(*key, "diffuse", track.keys[i].diffuse);
            WriteColour(*key, "specular", track.keys[i].specular);
            key->SetVectorAttribute("direction", track.keys[i].direction, 3);
            key->SetFloatAttribute("intensity", track.keys[i].intensity);
        }
    }
}

void LightRigData::ReadFromPropertyMap(const IKRPropertyContainer& map) {
    Clear();
    KRIntrusivePointer<KRPropertyVector> list;
    if (map.GetVectorOr(list, "LightList", nullptr) && list != nullptr) {
        // The whole list becomes one light with an empty name, each entry being one of its times.
        // It is added first so that each new time also inserts a key into its track.
        AddLight(KRString(""));
        for (int32_t i = 0; i < list->Count(); ++i) {
            const KRPropertyValueRef* holder = list->HolderAt(i);
            const auto* value = holder != nullptr
                                    ? dynamic_cast<const MapPropertyValue*>(holder->GetValue())
                                    : nullptr;
            const IKRPropertyContainer* entry = value != nullptr ? value->Get() : nullptr;
            // Entries that are not maps are skipped without using up a time, so the times still
            // run 0, 1, 2.
            if (entry == nullptr) {
                continue;
            }
            const char* name = TextOf(*entry, "LightName");
            AddTimeOfDayAtEnd(KRString(name != nullptr ? name : ""));
            SetTimeOfDayAmbient(ColourOf(*entry, "LightAmbientColor", Vector3()));
            SetTimeOfDayShadow(ColourOf(*entry, "LightShadowColor", Vector3()));
            const char* type = TextOf(*entry, "LightType");
            // An entry of another type still counts as a time of day but keeps the key
            // AddTimeOfDay made, which repeats the key before it, or the default for the first. An
            // entry without a type is treated as directional.
            if (type != nullptr && std::strcmp(type, "Directional") != 0) {
                continue;
            }
            LightKey key;
            key.diffuse = ColourOf(*entry, "LightDiffuseColor", Vector3(1, 1, 1));
            key.specular = ColourOf(*entry, "LightSpecularColor", Vector3(1, 1, 1));
            const Vector3 up(0.0f, 1.0f, 0.0f);
            const Vector3* direction = entry->GetValueOrDefault<Vector3>("LightDirection", &up);
            float d[3] = {direction->x, direction->y, direction->z};
            // A missing direction reads as up, whereas one of zero length keeps the default key's
            // direction.
            if (NormaliseDirection(d)) {
                std::memcpy(key.direction, d, sizeof d);
            }
            const float one = 1.0f;
            key.intensity = *entry->GetValueOrDefault<float>("LightIntensity", &one);
            const auto tod = static_cast<size_t>(currentTimeOfDay);
            if (currentTimeOfDay >= 0 && tod < lights.back().keys.size()) {
                lights.back().keys[tod] = key;
            }
        }
    }
    const char* selected = TextOf(map, "Default");
    // If "Default" is missing or names no time, the entry added last stays selected; the light
    // selection is kept in the same way.
    SelectTimeOfDay(FindTimeOfDay(selected));
    SelectLight(FindLight(selected));
    // Evaluates the finished keys, so it has to come before Apply.
    SetTime(0.0f);
    Apply();
}

// --- LightRigLights

void LightRigLights::SetLightCount(size_t count) {
    // Surplus handles go from the back, so the remaining ones keep their match with the lights by
    // index. The manager takes a handle back when there is one; otherwise it is deleted here.
    while (m_handles.size() > count) {
        LightHandle* handle = m_handles.back();
        m_handles.pop_back();
        if (m_manager != nullptr) {
            m_manager->ReleaseLight(handle);
        } else {
            delete handle;
        }
    }
    // Stops at the first handle that cannot be added, so there may be fewer handles than lights.
    while (m_handles.size() < count && AddLightHandle()) {
    }
}

bool LightRigLights::ApplyToLights() {
    SetLightCount(lights.size());
    // Both bounds are needed, as SetLightCount may fall short. A handle without a device light is
    // still enabled and marked dirty, but receives no values.
    for (size_t i = 0; i < m_handles.size() && i < lights.size(); ++i) {
        LightHandle* handle = m_handles[i];
        handle->enabled = true;
        handle->dirty = true;
        if (handle->light == nullptr) {
            continue;
        }
        const LightKey& key = lights[i].current;
        handle->light->intensity = key.intensity;
        handle->light->color = key.diffuse;
        handle->light->specular = key.specular;
        std::memcpy(handle->light->direction, key.direction, sizeof key.direction);
    }
    return true;
}

Vector3 LightRigLights::GetMainLightDirection() const {
    // Reads the first device light, so it shows what ApplyToLights last wrote, not a later
    // SetTime. Without such a light the direction is straight down.
    if (m_handles.empty() || m_handles.front() == nullptr || m_handles.front()->light == nullptr) {
        return {0.0f, -1.0f, 0.0f};
    }
    const float* d = m_handles.front()->light->direction;
    return {d[0], d[1], d[2]};
}

// --- LightRig

LightRig::LightRig(const UnicodeStringToken& name, LightRigManager* manager,
                   KRMessageManager* messages)
    : LightRigLights(manager), KRUResource(name, kResourceType), KRUListener(messages) {
    if (messages != nullptr) {
        // Subscribes without a target: the message picks its time of day by name, not its rig.
        messages->Subscribe(MsgType::InteroplateLight, this);
    }
}

LightRig::~LightRig() = default;

void LightRig::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::InteroplateLight) {
        return;
    }
    auto* withMap = dynamic_cast<KRPropertyMapMessage*>(message);
    if (withMap == nullptr || withMap->GetPayload() == nullptr) {
        return;
    }
    const KRPropertyMap& map = *withMap->GetPayload();
    const float zero = 0.0f;
    // The value is used directly as the blend fraction, not as a duration: 0.25 shows a quarter of
    // the target. When it is missing, 0 shows the earlier time of day although the target becomes
    // selected.
    const float fraction = *map.GetValueOrDefault<float>("InterpolationPeriod", &zero);
    BlendToTimeOfDay(fraction, TextOf(map, "LightName"));
}

KRIntrusivePointer<LightRig> LightRigFactory::CreateCopy(const LightRig& rig) {
    KRIntrusivePointer<LightRig> copy(new LightRig(rig.GetName(), rig.LightRigLights::GetManager(),
                                                   rig.KRUListener::GetManager()));
    // State is copied field by field, so a field added to the rig must be added here too. The
    // device handles are not copied.
    copy->currentAmbient = rig.currentAmbient;
    copy->currentShadow = rig.currentShadow;
    copy->time = rig.time;
    copy->currentLight = rig.currentLight;
    copy->currentTimeOfDay = rig.currentTimeOfDay;
    copy->lights = rig.lights;
    copy->timesOfDay = rig.timesOfDay;
    copy->m_ambientOverflow = rig.GetAmbientOverflow();
    // Runs after the lights are copied, because their number decides how many handles the copy
    // gets for itself.
    copy->ApplyToLights();
    return copy;
}

void LightRigResourceFactory::Create(ResourceHandle& out, const UnicodeStringToken& name,
                                     int32_t /*extra*/) {
    out = ResourceHandle(new LightRig(name, m_manager, m_messages));
}

LightRigLoader::LightRigLoader()
    : KRUResourceLoader(*FindLoadableResourceType(LightRig::kResourceType)) {}

void LightRigLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                      IKRStream& stream, IKRUResourceFactory& factory,
                                      ResourceDatabase& /*database*/, int32_t /*allocationLabel*/) {
    // Cleared first, so each early return below leaves the caller with an empty handle.
    out.Reset();
    KRUXMLDocument document;
    if (!document.ParseStream(name.CStr(), stream) || !document.ParseSucceeded()) {
        return;
    }
    const KRUXMLElement* root = document.FirstElement();
    const KRUXMLNode* objectLights =
        root != nullptr ? root->FirstChildElement("objectLights") : nullptr;
    if (objectLights == nullptr || objectLights->ToElement() == nullptr) {
        return;
    }
    ResourceHandle created;
    ResourceFactory::CreateRef(factory, created, name, 0);
    // The factory is supplied by the caller, so its product is checked to be a light rig before it
    // is filled.
    auto* rig = dynamic_cast<LightRig*>(created.AsResource());
    if (rig == nullptr || !rig->LoadFromXml(*objectLights->ToElement())) {
        return;
    }
    // Loading stores keys without evaluating the finished set; this computes the values at time 0
    // that ApplyToLights then copies out.
    rig->SetTime(0.0f);
    rig->ApplyToLights();
    // Handed over after loading has succeeded, so a half-read rig does not reach the caller.
    out = created;
}
