/*
 * Turns the text of a parameter into raw bytes and converts colours between floats and a packed
 * word. ReadParamElement pulls the name, type name and text out of an XML element,
 * ParamValueTypeFromName maps the type name to an enum value, and ParseParamValue uses that value
 * to choose how the text becomes bytes and a size. No state is kept between calls; the table for
 * enum names comes from the caller.
 */
#include "render/scene/ParamValue.h"

#include "core/strings/StringFormatting.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/enums/StringToEnumConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Longest vector4 part the reader takes; a longer one makes the value invalid.
constexpr size_t kMaxVectorPartLength = 1023;

float ParseFloat(const std::string& text) {
    return static_cast<float>(StringFormatting::ParseDouble(text.c_str()));
}

// Splits at ',' into at most maxParts parts; answers the number of parts the text has.
size_t Split(const char* text, std::string* parts, size_t maxParts) {
    size_t count = 0;
    const char* start = text;
    for (;;) {
        const char* comma = std::strchr(start, ',');
        const size_t length =
            comma != nullptr ? static_cast<size_t>(comma - start) : std::strlen(start);
        // Parts beyond maxParts are counted but not stored, so callers can tell a text with too
        // many fields from a fitting one. An empty field counts too: "1,2," has three parts, the
        // last one empty.
        if (count < maxParts) {
            parts[count].assign(start, length);
        }
        ++count;
        if (comma == nullptr) {
            return count;
        }
        start = comma + 1;
    }
}

// Takes a text only when its field count equals exact, so "1,2,3,4" is no vector3. exact may be at
// most 16, the size of both local arrays and of the 64 bytes in out.
bool ParseFloats(const char* text, size_t exact, ParsedParamValue& out) {
    std::string parts[16];
    if (Split(text, parts, 16) != exact) {
        return false;
    }
    float values[16];
    for (size_t i = 0; i < exact; ++i) {
        values[i] = ParseFloat(parts[i]);
    }
    std::memcpy(out.bytes, values, exact * 4);
    out.size = static_cast<uint32_t>(exact * 4);
    return true;
}

void StoreU32(ParsedParamValue& out, uint32_t value) {
    std::memcpy(out.bytes, &value, 4);
    out.size = 4;
}

} // namespace

void NamedParamValue::CopyFrom(const NamedParamValue& other) {
    // The size of this value stays as it is: with 16 bytes here and 4 there, the first 4 are
    // replaced and the other 12 keep their old content. memmove allows both to share a buffer.
    if (data != nullptr && other.data != nullptr) {
        std::memmove(data, other.data, std::min(size, other.size));
    }
    index = other.index;
    name = other.name;
}

ParamValueType ParamValueTypeFromName(const char* name) {
    static const struct {
        const char* text;
        ParamValueType type;
    } kTypes[] = {{"vector3", ParamValueType::Vector3}, {"vector4", ParamValueType::Vector4},
                  {"float", ParamValueType::Float},     {"texture", ParamValueType::Texture},
                  {"bool", ParamValueType::Bool},       {"matrix", ParamValueType::Matrix},
                  {"dword", ParamValueType::Dword},     {"enum", ParamValueType::Enum}};
    for (const auto& row : kTypes) {
        if (name != nullptr && std::strcmp(name, row.text) == 0) {
            return row.type;
        }
    }
    return ParamValueType::Unknown;
}

bool ParseParamValue(ParamValueType type, const char* text, const StringToEnumConverter* enums,
                     ParsedParamValue& out) {
    // Cleared first, so that every false return leaves a size of 0, even when out held an earlier
    // value.
    out.size = 0;
    if (text == nullptr) {
        return false;
    }
    switch (type) {
    case ParamValueType::Vector3:
        return ParseFloats(text, 3, out);
    case ParamValueType::Matrix:
        return ParseFloats(text, 16, out);
    case ParamValueType::Vector4: {
        std::string parts[4];
        const size_t count = Split(text, parts, 4);
        // Unlike vector3 and matrix, extra fields are tolerated: "1,2,3,4,5" gives 1, 2, 3, 4.
        if (count < 4) {
            return false;
        }
        float values[4];
        for (size_t i = 0; i < 4; ++i) {
            if (parts[i].size() > kMaxVectorPartLength) {
                return false;
            }
            values[i] = ParseFloat(parts[i]);
        }
        std::memcpy(out.bytes, values, 16);
        out.size = 16;
        return true;
    }
    case ParamValueType::Float: {
        const float value = static_cast<float>(StringFormatting::ParseDouble(text));
        std::memcpy(out.bytes, &value, 4);
        out.size = 4;
        return true;
    }
    case ParamValueType::Bool:
        StoreU32(out, StringFormatting::ParseBool(text) ? 1u : 0u);
        return true;
    case ParamValueType::Dword: {
        // Kept as a double because a float cannot hold every 32-bit integer exactly. The range is
        // checked before the cast, which would be undefined outside it: negatives and NaN give 0,
        // 3.9 gives 3, and larger values stop at 0xFFFFFFFF.
        const double value = StringFormatting::ParseDouble(text);
        uint32_t stored = 0;
        if (value >= 4294967295.0) {
            stored = 0xFFFFFFFFu;
        } else if (value > 0.0) {
            stored = static_cast<uint32_t>(value);
        }
        StoreU32(out, stored);
        return true;
    }
    case ParamValueType::Enum:
        StoreU32(out,
                 enums != nullptr ? static_cast<uint32_t>(enums->GetValue(StringToken(text))) : 0u);
        return true;
    case ParamValueType::Texture:
    case ParamValueType::Unknown:
        break;
    }
    return false;
}

bool ReadParamElement(const KRUXMLElement& element, const char*& name, const char*& type,
                      const char*& text) {
    name = element.Attribute("name", nullptr);
    type = element.Attribute("type", nullptr);
    const KRUXMLNode* child = element.FirstChild();
    // Only the first child counts; if it is not text, the element is refused. The three outputs
    // are assigned even when the answer is false, and may then be null.
    text = child != nullptr && child->ToText() != nullptr ? child->Value() : nullptr;
    return name != nullptr && *name != 0 && type != nullptr && *type != 0 && text != nullptr &&
           *text != 0;
}

uint32_t PackParamColor(const float* rgba) {
    auto channel = [](float value) -> uint32_t {
        const float scaled = value * 255.0f + 0.5f;
        // Written as a negated test so that NaN also ends as 0 and does not reach the cast.
        if (!(scaled > 0.0f)) {
            return 0;
        }
        return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
    };
    // For example {1, 0.5, 0, 1} gives the bytes 255, 128, 0, 255 and so 0xFFFF8000.
    return channel(rgba[3]) << 24 | channel(rgba[0]) << 16 | channel(rgba[1]) << 8 |
           channel(rgba[2]);
}

// Dividing by 255 fits the rounding in PackParamColor, so an unpacked colour packs to the same
// word: 128 becomes about 0.502, then 128.5, truncated to 128.
void UnpackParamColor(uint32_t packed, float* rgba) {
    rgba[0] = static_cast<float>((packed >> 16) & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((packed >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>(packed & 0xFF) / 255.0f;
    rgba[3] = static_cast<float>(packed >> 24) / 255.0f;
}
