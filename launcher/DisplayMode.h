#pragma once

#include "platform/dialog/DisplayModes.h"

#include <cstdint>
#include <vector>

// One mode of the primary display as the options offer it.
class DisplayMode {
public:
    explicit DisplayMode(const amv::dialog::DisplayModeRecord& record) : m_record(record) {}
    uint32_t Width() const { return m_record.width; }
    uint32_t Height() const { return m_record.height; }
    uint32_t BitsPerPixel() const { return m_record.bitsPerPixel; }

private:
    amv::dialog::DisplayModeRecord m_record;
};

// The primary display's modes in the system's order: at least 800 pixels wide, no wider or
// higher than the game's largest window, and 16 bits per pixel; the first of each width and
// height kept.
void EnumerateDisplayModes(std::vector<DisplayMode>& list);
