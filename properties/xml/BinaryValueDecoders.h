#pragma once

#include "properties/xml/IPropertyLoader.h"

#include <cstdint>

// The binary decoders of the CDATA form. Every one checks its byte count before reading:
// bytes from a file are never trusted to be as long as the type needs.

// 0 "int": 4 bytes, least significant first; more than 4 is malformed too.
class IntBinaryDecoder final : public BinaryValueDecoder {
public:
    KRPropertyValueRef* Decode(const uint8_t* bytes, uint32_t count, void* context) override;
};

// 6 "unicodestring": UTF-16 code units, least significant byte first; an odd count is
// malformed.
class UnicodeStringBinaryDecoder final : public BinaryValueDecoder {
public:
    KRPropertyValueRef* Decode(const uint8_t* bytes, uint32_t count, void* context) override;
};

// 10 "unicodestringtoken": the "unicodestring" form, interned.
class UnicodeStringTokenBinaryDecoder final : public BinaryValueDecoder {
public:
    KRPropertyValueRef* Decode(const uint8_t* bytes, uint32_t count, void* context) override;
};

// 24 "eTextureStream": the texture stream, held as its image.
class TextureStreamBinaryDecoder final : public BinaryValueDecoder {
public:
    KRPropertyValueRef* Decode(const uint8_t* bytes, uint32_t count, void* context) override;
};
