#pragma once

#include "platform/sound/BankFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace amv::sound {

// A bank's content after every check: indices lie within their tables, curves are sorted,
// containers never reach themselves, names match their ids. Media data is copied out.
struct BankData {
    uint32_t bankId = 0;
    std::vector<bank::NameRecord> names;
    std::vector<bank::BusRecord> buses;
    std::vector<bank::MediaRecord> media; // offsets point into data
    std::vector<bank::NodeRecord> nodes;
    std::vector<bank::ChildRecord> children;
    std::vector<bank::EventRecord> events;
    std::vector<bank::ActionRecord> actions;
    std::vector<bank::CurveRecord> curves;
    std::vector<bank::PointRecord> points;
    std::vector<bank::StateOffsetRecord> stateOffsets;
    std::vector<bank::AttenuationRecord> attenuations;
    std::vector<bank::EnvironmentRecord> environments;
    std::vector<uint8_t> data;

    // Media ids sorted, with their record's index: made by the reader.
    std::vector<std::pair<uint32_t, uint32_t>> mediaIndex;

    // Index of the media record with that id, or -1.
    int32_t FindMedia(uint32_t id) const;
    void IndexMedia();
};

// Reads a bank from bytes. False with the reason when anything is out of bounds or
// inconsistent; out is then left empty.
bool ReadBank(const uint8_t* bytes, size_t size, BankData& out, std::string& reason);

} // namespace amv::sound
