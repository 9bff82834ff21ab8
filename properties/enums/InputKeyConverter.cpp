/*
 * Adds the listed key names and reads an unlisted name by its first byte.
 */
#include "properties/enums/InputKeyConverter.h"

InputKeyConverter::InputKeyConverter() {
#define AMV_INPUT_KEY_ROW(name, value) AddName(name, value);
#include "properties/enums/InputKeyNames.inc"
#undef AMV_INPUT_KEY_ROW
}

int32_t InputKeyConverter::GetDefaultValue(const StringToken& name) const {
    const char* text = name.CStr();
    if (text == nullptr) {
        return 0;
    }
    // Where char is signed, byte 0xE9 would give -23 without the cast, not 233.
    return static_cast<unsigned char>(text[0]);
}
