// Loads the input as a sound bank into a loopback engine, and when it loads, posts each of its
// events on a game object and renders a little, so that whatever the checks let through is
// also played.
#include "platform/sound/BankReader.h"
#include "platform/sound/Engine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

amv::sound::Engine* FuzzEngine() {
    static amv::sound::Engine* engine = [] {
        auto* made = new amv::sound::Engine();
        amv::sound::Settings settings;
        settings.defaultPoolSize = 4u * 1024u * 1024u;
        settings.maxVoices = 8;
        amv::sound::PlatformSettings platform;
        platform.loopback = true;
        platform.audioQuality = 1;
        if (made->Init(settings, platform) != amv::sound::Result::Success) {
            std::abort();
        }
        for (uint32_t id : {100u, 101u, 102u}) {
            made->RegisterPlugin(amv::sound::PluginType::Source, 0, id);
        }
        made->RegisterCodec(0, amv::sound::kVorbisCodec);
        made->RegisterGameObject(7);
        // Ended before OpenAL's own clean-up at exit, which would report the device open.
        std::atexit([] { delete FuzzEngine(); });
        return made;
    }();
    return engine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    amv::sound::BankData parsed;
    std::string reason;
    const bool readable = amv::sound::ReadBank(data, size, parsed, reason);
    if (!readable && reason.empty()) {
        std::abort(); // a refusal always says why
    }
    amv::sound::Engine& engine = *FuzzEngine();
    amv::sound::BankId id = 0;
    if (engine.LoadBankMemory(data, size, id) != amv::sound::Result::Success) {
        return 0;
    }
    // Plug-in sounds of a minute would make each run slow; render only a few blocks.
    engine.SetParameter(1u, 0.5f);
    for (const auto& event : parsed.events) {
        engine.PostEvent(event.id, 7);
        engine.PostEvent(event.id, amv::sound::kAllGameObjects);
    }
    engine.RenderAudio();
    std::vector<float> out(2 * 512);
    engine.RenderSamples(out.data(), 512);
    engine.UnloadBank(id);
    engine.RenderAudio();
    return 0;
}
