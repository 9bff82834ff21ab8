#pragma once

#include <cstdint>

namespace amv::sound {

// The reverb presets an environment may name, by index (the bank stores the index).
uint32_t ReverbPresetCount();
// Null beyond the table.
const char* ReverbPresetName(uint32_t index);
// Case-insensitive; -1 when unknown.
int32_t ReverbPresetIndex(const char* name);

} // namespace amv::sound
