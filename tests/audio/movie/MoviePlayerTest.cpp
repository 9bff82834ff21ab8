/*
 * Checks the movie memory, the controller, the player and its pixel programs, mostly by sending
 * bus messages and watching what comes back. The controller is first tested alone against a
 * recording player. The fixture then joins a real player and controller to a CPU device, files in
 * memory and a clock that the test moves. A start message makes the controller open a movie,
 * RunFrame advances time, ticks and draws, and the end comes back as messages. Results are read
 * from the frame number painted into the picture, from the messages heard and from the player's
 * log lines. Tests that loop over cases call TearDown themselves between cases and must empty the
 * file store and the log lines where these are compared again.
 */
#include "MovieTestSupport.h"

#include "audio/movie/MovieMemory.h"
#include "messages/ValueMessages.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "tests/platform/video/MadeMovies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace movie_test;
using Lines = std::vector<std::string>;

// Serves both as the configured intro and as the key under which the tests put a movie into the
// file store. The two have to match for the intro message to find its movie.
constexpr const char* kIntro = "data/00_Retail/Movies/Intro_640.mkv";

TEST(MovieMemory, BlocksAreAlignedToThirtyTwoBytesAndHugeSizesRefused) {
    // The sizes sit on both sides of the 32-byte step. A size of 0 must still give a block that
    // can be written to and freed.
    for (uint32_t size : {0u, 1u, 31u, 32u, 33u, 1000u, 1u << 20}) {
        SCOPED_TRACE(size);
        auto* block = static_cast<uint8_t*>(movie_memory::Allocate(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
        // The whole size is usable (the sanitizer sees any overrun).
        std::memset(block, 0xab, size == 0 ? 1 : size);
        movie_memory::Free(block);
    }
    // Adding 33 to any of these wraps a 32-bit sum: 0xFFFFFFDF + 33 is 0. An allocator that
    // enlarged the request without a check would hand out a block far too small, so null is
    // expected instead.
    for (uint32_t size : {0xFFFFFFDFu, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        EXPECT_EQ(movie_memory::Allocate(size), nullptr) << size;
    }
    // Freeing null must do nothing; the test passes here simply by not crashing.
    movie_memory::Free(nullptr);
}

// What the controller asked of the player, in one list with the messages it sent.
class RecordingPlayer final : public IMoviePlayer {
public:
    explicit RecordingPlayer(Lines* log) : m_log(log) {}
    void Open(const StringToken& name) override {
        m_log->push_back(std::string("Open ") + name.CStr());
    }
    void Close() override { m_log->push_back("Close"); }
    // The player never reports an end of its own, so a movie in the controller test stops only
    // through a message or the controller's destruction.
    bool IsDone() override { return false; }
    void FadeOut() override { m_log->push_back("FadeOut"); }
    void FadeIn() override { m_log->push_back("FadeIn"); }

private:
    // Shared with SentLog and owned by the test. One list for both is what makes the order between
    // a call and a message visible.
    Lines* m_log;
};

class SentLog final : public KRUListener {
public:
    SentLog(KRMessageManager* bus, Lines* log) : KRUListener(bus), m_log(log) {
        // These are the messages the controller sends out. The ones that drive it are not
        // subscribed, so they do not clutter the expected lists.
        for (int32_t type : {MsgType::Pause, MsgType::UnPause, MsgType::MovieNowOver}) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        m_log->push_back(
            KRMessageTypeRegistry::Instance().FindNameById(message->GetTypeId()).CStr());
    }

private:
    Lines* m_log;
};

TEST(MovieController, MovieMessagesBecomeThePlayersCallsInOrder) {
    KRMessageManager bus;
    Lines log;
    RecordingPlayer player(&log);
    SentLog sent(&bus, &log);
    StartupConfig config;
    config.introMovie = StringToken(kIntro);
    StringTokenMessage start(MsgType::StartMovie, StringToken("Movies/Credits.mkv"));
    BoolMessage menuShown(MsgType::HomeButtonMenuActivation, true);
    BoolMessage menuHidden(MsgType::HomeButtonMenuActivation, false);
    KRMessage intro(MsgType::StartIntroMovie);
    KRMessage stop(MsgType::StopMovie);
    KRMessage lost(MsgType::LostAppFocus);
    KRMessage gained(MsgType::GainedAppFocus);
    // One step: the message to send, everything the log must then hold, and whether the controller
    // counts as playing afterwards.
    struct Case {
        KRMessage* message;
        Lines calls;
        bool playing;
    };
    // The rows run on one controller, so each depends on those before it. The two starts hold two
    // pauses, the first stop gives both back, and the second stop has none left to return but
    // still reports the movie as over. The last row leaves a movie playing on purpose, for the
    // check after the block.
    const Case cases[] = {
        {&start, {"Pause", "Open Movies/Credits.mkv"}, true},
        {&start, {"Pause", "Open Movies/Credits.mkv"}, true},
        {&menuShown, {"FadeOut"}, true},
        {&menuHidden, {"FadeIn"}, true},
        {&lost, {"FadeOut"}, true},
        {&gained, {"FadeIn"}, true},
        // One "UnPause" for each "Pause": the game clock counts them.
        {&stop, {"Close", "UnPause", "UnPause", "MovieNowOver"}, false},
        {&stop, {"Close", "MovieNowOver"}, false},
        {&intro, {"Pause", std::string("Open ") + kIntro}, true},
    };
    {
        // The inner scope destroys the controller before the log is looked at again, so what its
        // destructor does can be checked.
        MovieController controller(&bus, &player, &config);
        for (const Case& c : cases) {
            bus.Send(c.message);
            EXPECT_EQ(log, c.calls);
            EXPECT_EQ(controller.IsPlaying(), c.playing);
            // Cleared after each row so that a row lists only its own effects; a stray extra call
            // would show up as a mismatch.
            log.clear();
        }
    }
    EXPECT_EQ(log, (Lines{"Close"})) << "a movie still playing is closed with the controller";
    log.clear();
    {
        MovieController stopped(&bus, &player, &config);
        bus.Send(&intro);
        bus.Send(&stop);
        // Drops the lines of the start and the stop, so anything left after the block can only
        // come from the destructor.
        log.clear();
    }
    EXPECT_TRUE(log.empty());
}

// A player on the CPU device with its files in memory, a stepped clock, a controller and a
// log of what the game hears.
class MoviePlayerTest : public ::testing::Test {
protected:
    // Called by the tests and not from SetUp, because each case picks its own viewport, faults and
    // device. The parts are built from the bottom up: device, player, controller. Without a device
    // the player gets null, although the MovieDevice itself is still created.
    void Make(int32_t width, int32_t height, const amv::gpu::FaultPlan& faults = {},
              bool withDevice = true) {
        device = std::make_unique<MovieDevice>(width, height, faults);
        player = std::make_unique<MoviePlayer>(&bus, withDevice ? device->device.get() : nullptr);
        player->SetFileOpener(&files);
        // Each reading first moves the time on by tick. With tick at 0 the time stands still
        // within a frame and only RunFrame's step counts.
        player->SetClock([this] {
            now += tick;
            return now;
        });
        player->SetLog([this](const std::string& line) { lines.push_back(line); });
        player->IsReady();
        config.introMovie = StringToken(kIntro);
        controller = std::make_unique<MovieController>(&bus, player.get(), &config);
    }
    void TearDown() override {
        // Released in the reverse order of Make, since the controller holds a pointer to the
        // player and the player one to the device. Running this twice does no harm, because
        // resetting an empty pointer does nothing. That lets a test call it between cases although
        // the framework calls it again at the end. The clock, bus, file store and log lines are
        // not reset.
        controller.reset();
        player.reset();
        device.reset();
    }
    void Start(const char* name) {
        // The controller gets the message during Send, so the outcome of the open can be checked
        // as soon as Start returns.
        StringTokenMessage start(MsgType::StartMovie, StringToken(name));
        bus.Send(&start);
    }
    // A frame as the presenters run it: the tick, then the drawing.
    bool RunFrame(uint64_t stepMs) {
        now += stepMs;
        // False here means that the player has nothing left to do, which is what ends the tests'
        // loops. The clock has moved on even so.
        if (!player->IsActive()) {
            return false;
        }
        player->Tick();
        return device->Frame(*player);
    }
    // The frame number in the drawn picture, read from the number row where the quad put it.
    uint32_t DrawnNumber(uint32_t movieWidth, uint32_t movieHeight) const {
        const std::vector<uint8_t> picture = device->Picture();
        const uint32_t width = device->Native()->GetViewport().width;
        float quad[4];
        player->GetQuad(quad);
        // The scale is taken from the width alone, as the picture is stretched equally both ways.
        // In a 1280 x 720 viewport the quad of a 640 x 480 movie is 960 wide and the scale is 1.5.
        const float scale = quad[2] / static_cast<float>(movieWidth);
        (void)movieHeight;
        uint32_t number = 0;
        const uint32_t block = moviegen::NumberBlock(movieWidth);
        for (uint32_t bit = 0; bit < moviegen::kNumberBits; ++bit) {
            uint32_t x = 0;
            uint32_t y = 0;
            moviegen::NumberBlockOrigin(movieWidth, bit, x, y);
            // The middle of the block is sampled, so filtering at its edges cannot change the
            // result. With a quad starting at 160 and a scale of 1.5, movie column 100 is read at
            // 160 + 150 = 310.
            const auto px = static_cast<uint32_t>(quad[0] + (x + block / 2) * scale);
            const auto py = static_cast<uint32_t>(quad[1] + (y + block / 2) * scale);
            // A pixel takes four bytes and green is the second of them.
            const uint8_t green = picture[(size_t{py} * width + px) * 4 + 1];
            // The first block is the highest bit, so light, dark, light as the last three blocks
            // reads as 5.
            number = (number << 1) | (green >= 128 ? 1u : 0u);
        }
        return number;
    }

    KRMessageManager bus;
    // The bus is declared first because this log is built on its address.
    MessageLog heard{&bus,
                     {MsgType::Pause, MsgType::StopMovie, MsgType::UnPause, MsgType::MovieNowOver}};
    // Stands in for the disk. It also lists the names the player asked to open, which several
    // tests compare.
    MemoryFileOpener files;
    StartupConfig config;
    uint64_t now = 1000;
    // Milliseconds each reading of the clock takes, as if the work between readings did.
    uint64_t tick = 0;
    Lines lines;
    std::unique_ptr<MovieDevice> device;
    std::unique_ptr<MoviePlayer> player;
    std::unique_ptr<MovieController> controller;
};

TEST_F(MoviePlayerTest, FrameFortyFillsTheViewportCentredAndARedrawShowsItAgain) {
    struct Case {
        int32_t width;
        int32_t height;
        float scale;
        float quad[4];
        const char* golden;
    };
    // The fit takes the smaller ratio: for 1280 x 720 these are 2 and 1.5, so 1.5 wins. The
    // picture is then 960 wide, and (1280 - 960) / 2 leaves 160 on the left.
    const Case cases[] = {
        {640, 480, 1.0f, {0.0f, 0.0f, 640.0f, 480.0f}, "movie_frame40_640x480.png"},
        {1280, 720, 1.5f, {160.0f, 0.0f, 960.0f, 720.0f}, "movie_frame40_1280x720.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        Make(c.width, c.height);
        files.Add(kIntro, SampleMovie());
        KRMessage intro(MsgType::StartIntroMovie);
        bus.Send(&intro);
        ASSERT_NE(player->GetMovie(), nullptr);
        EXPECT_FLOAT_EQ(player->GetFitScale(), c.scale);
        EXPECT_EQ(heard.Take(), (Lines{"Pause"}));
        // The first frame at once, then the clock jumps to frame 40's time: the frames between
        // are decoded past, not drawn.
        EXPECT_TRUE(RunFrame(0));
        EXPECT_EQ(DrawnNumber(640, 480), 1u);
        // A frame lasts 40 ms at 25 a second, so 39 of them after frame 1 lead to frame 40.
        EXPECT_TRUE(RunFrame(39 * 40));
        EXPECT_EQ(DrawnNumber(640, 480), 40u);
        float quad[4];
        player->GetQuad(quad);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(quad[i], c.quad[i]) << i;
        }
        const std::vector<uint8_t> frame40 = device->Picture();
        amv_test::ExpectNearGolden(frame40, static_cast<uint32_t>(c.width),
                                   static_cast<uint32_t>(c.height),
                                   std::string(AMV_TEST_FIXTURES) + "/" + c.golden);
        // Not due yet, and redraw only: the same frame again, the movie where it was.
        const uint32_t next = player->GetMovie()->GetCurrentFrame();
        // 10 ms is less than a frame's 40, so the tick must not move the movie on.
        EXPECT_TRUE(RunFrame(10));
        EXPECT_EQ(device->Picture(), frame40);
        // Draws without a tick before it, with the redraw flag set.
        EXPECT_TRUE(device->Frame(*player, true));
        EXPECT_EQ(device->Picture(), frame40);
        EXPECT_EQ(player->GetMovie()->GetCurrentFrame(), next);
        // The device is left as it was found: no textures bound, no program.
        for (uint32_t stage = 0; stage < 4; ++stage) {
            EXPECT_EQ(device->Native()->GetTexture(stage), nullptr);
        }
        EXPECT_EQ(device->Native()->GetPixelShader(), nullptr);
        EXPECT_TRUE(heard.Take().empty());
        // The movie is still playing here. Closing it along with the controller must send none of
        // the messages listened for, or the next case would hear more than its one "Pause".
        TearDown();
    }
}

TEST_F(MoviePlayerTest, TheLastFrameDrawnEndsTheMovieWithinTheSameFrame) {
    Make(160, 120);
    files.Add("Movies/Short.mkv", ShortMovie());
    Start("Movies/Short.mkv");
    EXPECT_EQ(heard.Take(), (Lines{"Pause"}));
    uint32_t frames = 0;
    // The frame runs before the messages are looked at. The tenth call draws frame 10 and ends the
    // movie, so the loop stops before counting it and frames stays at 9. The first call shows
    // frame 1 in spite of its 40 ms step, so the movie's time does not run before its first frame.
    while (RunFrame(40) && heard.names.empty() && frames < 50) {
        ++frames;
        EXPECT_EQ(DrawnNumber(160, 120), frames);
    }
    EXPECT_EQ(frames, 9u) << "the tenth frame's own drawing ends it";
    // The movie is already closed at this point, so the player must still answer the quad of its
    // last picture for the number to be found.
    EXPECT_EQ(DrawnNumber(160, 120), 10u);
    EXPECT_EQ(heard.Take(), (Lines{"StopMovie", "UnPause", "MovieNowOver"}));
    EXPECT_FALSE(player->IsActive());
    EXPECT_EQ(player->GetMovie(), nullptr);
    EXPECT_FALSE(device->Frame(*player)) << "with no movie the game draws";
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("160x120, 10 frames"), std::string::npos) << lines[0];
}

TEST_F(MoviePlayerTest, FocusFadesTheSoundOutAndInOverFourTicksWhileThePictureGoesOn) {
    Make(160, 120);
    files.Add("Movies/Short.mkv", ShortMovie());
    Start("Movies/Short.mkv");
    KRMessage lost(MsgType::LostAppFocus);
    KRMessage gained(MsgType::GainedAppFocus);
    bus.Send(&lost);
    std::vector<int32_t> volumes;
    // One tick more than the fade needs, to show that the volume stays at 0 and does not drop
    // below it.
    for (int i = 0; i < 5; ++i) {
        RunFrame(40);
        volumes.push_back(player->GetVolume());
    }
    // Full volume is 32768 and each tick takes a quarter, 8192, from it.
    EXPECT_EQ(volumes, (std::vector<int32_t>{24576, 16384, 8192, 0, 0}));
    EXPECT_FALSE(player->IsFadingOut());
    // The player's volume has to reach the movie's own sound as well, not just the player's
    // counter.
    EXPECT_EQ(player->GetMovie()->GetVolume(0), 0);
    bus.Send(&gained);
    volumes.clear();
    for (int i = 0; i < 4; ++i) {
        RunFrame(40);
        volumes.push_back(player->GetVolume());
    }
    EXPECT_EQ(volumes, (std::vector<int32_t>{8192, 16384, 24576, 32768}));
    EXPECT_FALSE(player->IsFadingIn());
    // Nine frames have run, five while fading out and four while fading in. The current frame is
    // the next one to draw, hence 10.
    EXPECT_EQ(player->GetMovie()->GetCurrentFrame(), 10u) << "the picture kept playing";
}

TEST_F(MoviePlayerTest, ASecondStartWhilePlayingPausesAgainAndItsEndUnpausesTwice) {
    Make(160, 120);
    files.Add("Movies/Short.mkv", ShortMovie());
    files.Add(kIntro, SampleMovie());
    Start("Movies/Short.mkv");
    RunFrame(0);
    const amv::video::Movie* playing = player->GetMovie();
    Start(kIntro);
    EXPECT_EQ(heard.Take(), (Lines{"Pause", "Pause"}));
    // The second start is paused for but otherwise ignored: the same movie object goes on, and the
    // intro is not even opened. Just the number of pauses held changes, and the end gives back
    // both.
    EXPECT_EQ(player->GetMovie(), playing);
    EXPECT_EQ(player->GetCurrentName(), StringToken("Movies/Short.mkv"));
    EXPECT_EQ(files.opened, (Lines{"Movies/Short.mkv"}));
    // The loop only plays the movie to its end; the limit keeps a movie that does not end from
    // hanging the test.
    for (int frames = 0; RunFrame(40) && frames < 50; ++frames) {
    }
    EXPECT_EQ(heard.Take(), (Lines{"StopMovie", "UnPause", "UnPause", "MovieNowOver"}));
    EXPECT_EQ(controller->GetPausesHeld(), 0);
}

TEST_F(MoviePlayerTest, AStopWhileAFailedOpenWaitsForItsRetryEndsTheMovieOnce) {
    Make(160, 120);
    Start("Movies/Missing.mkv");
    // The first open has failed by now, and the name is kept for another try.
    EXPECT_EQ(player->GetPendingName(), StringToken("Movies/Missing.mkv"));
    KRMessage stop(MsgType::StopMovie);
    bus.Send(&stop);
    EXPECT_TRUE(player->GetPendingName().IsEmpty());
    // Enough frames for a retry to show itself, either as a second open or as a second round of
    // end messages.
    for (int frames = 0; frames < 5; ++frames) {
        RunFrame(40);
    }
    // The one "StopMovie" is the test's own. A second would mean the player had also ended the
    // movie by itself.
    EXPECT_EQ(heard.Take(), (Lines{"Pause", "StopMovie", "UnPause", "MovieNowOver"}));
    EXPECT_FALSE(player->IsActive());
    EXPECT_EQ(files.opened.size(), 1u) << "no retry after the stop";
    // A single failed open is not logged. In the next test the line for a missing file goes with
    // two opens.
    EXPECT_TRUE(lines.empty());
}

TEST_F(MoviePlayerTest, MoviesThatCannotBePlayedEndAsIfPlayedInsteadOfHanging) {
    const std::vector<uint8_t>& whole = ShortMovie();
    const std::string text = "<Config>not a movie</Config>";
    // failAt is the position from which reading fails, with SIZE_MAX for never. An empty logged
    // text skips the log check, and opens is how often the file must have been asked for.
    struct Case {
        const char* what;
        bool present;
        std::vector<uint8_t> bytes;
        size_t failAt;
        const char* logged;
        int opens;
    };
    // Two opens mean a first try and one retry. The half file opens properly and plays as far as
    // it goes, so it needs just one.
    const Case cases[] = {
        {"a missing file", false, {}, SIZE_MAX, "cannot be opened (not found)", 2},
        {"a text file named as a movie", true, std::vector<uint8_t>(text.begin(), text.end()),
         SIZE_MAX, "cannot be opened (not a movie", 2},
        {"a file cut in half", true,
         std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)),
         SIZE_MAX, "", 1},
        {"a file that cannot be read past its middle", true, whole, whole.size() / 2,
         ": read error", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(160, 120);
        if (c.present) {
            files.Add("Movies/Bad.mkv", c.bytes, c.failAt);
        }
        Start("Movies/Bad.mkv");
        int frames = 0;
        while (RunFrame(40) && frames < 60) {
            ++frames;
        }
        // Below the limit means that the player ended the movie, not the loop's guard.
        EXPECT_LT(frames, 60);
        EXPECT_EQ(heard.Take(), (Lines{"Pause", "StopMovie", "UnPause", "MovieNowOver"}));
        EXPECT_FALSE(player->IsActive());
        EXPECT_EQ(static_cast<int>(files.opened.size()), c.opens);
        if (c.logged[0] != 0) {
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
        }
        if (!c.present) {
            // Both tries asked for the same name, and each is listed as missing.
            EXPECT_EQ(files.missing, (Lines{"Movies/Bad.mkv", "Movies/Bad.mkv"}));
            EXPECT_EQ(files.polls, 1);
        }
        TearDown();
        // The opener's counts are compared per case, so they must start from zero again.
        files.Reset();
        lines.clear();
    }
}

TEST_F(MoviePlayerTest, NamesThatLeaveTheGameFolderAreNeverOpened) {
    // Covers a step up at the start, one hidden further in, the same with backslashes, rooted
    // paths with either slash, a drive letter and a bare "..".
    const char* const names[] = {"../Movies/Bad.mkv",
                                 "Movies/../../Bad.mkv",
                                 "Movies\\..\\..\\Bad.mkv",
                                 "/tmp/Bad.mkv",
                                 "\\Bad.mkv",
                                 "C:/Bad.mkv",
                                 ".."};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Make(160, 120);
        // The file is present under the very name that is refused. If the player did ask for it,
        // the movie would play, so a missing file cannot be the reason for the refusal.
        files.Add(name, ShortMovie());
        Start(name);
        int frames = 0;
        while (RunFrame(40) && frames < 200) {
            ++frames;
        }
        // Neither list has an entry, so the name was turned down before the opener was asked.
        EXPECT_TRUE(files.opened.empty());
        EXPECT_TRUE(files.missing.empty());
        EXPECT_EQ(heard.Take(), (Lines{"Pause", "StopMovie", "UnPause", "MovieNowOver"}));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("outside the game's folder"), std::string::npos)
            << lines.back();
        TearDown();
        files.Reset();
        lines.clear();
    }
    // A name below the folder with dots of its own still plays.
    Make(160, 120);
    // Only a whole path part of ".." leads out of a folder; here the dots are part of a longer
    // name.
    files.Add("Movies/..Intro..mkv", ShortMovie());
    Start("Movies/..Intro..mkv");
    EXPECT_TRUE(RunFrame(40));
    EXPECT_EQ(files.opened, (Lines{"Movies/..Intro..mkv"}));
}

TEST_F(MoviePlayerTest, WithoutFrameTexturesOrProgramsTheMovieEndsWithOneLine) {
    amv::gpu::FaultPlan noPlanes;
    // Refusing this one format makes the creation of the plane textures fail while the device
    // otherwise works.
    noPlanes.refusedFormats = {amv::gpu::Format::A8};
    struct Case {
        const char* what;
        amv::gpu::FaultPlan faults;
        bool withDevice;
        const char* logged;
    };
    const Case cases[] = {
        {"plane textures refused", noPlanes, true, "Movies/Short.mkv: no frame textures"},
        {"no device for the programs", {}, false, "Movies/Short.mkv: no pixel programs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(160, 120, c.faults, c.withDevice);
        EXPECT_EQ(player->HasPrograms(), c.withDevice);
        files.Add("Movies/Short.mkv", ShortMovie());
        Start("Movies/Short.mkv");
        // Logged during the start itself, before any tick.
        EXPECT_EQ(lines, (Lines{std::string("movie: ") + c.logged}));
        EXPECT_EQ(player->GetMovie(), nullptr);
        EXPECT_TRUE(player->IsActive()) << "until the stop is out";
        EXPECT_EQ(heard.Take(), (Lines{"Pause"}));
        // The stop is not sent while the start message is still being handled, since so far only
        // "Pause" was heard. It goes out with the first tick.
        player->Tick();
        EXPECT_EQ(heard.Take(), (Lines{"StopMovie", "UnPause", "MovieNowOver"}));
        EXPECT_FALSE(player->IsActive());
        EXPECT_FALSE(player->Render(false));
        TearDown();
        files.Reset();
        lines.clear();
    }
}

TEST_F(MoviePlayerTest, AnAlphaPlaneBlendsThePictureOverWhatIsBehind) {
    Make(96, 64);
    files.Add("Movies/Alpha.mkv", AlphaMovie());
    Start("Movies/Alpha.mkv");
    player->Tick();
    // The last argument clears to opaque red, so the background can be told from the movie's dark
    // picture. RunFrame has no such argument, hence the separate tick.
    ASSERT_TRUE(device->Frame(*player, false, 0xffff0000u));
    const std::vector<uint8_t> picture = device->Picture();
    // The bottom row is the half-covered dark background over red.
    const size_t pixel = (size_t{63} * 96 + 2) * 4;
    // Half of the red behind gives about 128 and the picture itself adds about 8. The background
    // has no green, so only the picture's share is left there. The margin of 6 allows for rounding
    // in the colour conversion.
    EXPECT_NEAR(picture[pixel + 2], 128 + 8, 6); // red
    EXPECT_NEAR(picture[pixel + 1], 8, 6);       // green
    EXPECT_EQ(device->Native()->GetTexture(3), nullptr);
}

TEST(MoviePrograms, BothPlaneProgramsAreRegisteredForThePlayer) {
    const amv::gpu::ShadingProgramRegistry& registry = amv::gpu::ShadingProgramRegistry::Get();
    std::vector<uint8_t> code;
    std::string errors;
    // Each program is compiled by name and then looked up by the bytes that came out, so both ways
    // into the registry must agree.
    for (const char* name : {MoviePlayer::kPlainProgram, MoviePlayer::kAlphaProgram}) {
        EXPECT_TRUE(registry.CompileShader(name, "main", "ps_2_0", code, errors)) << errors;
        EXPECT_NE(registry.FindByCode(code.data(), code.size()), nullptr);
    }
    // An effect asking for the entry "main" does not get a movie program by chance.
    EXPECT_EQ(registry.FindByEntry(amv::gpu::ProgramKind::Pixel, "main"), nullptr);
}

// Read by the stop request, which captures nothing. The test has to set it back to false, or a
// later use would start with a quit pending.
bool g_quitRequested = false;

TEST_F(MoviePlayerTest, ALateMovieCatchesUpWithinABudgetPerFrameAndAQuitStopsTheSkipping) {
    Make(160, 120);
    player->SetStopRequest([] { return g_quitRequested; });
    // 24 s of small frames.
    files.Add("Movies/Long.y4m", made_movies::Y4m(16, 16, 25, 1, 600));
    Start("Movies/Long.y4m");
    ASSERT_NE(player->GetMovie(), nullptr);
    EXPECT_TRUE(RunFrame(0));
    // The game stalled for 20 s: 500 frames are late. Each frame skips only what fits its
    // budget, and the frames after it go on from there.
    tick = 1;
    std::vector<uint32_t> reached;
    for (int frames = 0; frames < 200 && player->GetMovie()->GetCurrentFrame() < 500; ++frames) {
        const uint32_t before = player->GetMovie()->GetCurrentFrame();
        // Only the first pass adds the 20 s stall; 20000 ms at 25 frames a second is 500 frames.
        // Later passes add nothing but the cost of the readings.
        EXPECT_TRUE(RunFrame(frames == 0 ? 20000 : 0));
        const uint32_t advanced = player->GetMovie()->GetCurrentFrame() - before;
        // At 1 ms or more for each skipped frame, no more than the budget's number can be skipped,
        // plus the one that is drawn.
        EXPECT_LE(advanced, MoviePlayer::kSkipBudgetMs + 1);
        reached.push_back(player->GetMovie()->GetCurrentFrame());
    }
    EXPECT_GE(player->GetMovie()->GetCurrentFrame(), 500u);
    EXPECT_GT(reached.size(), 10u) << "the catching up took more than one frame";
    // A quit requested: no skipping at all, the frame on time or not.
    g_quitRequested = true;
    const uint32_t before = player->GetMovie()->GetCurrentFrame();
    // 10 s is worth 250 frames, yet the movie may move by one at most.
    EXPECT_TRUE(RunFrame(10000));
    EXPECT_LE(player->GetMovie()->GetCurrentFrame(), before + 1);
    // The flag and the request are both taken back before the fixture destroys the player.
    g_quitRequested = false;
    player->SetStopRequest(nullptr);
}

TEST_F(MoviePlayerTest, HostileIntrosEndWithOneLineOrPlayBoundedAndTheGameGoesOn) {
    const auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    // Thirty small pictures, a huge one as number 31 and a small one after it make the 32 frames
    // named in the log line.
    std::vector<made_movies::Bytes> resized(30, made_movies::GreyJpeg(64, 64, 40));
    resized.push_back(made_movies::GreyJpeg(8000, 8000, 220));
    resized.push_back(made_movies::GreyJpeg(64, 64, 40));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* logged;
        int frames; // frames drawn
    };
    // A count of 0 goes with movies refused at opening, before anything is drawn. The last two do
    // open: one changes its picture size partway, the other loses just its sound and shows all its
    // ten frames.
    const Case cases[] = {
        {"two frames a million seconds apart", made_movies::Y4m(64, 64, 1, 1000000, 2),
         "cannot be opened (frame rate 1/1000000", 0},
        {"a 4096 x 4096 screen of one-pixel frames", made_movies::GifOfDots(4096, 4096, 40, 2),
         "cannot be opened (picture size 4096x4096 at 50", 0},
        {"a concat list", text("ffconcat version 1.0\nfile Movies/Other.mkv\n"),
         "cannot be opened (not a movie", 0},
        {"a picture of 8000 x 8000 at frame 31", made_movies::Avi(resized, 64, 64, 25),
         "64x64, 32 frames at 25/s", 31},
        {"sound at 1 Hz",
         made_movies::Avi(std::vector<made_movies::Bytes>(10, made_movies::GreyJpeg(64, 64, 90)),
                          64, 64, 25, made_movies::AviSound{1, 1024}),
         "64x64, 10 frames at 25/s, sound not played: sound rate 1 Hz", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(160, 120);
        files.Add(kIntro, c.bytes);
        KRMessage intro(MsgType::StartIntroMovie);
        bus.Send(&intro);
        int frames = 0;
        // The limit is well above the 32 frames of the longest case, so reaching it would mean a
        // movie that does not end.
        while (RunFrame(40) && frames < 60) {
            ++frames;
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(heard.Take(), (Lines{"Pause", "StopMovie", "UnPause", "MovieNowOver"}));
        // Exactly one line per movie, however it ends, so a bad file cannot flood the log.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        TearDown();
        files.Reset();
        lines.clear();
    }
}

} // namespace
