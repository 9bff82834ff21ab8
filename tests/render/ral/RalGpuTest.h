#pragma once

#include "../../platform/gpu/GpuTestDevice.h"

#include <string>
#include <vector>

// A headless CPU device for the RAL's tests, with its call log on.
class RalGpuTest : public amv::gpu::test::GpuTest {
protected:
    amv::gpu::Device* MakeLoggedDevice() {
        amv::gpu::Device* device = MakeDevice();
        device->GetCallLog().Enable(true);
        return device;
    }

    std::vector<std::string> TakeLog() {
        std::vector<std::string> lines = m_device->GetCallLog().GetLines();
        m_device->GetCallLog().Clear();
        return lines;
    }
};
