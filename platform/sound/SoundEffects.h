#pragma once

#include <cstdint>

namespace amv::sound {

// Sets the EFX effect object to the reverb preset of that index (ReverbPresets.h): EAX reverb
// when the device has it, standard reverb otherwise. False for an unknown index.
bool ApplyReverbPreset(uint32_t effect, uint32_t preset);

} // namespace amv::sound
