/*
 * Describes the object layouts an asset file may hold and keeps them in a registry searched by
 * name. Small builder functions turn short calls into FieldSpec values, StandardKinds assembles
 * these into a table, and Register puts an entry through FieldsWellFormed before the registry
 * takes ownership of it. The shared registry is one object that callers may extend, and nothing
 * here locks it, so kinds have to be registered before other threads start looking them up.
 */
#include "platform/asset/AssetKinds.h"

#include <set>
#include <utility>

namespace amv::asset {

namespace {

// Checks one level of a layout and calls itself for the level inside a Records field. Names need
// to be unique only within their own level, which is why a scene, its nodes and their attribute
// values can each have a "name". The set holds views into `fields`, which outlives it.
bool FieldsWellFormed(const std::vector<FieldSpec>& fields, bool inRecords) {
    std::set<std::string_view> names;
    for (const FieldSpec& field : fields) {
        // The insert reports a repeated name through `second`. A countMultiple of 0 has to be
        // refused here because the checks below divide by it.
        if (field.name.empty() || !names.insert(field.name).second || field.countMultiple == 0 ||
            field.since == 0 || field.since > kAssetVersion) {
            return false;
        }
        // A parent index counts records of the list it sits in, so it has no meaning at the top
        // level of an object.
        if (field.type == FieldType::ParentIndex && !inRecords) {
            return false;
        }
        // An empty record layout is refused, and so is a nested layout on any other type, where it
        // would have no use.
        if (field.type == FieldType::Records) {
            if (field.fields.empty() || !FieldsWellFormed(field.fields, true)) {
                return false;
            }
        } else if (!field.fields.empty()) {
            return false;
        }
        // A fixed count that breaks its own multiple could not be met by any array: fixedCount 4
        // with countMultiple 3 leaves 1 over and is refused.
        if (field.fixedCount != 0 && field.fixedCount % field.countMultiple != 0) {
            return false;
        }
        // Defaults must themselves pass the count rules of the field, or a new record would start
        // out with an array of a forbidden length. With fixedCount 3, four defaults are refused;
        // with fixedCount 0 any length the multiple divides will do.
        if (!field.defaults.empty() &&
            (field.type != FieldType::F32Array ||
             (field.fixedCount != 0 && field.defaults.size() != field.fixedCount) ||
             field.defaults.size() % field.countMultiple != 0)) {
            return false;
        }
    }
    return true;
}

FieldSpec Plain(std::string name, FieldType type) {
    FieldSpec fieldSpec;
    fieldSpec.name = std::move(name);
    fieldSpec.type = type;
    return fieldSpec;
}

// A fixedCount of 0 leaves the length free apart from the multiple: Floats("inverseBinds", 0, 16)
// admits 0, 16 or 32 floats, but not 40.
FieldSpec Floats(std::string name, uint32_t fixedCount, uint32_t multiple = 1) {
    FieldSpec fieldSpec = Plain(std::move(name), FieldType::F32Array);
    fieldSpec.fixedCount = fixedCount;
    fieldSpec.countMultiple = multiple;
    return fieldSpec;
}

// The number of defaults becomes the fixed count, so four defaults make a field of exactly four
// floats. The size is taken before the vector is moved from; after the move it could no longer be
// relied on.
FieldSpec FloatsOr(std::string name, std::vector<float> defaults) {
    FieldSpec fieldSpec = Floats(std::move(name), static_cast<uint32_t>(defaults.size()));
    fieldSpec.defaults = std::move(defaults);
    return fieldSpec;
}

// Ones at positions 0, 5, 10 and 15, so it reads the same by rows or by columns. It is a global
// built at start-up, and StandardKinds copies it, so no registry may be built from the initialiser
// of a global in another source file.
const std::vector<float> kIdentityMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// An empty `kind` lets the reference point at an object of any kind. The name is not looked up
// while layouts are checked, so a kind may refer to one registered after it, as mesh does with
// section.
FieldSpec Reference(std::string name, std::string_view kind, bool optional) {
    FieldSpec fieldSpec = Plain(std::move(name), FieldType::Ref);
    fieldSpec.refKind = std::string(kind);
    fieldSpec.optional = optional;
    return fieldSpec;
}

// There is no optional flag here: having no target is expressed by an empty list, not by a kNoRef
// entry.
FieldSpec References(std::string name, std::string_view kind) {
    FieldSpec fieldSpec = Plain(std::move(name), FieldType::RefArray);
    fieldSpec.refKind = std::string(kind);
    return fieldSpec;
}

FieldSpec List(std::string name, std::vector<FieldSpec> fields) {
    FieldSpec fieldSpec = Plain(std::move(name), FieldType::Records);
    fieldSpec.fields = std::move(fields);
    return fieldSpec;
}

// Wraps the result of any other builder. Around a List it marks the list as a whole, and the
// fields inside keep their own version of 1.
FieldSpec Since(uint32_t version, FieldSpec fieldSpec) {
    fieldSpec.since = version;
    return fieldSpec;
}

// The table of built-in layouts. A field added to an existing kind needs Since with a raised
// kAssetVersion; without it the field would count as present in version 1 files. A Since above
// kAssetVersion makes Register refuse the whole kind.
std::vector<KindSpec> StandardKinds() {
    using T = FieldType;
    std::vector<KindSpec> kinds;
    // Lists nest three deep here: nodes, their attribute groups, and the values of a group. A
    // value has both a free-length number array and a text, and either may be empty. A node's
    // object may be of any kind or absent.
    kinds.push_back(
        {std::string(kSceneKind),
         {Plain("name", T::String),
          List("nodes",
               {Plain("name", T::String), Plain("parent", T::ParentIndex),
                FloatsOr("transform", kIdentityMatrix), Reference("object", "", true),
                List("attributes",
                     {Plain("group", T::String),
                      List("values", {Plain("name", T::String), Plain("type", T::U32),
                                      Floats("numbers", 0), Plain("text", T::String)})}),
                List("keys", {Plain("time", T::F32), FloatsOr("transform", kIdentityMatrix)})})}});
    // The mesh has no geometry of its own; vertices and indices sit in the section objects it
    // refers to.
    kinds.push_back(
        {std::string(kMeshKind), {Plain("name", T::String), References("sections", kSectionKind)}});
    // Named attribute holders that belong to a mesh (section bounds among them).
    kinds.push_back(
        {std::string(kMeshChannelKind),
         {Reference("mesh", kMeshKind, false), Plain("name", T::String),
          List("attributes", {Plain("group", T::String),
                              List("values", {Plain("name", T::String), Plain("type", T::U32),
                                              Floats("numbers", 0), Plain("text", T::String)})})}});
    // No builder sets a multiple on a U16Array, so it is set by hand. Indices come in whole
    // triples: 6 are accepted, 7 are refused.
    FieldSpec indices = Plain("indices", T::U16Array);
    indices.countMultiple = 3;
    // Vertices and mapping are plain bytes, so this layout puts no condition on their length or
    // contents; code that uses them has to check both.
    kinds.push_back({std::string(kSectionKind),
                     {Reference("material", kMaterialKind, true), Plain("vertices", T::Bytes),
                      indices, Plain("subMaterial", T::U32), Plain("mapping", T::Bytes),
                      Plain("mappingChannel", T::U32), Plain("colours", T::U32Array)}});
    // The texture is a string and not a reference, so the reference checks do not cover it.
    kinds.push_back({std::string(kMaterialKind),
                     {Plain("name", T::String), Plain("texture", T::String),
                      FloatsOr("colour", {1, 1, 1, 1}), Since(3, Plain("effect", T::String))}});
    kinds.push_back({std::string(kCameraKind),
                     {Plain("name", T::String), Floats("from", 4), Floats("focus", 4),
                      FloatsOr("up", {0, 1, 0, 0}), Plain("fov", T::F32), Plain("far", T::F32),
                      Plain("near", T::F32)}});
    // The parent field makes a bone follow its parent in the list, so one forward pass can work
    // from parents to children. New bones start with unit rotation and unit scale, since zeros
    // there would give no usable transform.
    kinds.push_back({std::string(kSkeletonKind),
                     {Plain("name", T::String),
                      List("bones", {Plain("name", T::String), Plain("parent", T::ParentIndex),
                                     Floats("translation", 3), FloatsOr("rotation", {0, 0, 0, 1}),
                                     FloatsOr("scale", {1, 1, 1})}),
                      List("floatSlots", {Plain("name", T::String), Plain("value", T::F32)})}});
    // A skin cannot exist without both its mesh and its skeleton. The layout does not tie the
    // length of boneMap to the number of 16-float matrices.
    kinds.push_back(
        {std::string(kSkinKind),
         {Reference("mesh", kMeshKind, false), Reference("skeleton", kSkeletonKind, false),
          Plain("boneMap", T::U16Array), Floats("inverseBinds", 0, 16)}});
    // The bone is a plain I32 because ParentIndex is refused outside records; its range is
    // therefore not checked by the field type.
    kinds.push_back({std::string(kAttachmentKind),
                     {Plain("name", T::String), Plain("bone", T::I32),
                      FloatsOr("transform", kIdentityMatrix), Reference("object", "", true)}});
    kinds.push_back({std::string(kAnimationKind),
                     {References("skeletons", kSkeletonKind), References("clips", kClipKind),
                      References("skins", kSkinKind), References("attachments", kAttachmentKind)}});
    // The multiple of 11 is the size of one bone key and has to stay equal to kKeyFloats in the
    // clip reader.
    kinds.push_back({std::string(kClipKind),
                     {Plain("name", T::String), Plain("duration", T::F32), Plain("frames", T::U32),
                      List("boneTracks", {Plain("bone", T::U32), Floats("keys", 0, 11)}),
                      List("floatTracks", {Plain("slot", T::U32), Floats("values", 0)}),
                      List("annotations", {Plain("time", T::F32), Plain("text", T::String)})}});
    // The behaviour kit's kinds: projects, character data, graphs and their nodes, ragdolls
    // and skeleton mappers.
    kinds.push_back({std::string(kProjectKind),
                     {List("characterFilenames", {Plain("name", T::String)}),
                      List("behaviorFilenames", {Plain("name", T::String)})}});
    kinds.push_back(
        {std::string(kCharacterDataKind), {Plain("name", T::String), Plain("rigName", T::String)}});
    // Bindings reach their node by reference but their variable by name, so only the node is
    // covered by the reference checks.
    kinds.push_back(
        {std::string(kGraphKind),
         {Plain("name", T::String), Reference("root", kGraphNodeKind, true),
          List("variables",
               {Plain("name", T::String), Plain("type", T::U32), Plain("value", T::F32)}),
          List("events", {Plain("name", T::String)}),
          List("bindings", {Reference("node", kGraphNodeKind, false), Plain("member", T::String),
                            Plain("variable", T::String), Plain("output", T::U32)})}});
    // A node is stored generically, as a class name and named members that can hold numbers, a
    // text and links to further nodes, so a new class of node needs no new layout.
    kinds.push_back(
        {std::string(kGraphNodeKind),
         {Plain("class", T::String), Plain("name", T::String),
          List("members", {Plain("name", T::String), Floats("numbers", 0), Plain("text", T::String),
                           References("objects", kGraphNodeKind)})}});
    kinds.push_back(
        {std::string(kRagdollKind),
         {Plain("name", T::String), Reference("skeleton", kSkeletonKind, false),
          Plain("filterInfo", T::U32),
          List("bodies", {Plain("shape", T::U32), Floats("size", 0), Plain("mass", T::F32),
                          Plain("friction", T::F32)}),
          List("joints", {Plain("bone", T::U32), Plain("kind", T::U32), FloatsOr("axis", {1, 0, 0}),
                          Plain("lower", T::F32), Plain("upper", T::F32), Plain("cone", T::F32),
                          Plain("twist", T::F32)})}});
    // The ten defaults follow the pattern of a clip key without its time: three zeros, then 0 0 0
    // 1, then three ones.
    kinds.push_back(
        {std::string(kMapperKind),
         {Reference("first", kSkeletonKind, false), Reference("second", kSkeletonKind, false),
          List("simple", {Plain("first", T::U32), Plain("second", T::U32),
                          FloatsOr("firstFromSecond", {0, 0, 0, 0, 0, 0, 1, 1, 1, 1})}),
          List("chains", {Plain("firstStart", T::U32), Plain("firstEnd", T::U32),
                          Plain("secondStart", T::U32), Plain("secondEnd", T::U32)})}});
    // Physics data: systems of rigid bodies and the joints between them. A body's shape is a
    // sphere (size: radius), a box (size: full extents), a capsule (size: both ends and the
    // radius), a convex hull (size: its points) or the triangles of a mesh object; its motion is
    // dynamic (0), keyframed (1) or fixed (2). Joint pivots lie in each body's own frame; a
    // second body of -1 is the world. A body's frames are named points in its own frame, a
    // tree by parent index (-1 for a root); the parents are checked by their reader, which
    // leaves out frames it cannot use rather than the file. Its damping is the share of its
    // linear and of its angular speed it loses each second (the physics kit's own defaults when
    // the file leaves them out).
    kinds.push_back(
        {std::string(kPhysicsSystemKind),
         {Plain("name", T::String),
          List("bodies",
               {Plain("name", T::String), Plain("shape", T::U32), Floats("size", 0),
                Reference("mesh", kMeshKind, true), Floats("position", 3),
                FloatsOr("rotation", {0, 0, 0, 1}), Plain("motion", T::U32), Plain("mass", T::F32),
                Plain("friction", T::F32), Plain("restitution", T::F32),
                Plain("filterInfo", T::U32),
                Since(2, List("frames", {Plain("name", T::String), Plain("parent", T::I32),
                                         Floats("position", 3)})),
                Since(4, FloatsOr("damping", {0.0f, 0.05f}))}),
          List("constraints",
               {Plain("kind", T::U32), Plain("first", T::U32), Plain("second", T::I32),
                Floats("pivotFirst", 3), Floats("pivotSecond", 3), FloatsOr("axis", {1, 0, 0}),
                Plain("lower", T::F32), Plain("upper", T::F32), Plain("cone", T::F32),
                Plain("twist", T::F32)})}});
    kinds.push_back({std::string(kPhysicsDataKind),
                     {Plain("name", T::String), References("systems", kPhysicsSystemKind)}});
    return kinds;
}

} // namespace

// A refused kind leaves the registry as it was, and a taken name keeps its first layout. The move
// comes only after the checks, which still read the argument.
bool KindRegistry::Register(KindSpec fieldSpec) {
    if (fieldSpec.name.empty() || Find(fieldSpec.name) ||
        !FieldsWellFormed(fieldSpec.fields, false)) {
        return false;
    }
    m_kinds.push_back(std::make_unique<KindSpec>(std::move(fieldSpec)));
    return true;
}

// Compares names exactly, one after another. The pointer belongs to the registry and must not
// outlive it.
const KindSpec* KindRegistry::Find(std::string_view name) const {
    for (const auto& kind : m_kinds) {
        if (kind->name == name) {
            return kind.get();
        }
    }
    return nullptr;
}

// Register's answer is not looked at, so a malformed entry in the table would show up only as a
// kind that Find does not know. Handing the registry back moves at most the owning pointers, so
// the KindSpec addresses stay the same.
KindRegistry KindRegistry::WithStandardKinds() {
    KindRegistry registry;
    for (KindSpec& kind : StandardKinds()) {
        registry.Register(std::move(kind));
    }
    return registry;
}

// Built on the first call, which the language makes happen once even when threads race for it.
KindRegistry& KindRegistry::Shared() {
    static KindRegistry shared = WithStandardKinds();
    return shared;
}

} // namespace amv::asset
