#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace amv::asset {

// Version 2 added the frames of physics bodies, version 3 the effect a material names (empty
// for the default one), version 4 a physics body's linear and angular damping. A file is written at
// the oldest version that holds what it carries, so that files without the newer fields stay as
// they were.
inline constexpr uint32_t kAssetVersion = 4;

// How one field of an object is stored. Every array and string is a 32-bit count followed by
// its elements; a reference is the 32-bit index of another object of the same file.
enum class FieldType : uint8_t {
    U32,
    I32,
    F32,
    String,
    Bytes,
    U16Array,
    U32Array,
    F32Array,
    Ref,         // kNoRef when the field is optional and empty
    RefArray,    // every entry a valid index
    Records,     // a counted list of records laid out by `fields`
    ParentIndex, // inside records: -1 or the index of an earlier record of the same list
};

inline constexpr uint32_t kNoRef = 0xffffffffu;

struct FieldSpec {
    std::string name;
    FieldType type = FieldType::U32;
    std::string refKind;           // Ref/RefArray: the kind the target must have; empty for any
    bool optional = false;         // Ref: kNoRef allowed
    uint32_t fixedCount = 0;       // arrays: the count must be this when not 0
    uint32_t countMultiple = 1;    // arrays: the count must be a multiple of this
    std::vector<FieldSpec> fields; // Records: the layout of one record
    std::vector<float> defaults;   // F32Array: the value of a new record (else fixedCount zeros)
    // The file version that brought the field: files of older versions do not hold it, and it
    // reads as in a new record.
    uint32_t since = 1;
};

struct KindSpec {
    std::string name;
    std::vector<FieldSpec> fields;
};

// The kinds a file may hold. A kind registered later is read and written under the same checks
// as the standard ones: counts against the bytes left, references against the objects present
// and their kinds, fixed counts, multiples and parent indices.
class KindRegistry {
public:
    // Refuses an empty or taken name, a field list that is malformed (a nameless or repeated
    // field, records without fields, a parent index outside records, a count multiple of 0, a
    // version the files do not have).
    bool Register(KindSpec fieldSpec);
    const KindSpec* Find(std::string_view name) const;
    size_t Count() const { return m_kinds.size(); }

    // A registry holding the standard kinds: scene, mesh, mesh channel, section, material,
    // camera, skeleton, skin, attachment, animation and clip, and the behaviour kinds: project,
    // character data, graph, graph node, ragdoll and mapper; and physics systems and data.
    static KindRegistry WithStandardKinds();
    // The registry the game's loaders read with: the standard kinds, and what start-up
    // registers before the first load.
    static KindRegistry& Shared();

private:
    std::vector<std::unique_ptr<KindSpec>> m_kinds; // stable addresses: objects point at them
};

// The standard kind names.
inline constexpr std::string_view kSceneKind = "scene";
inline constexpr std::string_view kMeshKind = "mesh";
inline constexpr std::string_view kMeshChannelKind = "meshChannel";
inline constexpr std::string_view kSectionKind = "section";
inline constexpr std::string_view kMaterialKind = "material";
inline constexpr std::string_view kCameraKind = "camera";
inline constexpr std::string_view kSkeletonKind = "skeleton";
inline constexpr std::string_view kSkinKind = "skin";
inline constexpr std::string_view kAttachmentKind = "attachment";
inline constexpr std::string_view kAnimationKind = "animation";
inline constexpr std::string_view kClipKind = "clip";
inline constexpr std::string_view kProjectKind = "project";
inline constexpr std::string_view kCharacterDataKind = "characterData";
inline constexpr std::string_view kGraphKind = "graph";
inline constexpr std::string_view kGraphNodeKind = "graphNode";
inline constexpr std::string_view kRagdollKind = "ragdoll";
inline constexpr std::string_view kMapperKind = "mapper";
inline constexpr std::string_view kPhysicsSystemKind = "physicsSystem";
inline constexpr std::string_view kPhysicsDataKind = "physicsData";

} // namespace amv::asset
