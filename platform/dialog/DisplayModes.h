#pragma once

#include <cstdint>
#include <vector>

// The modes of the primary display, in the order the system lists them.
namespace amv::dialog {

struct DisplayModeRecord {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t refreshRate = 0;
};

// Mode number index of the primary display (SDL display 0); false past the last one. The
// system's list is read afresh when mode 0 is asked for. Headless the list below answers.
bool GetDisplayModeRecord(uint32_t index, DisplayModeRecord& out);

// Appends to a display's own modes the common window sizes that fit inside its largest one and
// that it does not list: a virtual display or a compositor lists only the mode it runs in, which
// would leave a windowed game that one size, and a size chosen once no way back.
void AddCommonWindowSizes(std::vector<DisplayModeRecord>& modes);

// The headless list (tests set their own); by default a few common modes at 32 bits.
void SetHeadlessDisplayModes(std::vector<DisplayModeRecord> modes);
void ResetHeadlessDisplayModes();

} // namespace amv::dialog
