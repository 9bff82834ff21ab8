#include "launcher/DisplayMode.h"

void EnumerateDisplayModes(std::vector<DisplayMode>& list) {
    amv::dialog::DisplayModeRecord record;
    // A display lists a few dozen modes; the bound keeps a broken driver from looping forever.
    for (uint32_t index = 0; index < 4096 && amv::dialog::GetDisplayModeRecord(index, record);
         ++index) {
        if (record.width < 800 || record.bitsPerPixel < 16) {
            continue;
        }
        bool seen = false;
        for (const DisplayMode& mode : list) {
            seen = seen || (mode.Width() == record.width && mode.Height() == record.height);
        }
        if (!seen) {
            list.emplace_back(record);
        }
    }
}
