/*
 * Maps reverb preset names to indexes and back through one fixed table, where a preset's index is
 * its position.
 */
#include "platform/sound/ReverbPresets.h"

#include <strings.h>

namespace amv::sound {

namespace {

// In the order of the engine's preset table (SoundEffects.cpp).
const char* const kReverbPresetNames[] = {
    "Generic",    "PaddedCell",    "Room",       "Bathroom",  "LivingRoom", "StoneRoom",
    "Auditorium", "ConcertHall",   "Cave",       "Arena",     "Hangar",     "CarpetedHallway",
    "Hallway",    "StoneCorridor", "Alley",      "Forest",    "City",       "Mountains",
    "Quarry",     "Plain",         "ParkingLot", "SewerPipe", "Underwater", "Drugged",
    "Dizzy",      "Psychotic",
};

} // namespace

// Taken from the array itself, so a name added to the table is counted at once.
uint32_t ReverbPresetCount() {
    return sizeof(kReverbPresetNames) / sizeof(kReverbPresetNames[0]);
}

// The index is unsigned, so a -1 from ReverbPresetIndex passed in here becomes a huge number and
// gives null.
const char* ReverbPresetName(uint32_t index) {
    return index < ReverbPresetCount() ? kReverbPresetNames[index] : nullptr;
}

// A linear search; "hangar" matches "Hangar" and gives 10.
int32_t ReverbPresetIndex(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    for (uint32_t i = 0; i < ReverbPresetCount(); ++i) {
        if (strcasecmp(name, kReverbPresetNames[i]) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

} // namespace amv::sound
