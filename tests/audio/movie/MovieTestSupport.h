/*
 * Gives movie tests what they need without a real screen or game files: generated movies, an
 * in-memory file service, a message recorder and a device that draws to a headless window. A movie
 * is written to disk once, read back and kept as bytes; a test hands those bytes to the opener
 * under a name, and the opener gives out streams that point into its own copy. The recorder and
 * the opener keep what they were told in arrival order, so tests can compare whole sequences. The
 * device wraps the player's drawing in a complete frame, after which the presented picture can be
 * read.
 */
#pragma once

#include "GoldenImage.h"
#include "ProgramFolder.h"

#include "app/StartupConfig.h"
#include "audio/movie/MovieController.h"
#include "audio/movie/MoviePlayer.h"
#include "core/platform/FileServiceCodes.h"
#include "core/platform/IFileOpener.h"
#include "core/platform/IFileStream.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/FaultPlan.h"
#include "platform/os/Window.h"
#include "render/ral/RALTypes.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "tools/moviegen/MovieGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace movie_test {

// Movies made once per run by the movie generator, kept in memory by name.
inline const std::vector<uint8_t>& MovieBytes(const std::string& name,
                                              const moviegen::MovieSpec& recipe) {
    // The name alone is the key: a second call with the same name returns the first movie even if
    // its recipe differs. References handed out stay valid as more movies are added, because
    // std::map does not move its elements.
    static std::map<std::string, std::vector<uint8_t>> made;
    auto found = made.find(name);
    if (found != made.end()) {
        return found->second;
    }
    const std::string path = ProgramFolderPath(name.c_str());
    std::string error;
    // A failed write marks the test as failed but does not leave the function, so whatever can be
    // read back is still stored under the name.
    EXPECT_TRUE(moviegen::WriteMovie(path, recipe, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    return made.emplace(name, std::move(bytes)).first->second;
}

inline const std::vector<uint8_t>& SampleMovie() {
    return MovieBytes("sample.mkv", {});
}

// A short, small movie for the cases that play a movie through.
inline const std::vector<uint8_t>& ShortMovie() {
    moviegen::MovieSpec recipe;
    recipe.width = 160;
    recipe.height = 120;
    recipe.frames = 10;
    return MovieBytes("short.mkv", recipe);
}

// Small and silent with only three frames; FFV1 is lossless, so encoding does not alter the pixel
// values.
inline const std::vector<uint8_t>& AlphaMovie() {
    moviegen::MovieSpec recipe;
    recipe.width = 96;
    recipe.height = 64;
    recipe.frames = 3;
    recipe.alpha = true;
    recipe.codec = "ffv1";
    recipe.sound = false;
    return MovieBytes("alpha.mkv", recipe);
}

// A file in memory; reads fail from `failAt` bytes on.
class MemoryFileStream final : public IFileStream {
public:
    // The bytes are borrowed, not copied, so their owner has to outlive the stream.
    MemoryFileStream(const std::vector<uint8_t>* bytes, size_t failAt)
        : m_bytes(bytes), m_failAt(failAt) {}
    bool IsOpen() const override { return true; }
    int32_t Read(void* buffer, uint32_t count, uint32_t& bytesRead) override {
        bytesRead = 0;
        // A read that starts before the limit is shortened to it and succeeds; only the next one
        // fails. With 250 bytes and a limit of 100, reads of 64 give 64, then 36, then a failure.
        if (m_position >= m_failAt) {
            return kFileStatusFailure;
        }
        const size_t end = std::min({m_bytes->size(), m_position + count, m_failAt});
        // At the end of the bytes this is zero, and the read still reports success: end of file
        // shows as a count of 0, not as an error.
        const size_t n = end > m_position ? end - m_position : 0;
        if (n > 0) {
            std::memcpy(buffer, m_bytes->data() + m_position, n);
        }
        m_position += n;
        bytesRead = static_cast<uint32_t>(n);
        return kFileStatusSuccess;
    }
    int32_t Write(const void*, uint32_t, uint32_t& written) override {
        written = 0;
        return kFileStatusFailure;
    }
    int32_t Seek(int32_t distance, int32_t origin) override {
        // An origin that is neither begin nor end counts from the current position.
        const int64_t base = origin == kFileSeekBegin ? 0
                             : origin == kFileSeekEnd ? static_cast<int64_t>(m_bytes->size())
                                                      : static_cast<int64_t>(m_position);
        // Worked out in 64 bits so that a negative result can be seen and refused. Landing exactly
        // on the size is allowed, and a refused seek leaves the position as it was.
        const int64_t target = base + distance;
        if (target < 0 || target > static_cast<int64_t>(m_bytes->size())) {
            return kFileStatusFailure;
        }
        m_position = static_cast<size_t>(target);
        return kFileStatusSuccess;
    }
    int32_t Tell(uint32_t& position) override {
        position = static_cast<uint32_t>(m_position);
        return kFileStatusSuccess;
    }

private:
    const std::vector<uint8_t>* m_bytes;
    size_t m_failAt;
    size_t m_position = 0;
};

// Files by name; what it was told is kept.
class MemoryFileOpener final : public IFileOpener {
public:
    // The default limit of SIZE_MAX lies beyond any real position, so such a file never fails.
    // Adding a name again replaces its bytes, which streams already opened on it also point to.
    void Add(const std::string& name, std::vector<uint8_t> bytes, size_t failAt = SIZE_MAX) {
        m_files[name] = {std::move(bytes), failAt};
    }
    int32_t Open(const char16_t* path, uint32_t, IFileStream*& out) override {
        out = nullptr;
        const std::string name = Narrow(path);
        // Noted before the lookup, so attempts to open unknown files appear in the list too.
        opened.push_back(name);
        auto found = m_files.find(name);
        if (found == m_files.end()) {
            return kFileStatusFailure;
        }
        // The opener keeps no pointer to the stream, so its release is up to whoever receives it.
        // The stream reads from the map entry and must not be used after Reset.
        out = new MemoryFileStream(&found->second.bytes, found->second.failAt);
        return kFileStatusSuccess;
    }
    int32_t OpenOverlapped(const char16_t*, uint32_t, IAsyncFileStream*& out) override {
        out = nullptr;
        return kFileStatusFailure;
    }
    int32_t CreateFolder(const char16_t*) override { return kFileStatusFailure; }
    void Reset() {
        m_files.clear();
        opened.clear();
        missing.clear();
        polls = 0;
    }
    void ReportMissingFile(const char16_t* name) override { missing.push_back(Narrow(name)); }
    void Poll() override { ++polls; }

    // Each 16-bit unit is cut to one char, so only plain ASCII names come through unchanged. A
    // null text gives an empty string.
    static std::string Narrow(const char16_t* text) {
        std::string out;
        for (; text != nullptr && *text != 0; ++text) {
            out.push_back(static_cast<char>(*text));
        }
        return out;
    }

    std::vector<std::string> opened;
    std::vector<std::string> missing;
    int polls = 0;

private:
    struct File {
        std::vector<uint8_t> bytes;
        size_t failAt;
    };
    std::map<std::string, File> m_files;
};

// The names of the messages of the given types, in the order they came.
class MessageLog final : public KRUListener {
public:
    MessageLog(KRMessageManager* bus, std::initializer_list<int32_t> types) : KRUListener(bus) {
        for (int32_t type : types) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        names.push_back(
            KRMessageTypeRegistry::Instance().FindNameById(message->GetTypeId()).CStr());
    }
    // Swapping leaves the log empty, so each call answers only with the messages since the
    // previous one.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(names);
        return taken;
    }
    std::vector<std::string> names;
};

// The CPU device behind the game's device layer, on a headless window of the given size.
class MovieDevice {
public:
    MovieDevice(int32_t width, int32_t height, const amv::gpu::FaultPlan& faults = {}) {
        // Has to be set before the window opens, since SDL picks its video driver when video
        // starts. The final 1 overrides a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        EXPECT_TRUE(m_window.Open("MovieTest", width, height, false));
        RALWindowContext context;
        context.window = m_window.GetSdlWindow();
        RALDeviceSettings settings;
        settings.backBufferWidth = width;
        settings.backBufferHeight = height;
        settings.vsync = false;
        device = std::make_unique<RALDeviceD3D>();
        // Set before Init so that the plan is already in place while the device is being set up.
        device->SetFaultPlan(faults);
        EXPECT_EQ(device->Init(&context, &settings, false), RALStatus::Ok);
    }
    ~MovieDevice() {
        // The device was initialised with the window's SDL handle, so it goes before the window
        // closes.
        device->Release();
        device.reset();
        m_window.Close();
    }
    amv::gpu::Device* Native() const { return device->GetNativeDevice(); }

    // One frame: cleared to the colour, the player's drawing, presented. Answers what the
    // player answered.
    bool Frame(MoviePlayer& player, bool redrawOnly = false, uint32_t argb = 0xff000000u) {
        amv::gpu::Device* native = Native();
        native->BeginScene();
        native->Clear(0, nullptr, amv::gpu::ClearFlag::Target | amv::gpu::ClearFlag::ZBuffer, argb,
                      1.0f, 0);
        const bool drawn = player.Render(redrawOnly);
        native->EndScene();
        // Presented even if the player drew nothing; the picture then shows just the clear colour.
        native->Present(nullptr, nullptr);
        return drawn;
    }
    std::vector<uint8_t> Picture() const { return Native()->GetPresentedFrame(); }

    std::unique_ptr<RALDeviceD3D> device;

private:
    amv::os::Window m_window;
};

} // namespace movie_test
