#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>

class KRUXMLElement;
class StringToEnumConverter;

// A value handed to or taken from a parameter: its bytes and their count.
struct ParamValueRef {
    void* data = nullptr;
    uint32_t size = 0;
};

// A value as material overrides keep it: the bytes with the parameter's index and name.
struct NamedParamValue : ParamValueRef {
    int32_t index = -1;
    StringToken name;

    // Copies at most this value's byte count of the other's bytes, and its index and name.
    void CopyFrom(const NamedParamValue& other);
};

// The value types of "param" elements; names compared exactly.
enum class ParamValueType { Vector3, Vector4, Float, Texture, Bool, Matrix, Dword, Enum, Unknown };

ParamValueType ParamValueTypeFromName(const char* name);

// A parsed value: up to a matrix's 64 bytes. Bools take 4 bytes (0 or 1), so that they read
// back from the 4-byte parameters effects give them.
struct ParsedParamValue {
    alignas(4) uint8_t bytes[64] = {};
    uint32_t size = 0;

    ParamValueRef Ref() { return {bytes, size}; }
};

// Parses text as a value of type. False for an invalid text (wrong field count, an over-long
// vector4 part), for "texture" (which callers resolve themselves) and for unknown types.
// "enum" names are looked up in enums (0 without a table or for an unknown name, as the
// table answers).
bool ParseParamValue(ParamValueType type, const char* text, const StringToEnumConverter* enums,
                     ParsedParamValue& out);

// The three parts of a "param" element: "name", "type" and the first child's text. False
// when the element lacks any of them or one is empty.
bool ReadParamElement(const KRUXMLElement& element, const char*& name, const char*& type,
                      const char*& text);

// Packed colour: alpha in the top byte, then red, green, blue; each channel x 255 + 0.5,
// truncated and clamped to a byte.
uint32_t PackParamColor(const float* rgba);
void UnpackParamColor(uint32_t packed, float* rgba);
