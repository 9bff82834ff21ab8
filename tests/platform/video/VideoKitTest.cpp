/*
 * Tests the video kit from opening a movie to showing its frames, with movies held in memory and a
 * clock the test sets by hand. Bytes come from the movie generator or from made_movies, go through
 * MemoryReader into Movie::Open, and the shown frame is then read back from the buffers, by its
 * drawn number or its mean brightness. Playing follows one order: Wait, DecodeFrame, then
 * NextFrame, with further decodes while ShouldSkip reports the movie late. The sound engine, the
 * allocation pair and the stop request are set for the kit as a whole, so the tests that set them
 * also take them back.
 */
#include "ProgramFolder.h"

#include "platform/sound/Engine.h"
#include "platform/video/Movie.h"
#include "tests/platform/video/MadeMovies.h"
#include "tools/moviegen/MovieGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace video = amv::video;
namespace snd = amv::sound;

// Bytes in memory; reads fail once `failAt` bytes have been handed out.
class MemoryReader final : public video::IReader {
public:
    // The bytes are taken by value, so each reader owns its data. The default failAt lies beyond
    // any real position, which turns the failure off.
    explicit MemoryReader(std::vector<uint8_t> bytes, size_t failAt = SIZE_MAX)
        : m_bytes(std::move(bytes)), m_failAt(failAt) {}
    // The limit is a position and not a running total, so seeking back below it makes reads work
    // again. A read that crosses it is cut short first: with failAt 100, position 90 and size 32
    // it returns 10, and the next read returns -1. At the plain end of the data the result is 0,
    // which keeps the end apart from an error.
    int64_t Read(void* buffer, uint32_t size) override {
        if (m_position >= m_failAt) {
            return -1;
        }
        const size_t end = std::min({m_bytes.size(), m_position + size, m_failAt});
        const size_t count = end > m_position ? end - m_position : 0;
        if (count > 0) {
            std::memcpy(buffer, m_bytes.data() + m_position, count);
        }
        m_position += count;
        return static_cast<int64_t>(count);
    }
    // Seeking exactly to the end is allowed, and a refused seek leaves the position as it was.
    // failAt plays no part here; it shows at the next read.
    bool Seek(uint64_t position) override {
        if (position > m_bytes.size()) {
            return false;
        }
        m_position = static_cast<size_t>(position);
        return true;
    }
    // Gives the full length even with a failAt inside it, so the reader looks complete until the
    // failure comes.
    int64_t Size() override { return static_cast<int64_t>(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_failAt;
    size_t m_position = 0;
};

// Movies made once per run by the movie generator, kept in memory by name.
const std::vector<uint8_t>& MovieBytes(const std::string& name, const moviegen::MovieSpec& recipe) {
    // The name alone is the key: a second call with the same name returns the first movie whatever
    // its recipe says, so each recipe needs its own name.
    static std::map<std::string, std::vector<uint8_t>> made;
    auto found = made.find(name);
    if (found != made.end()) {
        return found->second;
    }
    const std::string path = ProgramFolderPath(name.c_str());
    std::string error;
    EXPECT_TRUE(moviegen::WriteMovie(path, recipe, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // Later insertions do not move a map's elements, so the returned reference stays good for the
    // rest of the run.
    return made.emplace(name, std::move(bytes)).first->second;
}

// The sample movie as the build makes it.
const std::vector<uint8_t>& SampleMovie() {
    return MovieBytes("sample.mkv", {});
}

// FFV1 is lossless, which lets the alpha test compare exact values such as 128 and 255. The small
// size also gives the allocation test a movie with four planes per set.
const std::vector<uint8_t>& AlphaMovie() {
    moviegen::MovieSpec recipe;
    recipe.width = 96;
    recipe.height = 64;
    recipe.frames = 4;
    recipe.alpha = true;
    recipe.codec = "ffv1";
    recipe.sound = false;
    return MovieBytes("alpha.mkv", recipe);
}

// The time lives behind a shared pointer, so a movie opened earlier sees each later Set, and the
// value outlives the SteppedClock if the movie does. Copies of a clock share one time.
struct SteppedClock {
    std::shared_ptr<uint64_t> now = std::make_shared<uint64_t>(0);
    video::ClockFunction Function() const {
        auto shared = now;
        return [shared] { return *shared; };
    }
    void Set(uint64_t ms) { *now = ms; }
};

// The reader gets its own copy of the bytes, so a cached movie can be opened again and again and a
// temporary may be passed. On failure the result is null and the reason is in error, when one was
// given.
std::unique_ptr<video::Movie> OpenBytes(const std::vector<uint8_t>& bytes,
                                        const SteppedClock& clock, std::string* error = nullptr,
                                        uint32_t flags = 0, size_t failAt = SIZE_MAX) {
    return video::Movie::Open(std::make_unique<MemoryReader>(bytes, failAt), flags,
                              clock.Function(), error);
}

// Reads the number drawn into the picture itself, which proves what is on show independently of
// the movie's own frame counter. It needs buffers with data, so it does not suit a movie opened
// with kOpenCallerFrameBuffers.
uint32_t ShownNumber(const video::Movie& movie) {
    const video::FrameBufferInfo* buffers = movie.GetFrameBuffers();
    const video::Plane& luma = buffers->sets[buffers->shownSet].planes[video::kLuma];
    return moviegen::ReadFrameNumber(luma.data, luma.pitch, luma.width, luma.height);
}

// Shows the frame due at `ms` as a player does: decode, skip while late.
uint32_t ShowAt(video::Movie& movie, SteppedClock& clock, uint64_t ms) {
    clock.Set(ms);
    // Wait returns true while the frame is not yet due. The 0 cannot be taken for a frame, since
    // the numbers start at 1.
    if (movie.Wait()) {
        return 0;
    }
    movie.DecodeFrame();
    // Each late frame is stepped over and the next one decoded, until the decoded frame is the one
    // due now.
    while (movie.ShouldSkip()) {
        EXPECT_TRUE(movie.NextFrame());
        movie.DecodeFrame();
    }
    const uint32_t shown = ShownNumber(movie);
    // Steps on after reading the number, so afterwards GetCurrentFrame is one past the frame
    // returned: 27 after showing 26. The last frame is not stepped past.
    if (!movie.IsLastFrame()) {
        EXPECT_TRUE(movie.NextFrame());
    }
    return shown;
}

TEST(VideoKit, TheSampleMovieDescribesItselfAndItsPlanes) {
    SteppedClock clock;
    std::string error;
    auto movie = OpenBytes(SampleMovie(), clock, &error, video::kOpenCallerFrameBuffers);
    ASSERT_NE(movie, nullptr) << error;
    const video::MovieInfo& info = movie->GetInfo();
    EXPECT_EQ(info.width, 640u);
    EXPECT_EQ(info.height, 480u);
    EXPECT_EQ(info.frameCount, 75u);
    // Whole-number division, so an unreduced rate such as 25000/1000 passes as well as 25/1.
    EXPECT_EQ(info.frameRateNumerator / info.frameRateDenominator, 25u);
    EXPECT_FALSE(info.hasAlpha);
    EXPECT_EQ(info.soundTracks, 1u);
    video::FrameBufferInfo buffers;
    movie->GetFrameBufferInfo(buffers);
    ASSERT_EQ(buffers.setCount, 2u);
    for (const video::FrameBufferSet& set : buffers.sets) {
        EXPECT_EQ(set.planes[video::kLuma].width, 640u);
        EXPECT_EQ(set.planes[video::kLuma].height, 480u);
        // The chroma planes have half the luma size in both directions: 320 x 240 for 640 x 480.
        for (uint32_t p : {video::kChromaRed, video::kChromaBlue}) {
            EXPECT_TRUE(set.planes[p].present);
            EXPECT_EQ(set.planes[p].width, 320u);
            EXPECT_EQ(set.planes[p].height, 240u);
        }
        EXPECT_FALSE(set.planes[video::kAlpha].present);
        // The caller's buffers: the kit allocated none.
        EXPECT_EQ(set.planes[video::kLuma].data, nullptr);
    }
    // Without registered buffers a decode only moves the numbers.
    EXPECT_FALSE(movie->Wait());
    movie->DecodeFrame();
    EXPECT_TRUE(movie->NextFrame());
    EXPECT_EQ(movie->GetCurrentFrame(), 2u);
}

TEST(VideoKit, FramesComeOnTheClockAndLateOnesAreSkipped) {
    SteppedClock clock;
    clock.Set(5000); // the movie's clock starts at the first wait, not at zero
    auto movie = OpenBytes(SampleMovie(), clock);
    ASSERT_NE(movie, nullptr);
    // This first wait sets the start at 5000. At 25 frames a second frame n is due (n - 1) * 40 ms
    // later, so frame 2 comes at 5040 and not at 5039.
    EXPECT_EQ(ShowAt(*movie, clock, 5000), 1u);
    EXPECT_TRUE(movie->Wait()) << "frame 2 is due 40 ms in";
    EXPECT_EQ(ShowAt(*movie, clock, 5039), 0u);
    EXPECT_EQ(ShowAt(*movie, clock, 5040), 2u);
    // A second late: the frames in between are decoded past, not shown one by one.
    EXPECT_EQ(ShowAt(*movie, clock, 6000), 26u);
    EXPECT_EQ(movie->GetCurrentFrame(), 27u);
    EXPECT_EQ(ShowAt(*movie, clock, 6040), 27u);
    // Far past the end: the last frame, and no further.
    EXPECT_EQ(ShowAt(*movie, clock, 60000), 75u);
    EXPECT_TRUE(movie->IsLastFrame());
    EXPECT_FALSE(movie->ShouldSkip());
    // At the last frame NextFrame still returns true and stays where it is; false is kept for a
    // read error, as the damaged movie test shows.
    EXPECT_TRUE(movie->NextFrame());
    EXPECT_EQ(movie->GetCurrentFrame(), 75u);
}

TEST(VideoKit, TheSoundTrackPlaysOnTheSoundKitAtTheMoviesVolume) {
    snd::Engine engine;
    snd::PlatformSettings platform;
    // With loopback the engine hands its mix to RenderSamples, so the test can measure the sound
    // itself.
    platform.loopback = true;
    ASSERT_EQ(engine.Init(snd::Settings{}, platform), snd::Result::Success);
    ASSERT_EQ(engine.Output(), snd::OutputKind::Loopback);
    const uint32_t rate = engine.SampleRate();
    // The engine is set just for the Open and taken away again. The movie must have picked it up
    // there, because its sound is expected afterwards.
    video::SetSoundEngine(&engine);
    SteppedClock clock;
    auto movie = OpenBytes(SampleMovie(), clock);
    video::SetSoundEngine(nullptr);
    ASSERT_NE(movie, nullptr);
    for (uint64_t ms = 0; ms <= 1000; ms += 40) {
        ShowAt(*movie, clock, ms);
    }
    engine.RenderAudio();
    // A quarter of a second of interleaved stereo: at 48000 Hz that is 12000 sample pairs, or
    // 24000 floats. The loops that step by two read the left channel.
    std::vector<float> out(size_t{rate} / 4 * 2);
    ASSERT_EQ(engine.RenderSamples(out.data(), rate / 4), rate / 4);
    // Goertzel power of the left channel at a frequency.
    auto power = [&](double hz) {
        const double k = 2.0 * std::cos(2.0 * M_PI * hz / rate);
        double a = 0.0;
        double b = 0.0;
        for (size_t i = 0; i < out.size(); i += 2) {
            // One Goertzel step: a holds the newest state and b the one before, so the order of
            // the two assignments matters.
            const double c = out[i] + k * a - b;
            b = a;
            a = c;
        }
        // The squared magnitude, not scaled by the length, so the results are good for comparing
        // frequencies over the same samples and not as levels.
        return a * a + b * b - k * a * b;
    };
    double level = 0.0;
    for (size_t i = 0; i < out.size(); i += 2) {
        level += out[i] * out[i];
    }
    // The root mean square of the left channel. It guards the ratios below, which would mean
    // little on near silence.
    level = std::sqrt(level / (out.size() / 2.0));
    EXPECT_GT(level, 0.05);
    // A hundredfold power ratio is 20 dB, against the octave above and, in the next check, a lower
    // tone.
    EXPECT_GT(power(440.0), 100.0 * power(880.0)) << "the movie's tone is 440 Hz";
    EXPECT_GT(power(440.0), 100.0 * power(330.0));

    movie->SetVolume(0, 0);
    EXPECT_EQ(movie->GetVolume(0), 0);
    engine.RenderAudio();
    std::vector<float> silent(4096 * 2);
    engine.RenderSamples(silent.data(), 4096);
    double quiet = 0.0;
    // The first 2048 sample pairs are passed over to give the volume change time to take effect.
    // From there both channels count towards the peak.
    for (size_t i = 2048 * 2; i < silent.size(); ++i) {
        quiet = std::max(quiet, static_cast<double>(std::fabs(silent[i])));
    }
    EXPECT_LT(quiet, 1e-3);
    // The movie goes before the engine is shut down, since its sound track plays on that engine.
    movie.reset();
    engine.Term();
}

TEST(VideoKit, AnAlphaPlaneComesThroughWhereTheMovieHasOne) {
    SteppedClock clock;
    auto movie = OpenBytes(AlphaMovie(), clock);
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->GetInfo().hasAlpha);
    EXPECT_EQ(movie->GetInfo().frameCount, 4u);
    ShowAt(*movie, clock, 0);
    const video::FrameBufferInfo* buffers = movie->GetFrameBuffers();
    const video::Plane& alpha = buffers->sets[buffers->shownSet].planes[video::kAlpha];
    ASSERT_TRUE(alpha.present);
    ASSERT_NE(alpha.data, nullptr);
    EXPECT_EQ(alpha.width, 96u);
    // The background is half covered, the number blocks whole.
    EXPECT_EQ(alpha.data[alpha.pitch * (alpha.height - 1) + 1], 128);
    uint32_t bx = 0;
    uint32_t by = 0;
    moviegen::NumberBlockOrigin(96, 0, bx, by);
    // One pixel in and one down from the first number block's corner, so the sample lies inside
    // the block and not on its edge.
    EXPECT_EQ(alpha.data[alpha.pitch * (by + 1) + bx + 1], 255);
    EXPECT_EQ(ShownNumber(*movie), 1u);
}

TEST(VideoKit, BytesThatAreNoPlayableMovieAreRefusedWithAReason) {
    // The height is kept at 16 so that the width is the one thing out of bounds.
    moviegen::MovieSpec wide;
    wide.width = 4200;
    wide.height = 16;
    wide.frames = 1;
    wide.sound = false;
    wide.codec = "ffv1";
    const std::string text = "<Config>this is no movie</Config>\n";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"a text file", std::vector<uint8_t>(text.begin(), text.end()), "not a movie"},
        {"an empty file", {}, "not a movie"},
        {"only the first bytes",
         std::vector<uint8_t>(SampleMovie().begin(), SampleMovie().begin() + 64), ""},
        {"a picture wider than the kit takes", MovieBytes("wide.mkv", wide), "picture size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SteppedClock clock;
        std::string error;
        EXPECT_EQ(OpenBytes(c.bytes, clock, &error), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // An empty expected reason would be found in any message, so this check makes sure that
        // such a case still explains itself.
        EXPECT_FALSE(error.empty());
    }
}

TEST(VideoKit, DamagedOrShortMoviesEndEarlyAndReadErrorsAreReported) {
    const std::vector<uint8_t>& whole = SampleMovie();
    // Cut in half: it plays what it has and ends, without a read error.
    std::vector<uint8_t> half(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    // Scrambled in the middle: the damaged packets are dropped, the movie goes on.
    std::vector<uint8_t> scrambled = whole;
    // Flips bits in every seventh byte over 4000 bytes, 572 in total. Xor with a nonzero value is
    // sure to change the byte it touches.
    for (size_t i = whole.size() / 2; i < whole.size() / 2 + 4000; i += 7) {
        scrambled[i] ^= 0x5a;
    }
    for (const auto* bytes : {&half, &scrambled}) {
        SteppedClock clock;
        auto movie = OpenBytes(*bytes, clock);
        ASSERT_NE(movie, nullptr);
        uint32_t steps = 0;
        clock.Set(0);
        // The cap of 200 is well above the 75 frames, so a movie that fails to report its end
        // leaves the loop and fails the check below. The clock stands still and Wait's answer is
        // ignored, so the frames are taken one by one with no skipping.
        while (!movie->IsLastFrame() && steps < 200) {
            movie->Wait();
            movie->DecodeFrame();
            EXPECT_TRUE(movie->NextFrame());
            ++steps;
        }
        EXPECT_TRUE(movie->IsLastFrame());
        // Half the file should hold somewhere near half of the 75 frames; 10 and 60 leave wide
        // room, because bytes and frames do not divide evenly.
        EXPECT_GT(movie->GetCurrentFrame(), 10u);
        if (bytes == &half) {
            EXPECT_LT(movie->GetCurrentFrame(), 60u);
        }
    }
    // A reader that fails part way: the kit says so instead of ending quietly.
    SteppedClock clock;
    // Stops at the same byte as the half movie, but here Size still gives the full length and the
    // read returns -1 instead of 0.
    auto movie = OpenBytes(whole, clock, nullptr, 0, whole.size() / 2);
    ASSERT_NE(movie, nullptr);
    bool failed = false;
    // Reaching the last frame also ends the loop, with failed still false, so a quiet end is
    // caught by the check after it.
    for (int i = 0; i < 200 && !failed && !movie->IsLastFrame(); ++i) {
        failed = !movie->NextFrame();
    }
    EXPECT_TRUE(failed);
}

// Counted outside the test because the kit is given plain functions. The counts are not reset, so
// the exact 8 below relies on this test alone installing the pair.
std::atomic<int> g_allocations{0};
std::atomic<int> g_frees{0};
void* CountedAllocate(uint32_t size) {
    ++g_allocations;
    return std::malloc(size);
}
void CountedFree(void* block) {
    ++g_frees;
    std::free(block);
}

TEST(VideoKit, TheKitsOwnBuffersComeFromTheAllocationPair) {
    // Set before the Open, because the movie's planes are allocated there.
    video::Init(&CountedAllocate, &CountedFree);
    {
        SteppedClock clock;
        auto movie = OpenBytes(AlphaMovie(), clock);
        ASSERT_NE(movie, nullptr);
        // Two sets of four planes.
        EXPECT_EQ(g_allocations.load(), 8);
    }
    // Counted after the inner block has destroyed the movie, which must give back each of its
    // planes.
    EXPECT_EQ(g_frees.load(), 8);
    video::Init(nullptr, nullptr);
}

// The mean of the shown set's luma plane.
uint32_t ShownLuma(const video::Movie& movie) {
    const video::FrameBufferInfo* buffers = movie.GetFrameBuffers();
    const video::Plane& luma = buffers->sets[buffers->shownSet].planes[video::kLuma];
    uint64_t sum = 0;
    for (uint32_t y = 0; y < luma.height; ++y) {
        for (uint32_t x = 0; x < luma.width; ++x) {
            sum += luma.data[size_t{y} * luma.pitch + x];
        }
    }
    return static_cast<uint32_t>(sum / (size_t{luma.width} * luma.height));
}

TEST(VideoKit, FrameRatesAndPixelRatesOutOfBoundsAreRefused) {
    struct Case {
        const char* what;
        made_movies::Bytes bytes;
        const char* reason; // empty: plays
    };
    // A delay of 2 hundredths gives 50 frames a second. At 4096 x 4096 that is about 839 million
    // pixels a second from a tiny file and is refused; the same rate at 64 x 48 plays, so it is
    // the pixel rate that decides. The rates of 1 and 240 show that both bounds are inclusive.
    const Case cases[] = {
        {"a frame a million seconds", made_movies::Y4m(64, 64, 1, 1000000, 2),
         "frame rate 1/1000000 outside 1 to 240"},
        {"half a frame a second", made_movies::Y4m(64, 64, 1, 2, 2), "frame rate 1/2"},
        {"a thousand frames a second", made_movies::Y4m(64, 64, 1000, 1, 2), "frame rate 1000/1"},
        {"a 4096 x 4096 screen of one-pixel frames at 50 a second",
         made_movies::GifOfDots(4096, 4096, 40, 2), "picture size 4096x4096 at 50 frames a second"},
        {"one frame a second", made_movies::Y4m(64, 64, 1, 1, 2), ""},
        {"240 frames a second", made_movies::Y4m(64, 64, 240, 1, 2), ""},
        {"a small screen of dots at 50 a second", made_movies::GifOfDots(64, 48, 40, 2), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SteppedClock clock;
        std::string error;
        auto movie = OpenBytes(c.bytes, clock, &error);
        if (c.reason[0] == 0) {
            ASSERT_NE(movie, nullptr) << error;
            const video::MovieInfo& info = movie->GetInfo();
            // Divided as doubles, since whole-number division would drop a fraction before the
            // bounds are checked.
            const double rate = double(info.frameRateNumerator) / info.frameRateDenominator;
            EXPECT_GE(rate, video::kMinFrameRate);
            EXPECT_LE(rate, video::kMaxFrameRate);
        } else {
            EXPECT_EQ(movie, nullptr);
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
}

TEST(VideoKit, APictureAboveTheEdgeMidStreamIsDroppedAsDamaged) {
    // Thirty small dark frames, a bright one too wide (or too large) for the kit, then small dark
    // ones again.
    struct Case {
        const char* what;
        uint32_t width;
        uint32_t height;
    };
    // The first case exceeds the edge in width alone, while the second has 17.64 million pixels in
    // one picture.
    const Case cases[] = {{"wider than the kit takes", video::kMaxPictureEdge + 104, 64},
                          {"more pixels than the decoder may take", 4200, 4200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<made_movies::Bytes> frames(30, made_movies::GreyJpeg(64, 64, 40));
        frames.push_back(made_movies::GreyJpeg(c.width, c.height, 220));
        frames.insert(frames.end(), 5, made_movies::GreyJpeg(64, 64, 40));
        // The headers say 64 x 64, so the open succeeds and the large picture is met during
        // playing.
        const made_movies::Bytes avi = made_movies::Avi(frames, 64, 64, 25);
        SteppedClock clock;
        std::string error;
        auto movie = OpenBytes(avi, clock, &error);
        ASSERT_NE(movie, nullptr) << error;
        uint32_t shown = 0;
        for (int step = 0; step < 60; ++step) {
            movie->Wait();
            movie->DecodeFrame();
            ++shown;
            // The small frames have level 40 and the large one 220, so 100 tells them apart with
            // room for rounding in the decoder.
            EXPECT_LT(ShownLuma(*movie), 100u) << "frame " << shown << " is the bright one";
            if (movie->IsLastFrame()) {
                break;
            }
            ASSERT_TRUE(movie->NextFrame());
        }
        // 30 frames before and 5 after: the large picture is left out of the count and does not
        // end the movie.
        EXPECT_EQ(shown, 35u);
    }
}

TEST(VideoKit, ASoundTrackAtARateOutOfBoundsIsLeftSilentAndThePicturePlays) {
    snd::Engine engine;
    snd::PlatformSettings platform;
    platform.loopback = true;
    ASSERT_EQ(engine.Init(snd::Settings{}, platform), snd::Result::Success);
    std::vector<made_movies::Bytes> frames(10, made_movies::GreyJpeg(64, 64, 100));
    struct Case {
        uint32_t rate;
        const char* refused;
    };
    for (const Case& c :
         {Case{1, "sound rate 1 Hz"}, Case{400000, "sound rate 400000 Hz"}, Case{8000, ""}}) {
        SCOPED_TRACE(c.rate);
        video::SetSoundEngine(&engine);
        SteppedClock clock;
        std::string error;
        auto movie =
            OpenBytes(made_movies::Avi(frames, 64, 64, 25, made_movies::AviSound{c.rate, 1024}),
                      clock, &error);
        video::SetSoundEngine(nullptr);
        ASSERT_NE(movie, nullptr) << error;
        // The track is still counted when its rate is refused; soundRefused carries the reason,
        // and for the 8000 Hz case it must be blank.
        EXPECT_EQ(movie->GetInfo().soundTracks, 1u);
        EXPECT_EQ(movie->GetInfo().soundRefused, c.refused);
        uint32_t shown = 0;
        for (uint64_t ms = 0; ms < 1000 && !movie->IsLastFrame(); ms += 40) {
            // Taken before ShowAt, which moves on to the next frame. At 320 ms it is 9, ShowAt
            // then steps to frame 10, the last, and the loop ends, hence the bound of 9 below.
            shown = movie->GetCurrentFrame();
            ShowAt(*movie, clock, ms);
        }
        EXPECT_EQ(movie->GetCurrentFrame(), 10u);
        EXPECT_GE(shown, 9u);
    }
    // By now the movies, which live inside the loop, are gone, so none is left using the engine.
    engine.Term();
}

TEST(VideoKit, OnlyTheReadersBytesAreReadNeverAFileTheyName) {
    // A movie beside the program's working folder, under a name a list may give.
    const std::string target = "named-by-a-list.mkv";
    {
        // The file is a real movie, so a kit that followed the list would open it and fail the
        // test. The inner block closes the stream, which puts the bytes on disk before the lists
        // are tried.
        std::ofstream out(target, std::ios::binary);
        out.write(reinterpret_cast<const char*>(AlphaMovie().data()),
                  static_cast<std::streamsize>(AlphaMovie().size()));
    }
    const auto text = [](const std::string& t) { return made_movies::Bytes(t.begin(), t.end()); };
    struct Case {
        const char* what;
        made_movies::Bytes bytes;
    };
    const Case cases[] = {
        {"a concat list", text("ffconcat version 1.0\nfile " + target + "\n")},
        {"a playlist",
         text("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + target + "\n#EXT-X-ENDLIST\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SteppedClock clock;
        std::string error;
        EXPECT_EQ(OpenBytes(c.bytes, clock, &error), nullptr);
        EXPECT_NE(error.find("not a movie"), std::string::npos) << error;
    }
    std::filesystem::remove(target);
}

// A global, so that the stop request can be a lambda without captures and the test can change the
// answer while a movie is open.
bool g_stop = false;

TEST(VideoKit, AStopRequestCutsTheOpenAndTheReadingShort) {
    video::SetStopRequest([] { return g_stop; });
    SteppedClock clock;
    g_stop = true;
    std::string error;
    EXPECT_EQ(OpenBytes(SampleMovie(), clock, &error), nullptr);
    EXPECT_EQ(error, "stopped");
    g_stop = false;
    auto movie = OpenBytes(SampleMovie(), clock, &error);
    ASSERT_NE(movie, nullptr) << error;
    // Moves to frame 2 with the stop still off, so reading has begun before it is requested.
    EXPECT_TRUE(movie->NextFrame());
    g_stop = true;
    // What the decoder already holds may still come; nothing more is read.
    for (int i = 0; i < 4 && !movie->IsLastFrame(); ++i) {
        // A stop counts as the end of the movie and not as a read error, so NextFrame keeps
        // returning true.
        EXPECT_TRUE(movie->NextFrame());
    }
    EXPECT_TRUE(movie->IsLastFrame());
    // Four full steps from frame 2 would reach 6, so staying below it shows that the end came
    // sooner.
    EXPECT_LT(movie->GetCurrentFrame(), 6u);
    g_stop = false;
    // Taken away again so that later movies are not asked to stop.
    video::SetStopRequest(nullptr);
}

} // namespace
