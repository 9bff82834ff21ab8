#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace amv::sound {
class Engine;
}

// The video kit: a movie file read through the caller's reader, decoded frame by frame into
// 8-bit planes (luma, two chroma planes at half size, an optional alpha plane) on a clock the
// caller gives, its first sound track played as a stream voice of the sound kit. Main thread
// only; one movie at a time is what the game needs, though nothing here forbids more.
namespace amv::video {

// The caller's frame buffers: without it the kit allocates its own (through the allocation
// pair) and GetFrameBufferInfo hands them out filled in.
inline constexpr uint32_t kOpenCallerFrameBuffers = 0x400;
inline constexpr uint32_t kFrameBufferSets = 2;
// Larger pictures are refused, at open and in every decoded frame.
inline constexpr uint32_t kMaxPictureEdge = 4096;
// Frame rates outside these are refused, as are pictures that would need more than
// kMaxPixelRate pixels a second converted (a 4096 x 2160 picture at 30 frames a second).
inline constexpr uint32_t kMinFrameRate = 1;
inline constexpr uint32_t kMaxFrameRate = 240;
inline constexpr uint64_t kMaxPixelRate = uint64_t{4096} * 2160 * 30;
// A sound track at a sample rate outside these is not played (the picture still is).
inline constexpr uint32_t kMinSoundRate = 8000;
inline constexpr uint32_t kMaxSoundRate = 192000;
inline constexpr int32_t kMaxVolume = 32768;

// Sizes of at least this are refused by the allocation pair.
inline constexpr uint32_t kAllocationLimit = 0xFFFFFFDFu;
using AllocateFunction = void* (*)(uint32_t size);
using FreeFunction = void (*)(void* block);
// The pair the kit takes its own buffers from; null for either restores the C heap. The
// decoder's internal buffers stay its own.
void Init(AllocateFunction allocate, FreeFunction release);
void* Allocate(uint32_t size);
void Free(void* block);

// Movies opened afterwards play their sound on this engine (null: silent movies).
void SetSoundEngine(amv::sound::Engine* engine);

// Asked while a movie is opened and while frames are read: true (a quit requested) cuts the
// work short, the open failing and the movie ending. Null: never.
using StopRequestFunction = bool (*)();
void SetStopRequest(StopRequestFunction stop);

// Where a movie's bytes come from.
class IReader {
public:
    virtual ~IReader() = default;
    // Bytes read, 0 at the end, negative on a read error.
    virtual int64_t Read(void* buffer, uint32_t size) = 0;
    // Absolute position; false when the reader cannot go there.
    virtual bool Seek(uint64_t position) = 0;
    // Negative when unknown.
    virtual int64_t Size() = 0;
};

// Milliseconds of the caller's clock; the movie plays on its differences.
using ClockFunction = std::function<uint64_t()>;

struct MovieInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    // 0 when the container does not say.
    uint32_t frameCount = 0;
    uint32_t frameRateNumerator = 0;
    uint32_t frameRateDenominator = 1;
    bool hasAlpha = false;
    uint32_t soundTracks = 0;
    // Why the sound track is not played when the kit refused it (empty otherwise).
    std::string soundRefused;
};

struct Plane {
    bool present = false;
    uint32_t width = 0;
    uint32_t height = 0;
    // Filled by the caller (or by the kit for its own buffers) before each decode.
    uint8_t* data = nullptr;
    uint32_t pitch = 0;
};

enum PlaneIndex : uint32_t { kLuma = 0, kChromaRed = 1, kChromaBlue = 2, kAlpha = 3, kPlanes = 4 };

struct FrameBufferSet {
    Plane planes[kPlanes];
};

struct FrameBufferInfo {
    uint32_t setCount = kFrameBufferSets;
    FrameBufferSet sets[kFrameBufferSets];
    // The set the next decode writes into, and the set holding the last decoded picture.
    uint32_t decodeSet = 0;
    uint32_t shownSet = 0;
};

class Movie {
public:
    // Null with a one-line reason when the bytes are no movie the kit can play: a container
    // the kit does not read (only single-file movie containers: nothing that names other files
    // or addresses), no video stream, a picture of 0 or above kMaxPictureEdge on a side, a
    // frame rate or pixel rate out of bounds, a codec the decoder lacks. Only the reader's
    // bytes are ever read.
    static std::unique_ptr<Movie> Open(std::unique_ptr<IReader> reader, uint32_t flags,
                                       ClockFunction clock, std::string* error);
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    const MovieInfo& GetInfo() const;
    // Plane sizes and presence of both sets; with the kit's own buffers, their data too.
    void GetFrameBufferInfo(FrameBufferInfo& info) const;
    // The description the caller keeps filling with plane data; it must outlive the movie's
    // decodes. Ignored for a movie with buffers of its own.
    void RegisterFrameBuffers(FrameBufferInfo* info);
    FrameBufferInfo* GetFrameBuffers() const;

    // 1-based number of the frame the next decode writes.
    uint32_t GetCurrentFrame() const;
    // True while the current frame is not yet due. The first call starts the movie's clock.
    bool Wait();
    // Converts the current frame into the decode set's planes, which become the shown set.
    // Without registered buffers (or without data in them) only the numbers move.
    void DecodeFrame();
    // True when the frame after the current one is already due: the current one is late.
    bool ShouldSkip();
    // Moves to the next frame, reading and decoding it. False on a read error (the bytes
    // ended early are no error: the movie then ends at the last frame it has). A decoded
    // picture of 0 or above kMaxPictureEdge on a side is dropped as a damaged one is; one of
    // another size within that is scaled to the movie's.
    bool NextFrame();
    // True once the current frame is the last one: the frame count is reached, or the stream
    // has nothing after it.
    bool IsLastFrame() const;
    // Track 0 is the movie's sound; 0 to kMaxVolume.
    void SetVolume(uint32_t track, int32_t volume);
    int32_t GetVolume(uint32_t track) const;

    struct State;

private:
    explicit Movie(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace amv::video
