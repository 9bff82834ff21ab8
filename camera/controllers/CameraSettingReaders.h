#pragma once

#include <cstdint>

class IKRPropertyContainer;
class KRUnicodeString;
class StringToken;
struct Vector3;

// How controllers take their settings from a camera description. Each reader leaves the
// target as it was when the key is missing, holds no value or a value of another type, and
// answers whether it stored one.
namespace camera_settings {

// Settings in degrees are kept in radians, in percent as fractions. The factor is the one data
// was tuned with, not the exact pi / 180.
inline constexpr float kDegrees = 0.0174533f;
inline constexpr float kPercent = 0.01f;

bool ReadFloat(const IKRPropertyContainer& map, const StringToken& key, float& target);
bool ReadScaled(const IKRPropertyContainer& map, const StringToken& key, float factor,
                float& target);
bool ReadVector(const IKRPropertyContainer& map, const StringToken& key, Vector3& target);
bool ReadInt(const IKRPropertyContainer& map, const StringToken& key, int32_t& target);
bool ReadBool(const IKRPropertyContainer& map, const StringToken& key, bool& target);
bool ReadToken(const IKRPropertyContainer& map, const StringToken& key, StringToken& target);
bool ReadUnicode(const IKRPropertyContainer& map, const StringToken& key, KRUnicodeString& target);

} // namespace camera_settings
