/*
 * Gives tests a shared fixture that creates an adapter, makes a device from it and releases both
 * afterwards.
 */
#pragma once

#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace amv::gpu::test {

// A headless adapter and device of the given size, released at the end of the test.
class GpuTest : public ::testing::Test {
protected:
    // Runs after failed setups too, hence the null checks; the device goes before the adapter that
    // made it.
    void TearDown() override {
        if (m_device != nullptr) {
            m_device->Release();
        }
        if (m_adapter != nullptr) {
            m_adapter->Release();
        }
    }

    // Call it once per test, since a second call would overwrite pointers still holding
    // references. Returns null when no adapter could be created.
    Device* MakeDevice(uint32_t width = 64, uint32_t height = 48,
                       const FaultPlan& plan = FaultPlan{}) {
        m_adapter = Adapter::Create(plan);
        EXPECT_NE(m_adapter, nullptr);
        if (m_adapter == nullptr) {
            return nullptr;
        }
        SwapSettings settings;
        settings.width = width;
        settings.height = height;
        EXPECT_EQ(m_adapter->CreateDevice(settings, &m_device), Result::Ok);
        return m_device;
    }

    static SwapSettings Settings(uint32_t width, uint32_t height) {
        SwapSettings settings;
        settings.width = width;
        settings.height = height;
        return settings;
    }

    Adapter* m_adapter = nullptr;
    Device* m_device = nullptr;
};

} // namespace amv::gpu::test
