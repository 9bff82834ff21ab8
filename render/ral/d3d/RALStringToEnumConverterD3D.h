#pragma once

#include "properties/enums/StringToEnumConverter.h"

#include <cstddef>

// The graphics constant names that material files write for state values
// ("D3DBLEND_SRCALPHA"), mapped to the device's numbers. Names are exact: case matters.
class RALStringToEnumConverterD3D final : public StringToEnumConverter {
public:
    RALStringToEnumConverterD3D();

    static constexpr size_t kNameCount = 102;
};
