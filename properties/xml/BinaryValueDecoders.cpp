/*
 * Turns the raw value bytes of binary properties into new value holders. Each decoder checks or
 * parses its bytes first and answers null when they are malformed, leaving the report to its
 * caller. The two string decoders share one UTF-16 reader and differ only in the value they build
 * from the text.
 */
#include "properties/xml/BinaryValueDecoders.h"

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/xml/TextureStreamCodec.h"

#include <new>
#include <vector>

namespace {

bool ReadUtf16(const uint8_t* bytes, uint32_t count, KRUnicodeString& out) {
    // Zero bytes are valid even with a null pointer and give an empty string.
    if (count % 2 != 0 || (count != 0 && bytes == nullptr)) {
        return false;
    }
    const uint32_t units = count / 2;
    std::vector<char16_t> buffer(units);
    for (uint32_t i = 0; i < units; ++i) {
        // Joining bytes by hand makes the result independent of the machine's byte order and of
        // alignment: 0x41 0x01 gives 0x0141.
        buffer[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    out = units == 0 ? KRUnicodeString(u"") : KRUnicodeString(buffer.data(), units);
    return true;
}

} // namespace

KRPropertyValueRef* IntBinaryDecoder::Decode(const uint8_t* bytes, uint32_t count,
                                             void* /*context*/) {
    if (bytes == nullptr || count != 4) {
        return nullptr;
    }
    // Each byte is widened to unsigned before shifting, so a high top byte cannot overflow a
    // signed int. FE FF FF FF gives 0xFFFFFFFE, which becomes -2.
    const uint32_t bits = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                          (static_cast<uint32_t>(bytes[2]) << 16) |
                          (static_cast<uint32_t>(bytes[3]) << 24);
    return KRPropertyValueRef::Make(new (std::nothrow)
                                        IntPropertyValue(static_cast<int32_t>(bits)));
}

KRPropertyValueRef* UnicodeStringBinaryDecoder::Decode(const uint8_t* bytes, uint32_t count,
                                                       void* /*context*/) {
    KRUnicodeString text;
    if (!ReadUtf16(bytes, count, text)) {
        return nullptr;
    }
    return NewUnicodeStringPropertyValue(text);
}

KRPropertyValueRef* UnicodeStringTokenBinaryDecoder::Decode(const uint8_t* bytes, uint32_t count,
                                                            void* /*context*/) {
    KRUnicodeString text;
    if (!ReadUtf16(bytes, count, text)) {
        return nullptr;
    }
    return MakeHeldObjectValue(UnicodeStringToken(text));
}

KRPropertyValueRef* TextureStreamBinaryDecoder::Decode(const uint8_t* bytes, uint32_t count,
                                                       void* /*context*/) {
    // The codec does the checking of size and content here; null means it could not read an image.
    TextureStreamImage* image = TextureStreamCodec::Read(bytes, count);
    if (image == nullptr) {
        return nullptr;
    }
    return MakeTextureRefValue(image);
}
