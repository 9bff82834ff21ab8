/*
 * Copies typed settings out of a property container into a controller's own variables, so a
 * default set beforehand survives a failed read. Most readers share one template that looks a
 * value up by the target's type; names go through a text conversion instead.
 */
#include "camera/controllers/CameraSettingReaders.h"

#include "core/math/Vector3.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/PropertyTextForms.h"

namespace camera_settings {

namespace {

// The target's type selects the lookup, so changing a field's type also changes which stored
// values are accepted.
template <class T>
bool ReadTyped(const IKRPropertyContainer& map, const StringToken& key, T& target) {
    const T* value = map.GetValueOrDefault<T>(key, nullptr);
    if (value == nullptr) {
        return false;
    }
    target = *value;
    return true;
}

} // namespace

bool ReadFloat(const IKRPropertyContainer& map, const StringToken& key, float& target) {
    return ReadTyped(map, key, target);
}

bool ReadScaled(const IKRPropertyContainer& map, const StringToken& key, float factor,
                float& target) {
    // Read into a local first, because a target left at its default is already in scaled units and
    // must not be multiplied. A stored 25 with kPercent gives 0.25.
    float value = 0.0f;
    if (!ReadTyped(map, key, value)) {
        return false;
    }
    target = value * factor;
    return true;
}

bool ReadVector(const IKRPropertyContainer& map, const StringToken& key, Vector3& target) {
    return ReadTyped(map, key, target);
}

bool ReadInt(const IKRPropertyContainer& map, const StringToken& key, int32_t& target) {
    return ReadTyped(map, key, target);
}

bool ReadBool(const IKRPropertyContainer& map, const StringToken& key, bool& target) {
    return ReadTyped(map, key, target);
}

bool ReadToken(const IKRPropertyContainer& map, const StringToken& key, StringToken& target) {
    // Camera, bone and icon names: data may write them in any text type.
    return property_text::NameOf(map.Get(key), target);
}

bool ReadUnicode(const IKRPropertyContainer& map, const StringToken& key, KRUnicodeString& target) {
    return ReadTyped(map, key, target);
}

} // namespace camera_settings
