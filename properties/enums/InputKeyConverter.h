#pragma once

#include "properties/enums/StringToEnumConverter.h"

#include <cstdint>

// Key and button names of input data ("Esc", "LeftMouse", "360_A") to the key codes the
// window and the game pad deliver: Windows virtual-key codes below 256, the input layer's own
// codes above. Single letters and digits have no entry; they name the key whose code is their
// character, so an unknown name reads as its first byte.
class InputKeyConverter : public StringToEnumConverter {
public:
    // One past the last named code: a hotkey entry with no key or no button.
    static constexpr int32_t kNoKey = 290;
    static constexpr int32_t kNameCount = 57;

    InputKeyConverter();

    // The code of the name's first byte (0 to 255); 0 for the empty name. A misspelt word
    // ("Escape") therefore gives its first letter's key, never an error.
    int32_t GetDefaultValue(const StringToken& name) const override;
};
