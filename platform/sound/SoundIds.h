#pragma once

#include <cstdint>

namespace amv::sound {

// The id of an event, switch, state, parameter, bus or environment name: the 32-bit FNV-1 hash
// of the name in lower case (ASCII letters only are folded). The bank tool writes the same.
uint32_t IdFromString(const char* name);
uint32_t IdFromString(const char16_t* name);

} // namespace amv::sound
