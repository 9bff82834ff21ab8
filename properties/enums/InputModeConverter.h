#pragma once

#include "properties/enums/StringToEnumConverter.h"

#include <cstdint>

// "KRIM_" input-mode names to input-mode numbers. Unknown names give 0 ("KRIM_MODAL") and
// numbers without a name (7, 8, 9, 11, 24, 27) the empty token, as the base class answers.
class InputModeConverter : public StringToEnumConverter {
public:
    static constexpr int32_t kNameCount = 25;

    InputModeConverter();
};
