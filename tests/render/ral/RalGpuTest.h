#pragma once

#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A headless CPU device for the RAL's tests, with its call log on.
class RalGpuTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_device != nullptr) {
            m_device->Release();
        }
        if (m_adapter != nullptr) {
            m_adapter->Release();
        }
    }

    amv::gpu::Device* MakeDevice(uint32_t width = 64, uint32_t height = 48) {
        m_adapter = amv::gpu::Adapter::Create();
        EXPECT_NE(m_adapter, nullptr);
        amv::gpu::SwapSettings settings;
        settings.width = width;
        settings.height = height;
        EXPECT_EQ(m_adapter->CreateDevice(settings, &m_device), amv::gpu::Result::Ok);
        m_device->GetCallLog().Enable(true);
        return m_device;
    }

    std::vector<std::string> TakeLog() {
        std::vector<std::string> lines = m_device->GetCallLog().GetLines();
        m_device->GetCallLog().Clear();
        return lines;
    }

    amv::gpu::Adapter* m_adapter = nullptr;
    amv::gpu::Device* m_device = nullptr;
};
