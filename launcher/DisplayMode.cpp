#include "launcher/DisplayMode.h"

#include "app/StartupConfig.h"

void EnumerateDisplayModes(std::vector<DisplayMode>& list) {
    amv::dialog::DisplayModeRecord record;
    // A display lists a few dozen modes; the bound keeps a broken driver from looping forever.
    for (uint32_t index = 0; index < 4096 && amv::dialog::GetDisplayModeRecord(index, record);
         ++index) {
        // The game makes no window larger than its render device does.
        const uint32_t largest = static_cast<uint32_t>(StartupConfig::kMaxDisplaySize);
        if (record.width < 800 || record.bitsPerPixel < 16 || record.width > largest ||
            record.height > largest) {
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
