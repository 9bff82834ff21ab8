/*
 * Gives device tests a fixture that runs without a display, real message boxes or real pauses.
 * SetUp opens a dummy window, installs a recording platform and a text provider, and creates a
 * device that is not yet open; the test calls Open itself, after any changes to m_settings or the
 * fault plan. Boxes and sleeps collect in lists that tests read back, and TearDown undoes the
 * global hooks.
 */
#pragma once

#include "core/platform/KRPlatform.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/IErrorTextProvider.h"
#include "platform/gpu/Device.h"
#include "platform/os/Window.h"
#include "render/ral/d3d/RALDeviceD3D.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Message boxes as "caption|text" lines instead of windows.
class RecordingPlatform final : public KRPlatform {
public:
    int32_t MessageBox(const char16_t* caption, const char16_t* text, int32_t /*buttons*/,
                       int32_t /*icon*/) override {
        boxes.push_back(Narrow(caption) + "|" + Narrow(text));
        return kMessageBoxResultOk;
    }
    static std::string Narrow(const char16_t* text) {
        std::string out;
        for (; *text != 0; ++text) {
            // Keeps the low byte of each unit, so only ASCII text comes through unchanged.
            out.push_back(static_cast<char>(*text));
        }
        return out;
    }
    std::vector<std::string> boxes;
};

// Each category's text is its own name.
class NameErrorTexts final : public IErrorTextProvider {
public:
    bool GetErrorText(const StringToken& category, KRUnicodeString& text) const override {
        // Tests can then match a box by its category names, whatever the real wording is.
        text.AssignNarrow(category.CStr());
        return true;
    }
};

// A RAL device opened on a headless window, with sleeps recorded instead of slept.
class RalDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be set before the window opens, because SDL picks its video driver when video
        // starts.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(m_window.Open("RalDeviceTest", 64, 48, false));
        m_context.window = m_window.GetSdlWindow();
        m_settings.backBufferWidth = 64;
        m_settings.backBufferHeight = 48;
        m_previousPlatform = GetPlatform();
        SetPlatform(&m_platform);
        SetErrorTextProvider(&m_texts);
        m_device = std::make_unique<RALDeviceD3D>();
        m_device->SetSleeper([this](uint32_t ms) { m_sleeps.push_back(ms); });
    }
    void TearDown() override {
        if (m_device) {
            // The device goes first, while its window, platform and texts are still in place.
            m_device->Release();
            m_device.reset();
        }
        SetErrorTextProvider(nullptr);
        SetPlatform(m_previousPlatform);
        m_window.Close();
    }

    // Init gets the settings by pointer and may write to them, such as a zero back buffer size
    // replaced by the window's.
    RALStatus Open(bool retry = false) { return m_device->Init(&m_context, &m_settings, retry); }
    amv::gpu::Device* Native() const { return m_device->GetNativeDevice(); }
    // Needs a successful Open first, as the native device is null until then.
    amv::gpu::CallLog& Log() const { return Native()->GetCallLog(); }
    std::vector<std::string> TakeLog() const {
        std::vector<std::string> lines = Log().GetLines();
        Log().Clear();
        return lines;
    }

    amv::os::Window m_window;
    RALWindowContext m_context;
    RALDeviceSettings m_settings;
    RecordingPlatform m_platform;
    NameErrorTexts m_texts;
    KRPlatform* m_previousPlatform = nullptr;
    std::unique_ptr<RALDeviceD3D> m_device;
    std::vector<uint32_t> m_sleeps;
};
