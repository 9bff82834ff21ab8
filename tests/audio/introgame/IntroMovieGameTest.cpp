#include "SampleGameTest.h"

#include "app/GameApplication.h"
#include "audio/wwise/WwiseSoundSystem.h"
#include "messages/KRMessageTypeRegistry.h"
#include "platform/sound/Engine.h"
#include "tools/moviegen/MovieGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The names of the messages of the given types, in the order they came.
class Heard final : public KRUListener {
public:
    Heard(KRMessageManager* bus, std::initializer_list<const char*> names) : KRUListener(bus) {
        for (const char* name : names) {
            bus->Subscribe(KRMessageTypeRegistry::Instance().FindIdByName(StringToken(name)), this);
        }
    }
    void OnMessage(KRMessage* message) override {
        names.push_back(
            KRMessageTypeRegistry::Instance().FindNameById(message->GetTypeId()).CStr());
    }
    std::vector<std::string> names;
};

amv::gpu::Device* GameDevice() {
    RenderSystem* renderSystem = RenderSystem::GetInstance();
    auto* device =
        renderSystem != nullptr ? dynamic_cast<RALDeviceD3D*>(renderSystem->GetDevice()) : nullptr;
    return device != nullptr ? device->GetNativeDevice() : nullptr;
}

// The frame number in the presented picture: the intro fills the 160 x 120 window at a
// quarter of its size.
uint32_t PresentedNumber() {
    amv::gpu::Device* device = GameDevice();
    if (device == nullptr) {
        return 0;
    }
    const std::vector<uint8_t> picture = device->GetPresentedFrame();
    const uint32_t width = device->GetSwapSettings().width;
    const uint32_t block = moviegen::NumberBlock(640);
    uint32_t number = 0;
    for (uint32_t bit = 0; bit < moviegen::kNumberBits; ++bit) {
        uint32_t x = 0;
        uint32_t y = 0;
        moviegen::NumberBlockOrigin(640, bit, x, y);
        const uint32_t px = (x + block / 2) / 4;
        const uint32_t py = (y + block / 2) / 4;
        number = (number << 1) | (picture[(size_t{py} * width + px) * 4 + 1] >= 128 ? 1u : 0u);
    }
    return number;
}

// Goertzel power of the left channel of interleaved stereo at a frequency.
double PowerAt(const std::vector<float>& samples, double hz, double rate) {
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double a = 0.0;
    double b = 0.0;
    for (size_t i = 0; i < samples.size(); i += 2) {
        const double c = samples[i] + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

// The game as the player starts it, with the data's own start-up configuration: the retail
// stories, the intro movie first.
class IntroMovieGame : public SampleGameTest {
protected:
    void SetUp() override {
        SetPlatform(&m_clock);
        WwiseSoundSystem::UseLoopbackOutput(true);
        ASSERT_TRUE(m_config.Load());
        ASSERT_FALSE(m_config.fastIntro) << "the sample data plays the intro";
        m_config.width = 160;
        m_config.height = 120;
        m_clock.Hold();
    }
    void TearDown() override {
        m_game.reset();
        SetPlatform(nullptr);
    }

    SampleGamePlatform m_clock;
    StartupConfig m_config;
    CommandLine m_commandLine;
    RecordingLog m_log;
    std::unique_ptr<GameBootstrap> m_game;
};

TEST_F(IntroMovieGame, TheIntroPlaysWithItsSoundThenTheMainMenuFollows) {
    const std::string movie = "data/00_Retail/Movies/Intro_640.mkv";
    ASSERT_TRUE(std::filesystem::exists(movie)) << "the sample_movie build target makes it";
    m_game = std::make_unique<GameBootstrap>(m_commandLine, m_config, &m_log);
    Heard heard(m_game->GetMessageManager(),
                {"Pause", "UnPause", "MovieNowOver", "ActivateMainMenu"});
    ASSERT_TRUE(m_game->CreateApplication());
    ASSERT_NE(m_game->GetApplication(), nullptr);
    // The start runs the start-up stories: the retail ones begin with the intro.
    m_game->GetApplication()->Start(m_config);
    const std::vector<std::string>& lines = m_log.lines;
    for (const char* line : {"create 143 MoviePlayer", "create 144 MovieController"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "movie: " + movie + " 640x480, 75 frames at 25/s, sound"),
              lines.end());
    EXPECT_EQ(heard.names, (std::vector<std::string>{"Pause"}));

    // A frame shows at the start of the next: each look runs a second frame at the same time,
    // which shows the movie's frame again (it is not due to move on yet).
    auto show = [this](uint64_t advance) {
        m_clock.RunAhead(advance);
        m_game->RunOneFrame();
        m_game->RunOneFrame();
        return PresentedNumber();
    };
    EXPECT_EQ(show(0), 1u);
    // 0.8 s on, the frame due then; the ones between were decoded past.
    EXPECT_EQ(show(800), 21u);

    auto* sound = dynamic_cast<WwiseSoundSystem*>(m_game->GetSoundSystem());
    ASSERT_NE(sound, nullptr);
    amv::sound::Engine* engine = sound->GetEngine();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->Output(), amv::sound::OutputKind::Loopback);
    const uint32_t rate = engine->SampleRate();
    std::vector<float> out(size_t{rate} / 5 * 2);
    ASSERT_EQ(engine->RenderSamples(out.data(), rate / 5), rate / 5);
    EXPECT_GT(PowerAt(out, 440.0, rate), 100.0 * PowerAt(out, 880.0, rate));
    EXPECT_GT(PowerAt(out, 440.0, rate), 100.0 * PowerAt(out, 300.0, rate));
    EXPECT_GT(PowerAt(out, 440.0, rate), 1.0) << "the intro's tone is heard";

    // To its end: the last frame drawn ends it, the game goes on to the main menu.
    uint32_t shown = 21;
    for (int i = 0; i < 20 && heard.names.size() < 2; ++i) {
        const uint32_t now = show(200);
        EXPECT_GT(now, shown);
        shown = now;
    }
    EXPECT_EQ(shown, 75u);
    EXPECT_EQ(heard.names,
              (std::vector<std::string>{"Pause", "UnPause", "MovieNowOver", "ActivateMainMenu"}));
}

} // namespace
