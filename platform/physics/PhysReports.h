#pragma once

#include <cstdint>

namespace amv::physics {

// What the kit refuses, each under an id of its own so that a report can be silenced.
enum class ReportId : uint32_t {
    NonFiniteValue = 0x5a010001,
    BadMass = 0x5a010002,
    DegenerateShape = 0x5a010003,
    AlreadyInWorld = 0x5a010004,
    NotInWorld = 0x5a010005,
    BadStep = 0x5a010006,
    MissingShape = 0x5a010007,
    OutOfMemory = 0x5a010008,
    BadJoint = 0x5a010009,
    PairBudget = 0x5a01000a,
    HeapLifted = 0x5a01000b,
};

// Process-wide receiver of the kit's reports; none by default (the reports are dropped).
using ReportHandler = void (*)(void* context, ReportId id, const char* text);
void SetReportHandler(ReportHandler handler, void* context);
void SetReportEnabled(ReportId id, bool enabled);
bool IsReportEnabled(ReportId id);
void Report(ReportId id, const char* text);

} // namespace amv::physics
