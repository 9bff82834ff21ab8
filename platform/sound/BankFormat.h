#pragma once

// The layout of a sound bank file, shared by the engine's reader and the bank tool's writer.
// Little-endian throughout. A header, a table of sections (kind, record count, offset, size),
// then the sections; every record is a run of 32-bit fields, so that a section's size is its
// count times the record size. Names and Ogg data live in the data section, referred to by
// offset and length.

#include <cstdint>

namespace amv::sound::bank {

constexpr uint32_t kMagic = 0x4B4E4241u; // "ABNK"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMaxSections = 32;

struct Header {
    uint32_t magic;
    uint32_t version;
    uint32_t bankId;
    uint32_t sectionCount;
};

struct SectionEntry {
    uint32_t kind;
    uint32_t count;
    uint32_t offset;
    uint32_t size;
};

enum SectionKind : uint32_t {
    kNames = 1,
    kBuses = 2,
    kMedia = 3,
    kNodes = 4,
    kChildren = 5,
    kEvents = 6,
    kActions = 7,
    kCurves = 8,
    kPoints = 9,
    kStateOffsets = 10,
    kAttenuations = 11,
    kEnvironments = 12,
    kData = 13,
    kSectionKindCount = 14,
};

// A name and the id written beside it (the data section holds the text).
struct NameRecord {
    uint32_t id;
    uint32_t offset;
    uint32_t length;
};

struct BusRecord {
    uint32_t id;
    float volumeDb;
};

// Ogg Vorbis data in the data section.
struct MediaRecord {
    uint32_t id;
    uint32_t offset;
    uint32_t size;
};

enum NodeKind : uint32_t {
    kMemorySound = 1, // source: media id
    kStreamSound = 2, // source: file id, codec: 4
    kPluginSound = 3, // source: plug-in id; frequency and duration
    kRandomContainer = 4,
    kSwitchContainer = 5,
};

enum NodeFlags : uint32_t {
    kLoop = 1,
    kPositioned = 2,
    kKnownNodeFlags = kLoop | kPositioned,
};

struct NodeRecord {
    uint32_t id;
    uint32_t kind;
    uint32_t flags;
    uint32_t busId;
    float volumeDb;
    int32_t priority;
    uint32_t source;
    uint32_t codec;
    float frequency;
    float duration;
    uint32_t attenuation; // index, or kNone
    uint32_t switchGroup;
    uint32_t defaultSwitch;
    uint32_t firstChild;
    uint32_t childCount;
    uint32_t firstCurve;
    uint32_t curveCount;
};

struct ChildRecord {
    uint32_t node; // index
    float weight;
    uint32_t switchState;
};

struct EventRecord {
    uint32_t id;
    uint32_t firstAction;
    uint32_t actionCount;
};

enum ActionKind : uint32_t {
    kPlay = 1,
    kStop = 2,
    kPause = 3,
    kResume = 4,
    kSetSwitch = 5,
    kSetState = 6,
    kSetParameter = 7,
};

struct ActionRecord {
    uint32_t kind;
    uint32_t target; // node index; kNone for stop, pause and resume on every voice
    uint32_t group;  // switch or state group, or parameter id
    uint32_t value;  // switch or state
    float number;    // parameter value
};

enum CurveTarget : uint32_t {
    kCurveVolume = 1,  // dB added
    kCurvePitch = 2,   // cents
    kCurveLowPass = 3, // 0 (open) to 100 (closed)
};

struct CurveRecord {
    uint32_t parameterId;
    uint32_t target;
    uint32_t firstPoint;
    uint32_t pointCount;
};

struct PointRecord {
    float x;
    float y;
};

// A state of a group sets a bus's volume offset; at or below kMuteDb the bus is silent.
struct StateOffsetRecord {
    uint32_t group;
    uint32_t state;
    uint32_t busId;
    float volumeDb;
};

constexpr float kMuteDb = -96.0f;

constexpr uint32_t kVorbisCodecId = 4;

// OpenAL's inverse-distance-clamped model.
struct AttenuationRecord {
    float reference;
    float maximum;
    float rolloff;
};

struct EnvironmentRecord {
    uint32_t id;
    uint32_t preset; // index into the reverb preset table (ReverbPresets.h)
};

static_assert(sizeof(Header) == 16 && sizeof(SectionEntry) == 16);
static_assert(sizeof(NodeRecord) == 68 && sizeof(ActionRecord) == 20);

} // namespace amv::sound::bank
