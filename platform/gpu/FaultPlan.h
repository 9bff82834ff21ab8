#pragma once

#include "platform/gpu/GpuTypes.h"

#include <cstdint>
#include <vector>

namespace amv::gpu {

// Scripted failures for tests. The CPU device never fails or loses itself; everything the
// game must survive on real hardware is asked for here.
struct FaultPlan {
    // Adapter::Create answers null.
    bool failAdapterCreation = false;
    // The next this many device creations fail with creationError.
    uint32_t failDeviceCreations = 0;
    Result creationError = Result::NotAvailable;
    // Formats the adapter refuses for every use (format checks and creation).
    std::vector<Format> refusedFormats;
    // Textures, surfaces and back buffers wider or higher than this are refused.
    uint32_t maxTextureSize = kMaxSurfaceSize;
    // The next this many resets fail (the device stays resettable).
    uint32_t failResets = 0;
    // The n-th present (counted from 1 since creation or the last reset) loses the device and
    // fails; 0 never.
    uint32_t loseAtPresent = 0;
    // After a loss, health answers "lost" this many times before "resettable".
    uint32_t lostAnswers = 1;
    // Answered by health checks first, one per check, before the device's own state.
    std::vector<Health> scriptedHealth;
};

} // namespace amv::gpu
