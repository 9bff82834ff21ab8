/*
 * Builds a model's physics templates from an asset file: bodies, the joints between them and the
 * first ragdoll. The constructor drives the work: ReadPhysicsSystem turns records into bodies and
 * constraints, GiveLocalFrames attaches named frames by record index, ApplySceneAttributes adds
 * properties by body name, and ComputeExtents measures the shapes. A system's bodies and joints
 * are taken whole or not at all, and a failure becomes a line in the optional error list. The
 * lookups afterwards hand out plain pointers to objects the system goes on holding.
 */
#include "animation/model/ModelPhysicsSystem.h"

#include "animation/model/LocalFrameSet.h"
#include "animation/model/SceneAttributeTable.h"
#include "animation/scene/FastMeshGeometry.h"
#include "physics/PhysicsBodies.h"
#include "physics/scene/PhysicsUtilities.h"
#include "platform/behavior/anim/RigData.h"
#include "render/util/VertexStreamLayout.h"

#include <cmath>
#include <cstring>

using amv::physics::Body;
using amv::physics::Constraint;
using amv::physics::PhysRef;
using amv::physics::Shape;
using amv::physics::Vec3;

namespace {

// These numbers are stored in the file's shape field, so they must not be renumbered; a value
// outside them ends in ReadModelShape's shared error.
enum class ModelShapeCode : uint32_t { Sphere = 0, Box = 1, Capsule = 2, Hull = 3, Mesh = 4 };

// Adds one mesh section to the growing vertex and index lists. A reference that does not resolve
// to a section counts as success and adds nothing, while false makes ReadModelShape give up the
// whole mesh.
bool AppendSectionTriangles(const amv::asset::AssetFile& file, uint32_t sectionRef,
                            std::vector<Vec3>& vertices, std::vector<uint32_t>& indices,
                            std::string& error) {
    const amv::asset::Object* section = file.Resolve(sectionRef, amv::asset::kSectionKind);
    if (section == nullptr) {
        return true;
    }
    const std::vector<uint8_t>& block = section->payload.Bytes("vertices");
    const std::vector<uint16_t>& sectionIndices = section->payload.U16s("indices");
    // The layout is read in place from the block's own bytes, so the block has to pass this check
    // before ResolveInPlace works on it.
    if (!CheckPackedBlock(block, sectionIndices, error)) {
        return false;
    }
    VertexStreamAddresses addresses;
    const VertexStreamLayout* layout =
        VertexStreamLayout::ResolveInPlace(block.data(), 16, addresses);
    const VertexStreamSlot& position = layout->slots[0];
    // The loop below copies three 4-byte floats per vertex from slot 0, so a missing stream,
    // another storage kind or width, or fewer than three components is refused.
    if (addresses.slots[0] == nullptr || position.storageKind != 0 ||
        position.bytesPerComponent != 4 || position.components < 3) {
        error = "mesh positions are not plain floats";
        return false;
    }
    // Section indices count from the section's own first vertex: with 100 vertices already
    // gathered, index 5 becomes 105.
    const uint32_t base = static_cast<uint32_t>(vertices.size());
    for (int32_t v = 0; v < layout->vertexCount; ++v) {
        float xyz[3];
        // The stream is raw bytes, so memcpy avoids relying on float alignment; the stride leads
        // to the next vertex, as other data may lie between positions.
        std::memcpy(xyz, addresses.slots[0] + static_cast<size_t>(v) * position.stride,
                    sizeof(xyz));
        vertices.push_back(Vec3{xyz[0], xyz[1], xyz[2]});
    }
    for (uint16_t index : sectionIndices) {
        indices.push_back(base + index);
    }
    return true;
}

// Builds a body's shape from its size list, whose length must fit the shape code: 1 value for a
// sphere, 3 for a box, 7 for a capsule (two points and a radius), a non-zero multiple of 3 for a
// hull. A mismatch, an unknown code or an unresolved mesh breaks out to the shared error at the
// end. When the shape call itself gives null, error may still be empty, and ReadPhysicsSystem
// supplies the wording.
PhysRef<Shape> ReadModelShape(const amv::asset::AssetFile& file, const amv::asset::Record& body,
                              std::string& error) {
    const std::vector<float>& size = body.F32s("size");
    switch (static_cast<ModelShapeCode>(body.U32("shape"))) {
    case ModelShapeCode::Sphere:
        if (size.size() == 1) {
            return Shape::MakeSphere(size[0]);
        }
        break;
    case ModelShapeCode::Box:
        if (size.size() == 3) {
            // The file holds full edge lengths and MakeBox is given halves: 2, 4, 6 becomes 1, 2,
            // 3.
            return Shape::MakeBox(Vec3{size[0] / 2.0f, size[1] / 2.0f, size[2] / 2.0f});
        }
        break;
    case ModelShapeCode::Capsule:
        if (size.size() == 7) {
            return Shape::MakeCapsule(Vec3{size[0], size[1], size[2]},
                                      Vec3{size[3], size[4], size[5]}, size[6]);
        }
        break;
    case ModelShapeCode::Hull:
        if (!size.empty() && size.size() % 3 == 0) {
            std::vector<Vec3> points;
            for (size_t i = 0; i < size.size(); i += 3) {
                points.push_back(Vec3{size[i], size[i + 1], size[i + 2]});
            }
            return Shape::MakeConvexHull(points.data(), points.size());
        }
        break;
    case ModelShapeCode::Mesh: {
        const amv::asset::Object* mesh = file.Resolve(body.U32("mesh"), amv::asset::kMeshKind);
        if (mesh == nullptr) {
            break;
        }
        std::vector<Vec3> vertices;
        std::vector<uint32_t> indices;
        for (uint32_t section : mesh->payload.U32s("sections")) {
            if (!AppendSectionTriangles(file, section, vertices, indices, error)) {
                return PhysRef<Shape>();
            }
        }
        return Shape::MakeTriangleMesh(vertices.data(), vertices.size(), indices.data(),
                                       indices.size());
    }
    }
    error = "shape does not fit its size";
    return PhysRef<Shape>();
}

// Code 0 and codes not listed here give a dynamic body.
amv::physics::MotionType ModelMotion(uint32_t code) {
    switch (code) {
    case 1:
        return amv::physics::MotionType::Keyframed;
    case 2:
        return amv::physics::MotionType::Fixed;
    default:
        return amv::physics::MotionType::Dynamic;
    }
}

// A list of any length other than three yields the default vector rather than an error.
Vec3 ModelVec3(const std::vector<float>& values) {
    return values.size() == 3 ? Vec3{values[0], values[1], values[2]} : Vec3{};
}

} // namespace

// Reads into local lists and appends to the caller's only at the end, so a refused body or joint
// leaves both output lists as they were. Bodies are created in record order without gaps, which
// the joint indices here and the frame records in GiveLocalFrames rely on.
bool ReadPhysicsSystem(const amv::asset::AssetFile& file, const amv::asset::Object& system,
                       std::vector<PhysRef<Body>>& bodies,
                       std::vector<PhysRef<Constraint>>& constraints, std::string& error) {
    std::vector<PhysRef<Body>> readBodies;
    for (const amv::asset::Record& record : system.payload.Records("bodies")) {
        const std::string& name = record.String("name");
        amv::physics::BodyDesc desc;
        desc.shape = ReadModelShape(file, record, error);
        if (!desc.shape) {
            error = "body " + name + ": " + (error.empty() ? "shape refused" : error);
            return false;
        }
        desc.motion = ModelMotion(record.U32("motion"));
        desc.mass = record.F32("mass");
        desc.friction = record.F32("friction");
        desc.restitution = record.F32("restitution");
        desc.filterInfo = record.U32("filterInfo");
        // Damping the kit cannot take (negative or not finite) leaves its defaults.
        const std::vector<float>& damping = record.F32s("damping");
        if (damping.size() == 2 && std::isfinite(damping[0]) && damping[0] >= 0.0f &&
            std::isfinite(damping[1]) && damping[1] >= 0.0f) {
            desc.linearDamping = damping[0];
            desc.angularDamping = damping[1];
        }
        const std::vector<float>& rotation = record.F32s("rotation");
        desc.transform.position = ModelVec3(record.F32s("position"));
        if (rotation.size() == 4) {
            desc.transform.rotation = {rotation[0], rotation[1], rotation[2], rotation[3]};
        }
        PhysRef<Body> body = Body::Create(desc);
        if (!body) {
            error = "body " + name + " refused by the physics kit";
            return false;
        }
        body->SetName(name);
        readBodies.push_back(std::move(body));
    }
    std::vector<PhysRef<Constraint>> readConstraints;
    for (const amv::asset::Record& record : system.payload.Records("constraints")) {
        const uint32_t first = record.U32("first");
        const int32_t second = record.I32("second");
        const uint32_t kind = record.U32("kind");
        // A second of -1 means a joint with no second body. The sign is tested before the cast,
        // since a negative number would turn into a huge index, and kind must be 0 to 2 before it
        // becomes a JointKind.
        if (first >= readBodies.size() || second < -1 ||
            (second >= 0 && static_cast<size_t>(second) >= readBodies.size()) || kind > 2) {
            error = "joint names a body or kind that does not exist";
            return false;
        }
        amv::physics::JointDesc desc;
        desc.kind = static_cast<amv::physics::JointKind>(kind);
        desc.first = readBodies[first];
        if (second >= 0) {
            desc.second = readBodies[static_cast<size_t>(second)];
        }
        desc.pivotFirst = ModelVec3(record.F32s("pivotFirst"));
        desc.pivotSecond = ModelVec3(record.F32s("pivotSecond"));
        desc.axisFirst = desc.axisSecond = ModelVec3(record.F32s("axis"));
        desc.lowerLimit = record.F32("lower");
        desc.upperLimit = record.F32("upper");
        desc.coneAngle = record.F32("cone");
        desc.twistAngle = record.F32("twist");
        PhysRef<Constraint> constraint = Constraint::Create(desc);
        if (!constraint) {
            error = "joint refused by the physics kit";
            return false;
        }
        readConstraints.push_back(std::move(constraint));
    }
    for (auto& body : readBodies) {
        bodies.push_back(std::move(body));
    }
    for (auto& constraint : readConstraints) {
        constraints.push_back(std::move(constraint));
    }
    return true;
}

// Only the first listed system is read. If it cannot be read, m_bodies stays empty and the
// attribute and extent steps have nothing to loop over. With a null errors list failures go
// unreported.
ModelPhysicsSystem::ModelPhysicsSystem(const amv::asset::AssetFile& file,
                                       const SceneAttributeTable& attributes,
                                       std::vector<std::string>* errors) {
    m_physicsData = file.FindFirst(amv::asset::kPhysicsDataKind);
    if (m_physicsData != nullptr && !m_physicsData->payload.U32s("systems").empty()) {
        const amv::asset::Object* system = file.Resolve(
            m_physicsData->payload.U32s("systems").front(), amv::asset::kPhysicsSystemKind);
        std::string error;
        if (system != nullptr) {
            if (ReadPhysicsSystem(file, *system, m_bodies, m_constraints, error)) {
                // m_bodies was empty before the read, so body b belongs to record b, as
                // GiveLocalFrames needs.
                GiveLocalFrames(*system, m_bodies, errors);
            } else if (errors != nullptr) {
                errors->push_back("physics system " + system->payload.String("name") + ": " +
                                  error);
            }
        }
        ApplySceneAttributes(attributes, m_bodies);
        ComputeExtents();
    }
    if (file.FindFirst(amv::asset::kRagdollKind) != nullptr) {
        amv::anim::RigData rig;
        std::string error;
        // A file with no ragdoll object is no error; one whose ragdoll object yields no ragdoll is
        // reported.
        if (amv::anim::ReadRig(file, rig, error) && !rig.ragdolls.empty()) {
            m_ragdoll = rig.ragdolls.front();
        } else if (errors != nullptr) {
            errors->push_back("ragdoll: " + error);
        }
    }
}

ModelPhysicsSystem::~ModelPhysicsSystem() = default;

// Works in two passes: the first makes a set per body, the second hands the sets out. A bad parent
// or position therefore returns before a single body has been given frames, while too many frames
// leave just that body's set null.
void GiveLocalFrames(const amv::asset::Object& system, const std::vector<PhysRef<Body>>& bodies,
                     std::vector<std::string>* errors) {
    const std::vector<amv::asset::Record>& records = system.payload.Records("bodies");
    const std::string where = "physics system " + system.payload.String("name") + ": body ";
    const auto report = [errors](std::string line) {
        if (errors != nullptr) {
            errors->push_back(std::move(line));
        }
    };
    std::vector<PhysRef<const LocalFrameSet>> sets(bodies.size());
    for (size_t b = 0; b < records.size() && b < bodies.size(); ++b) {
        const std::vector<amv::asset::Record>& frameRecords = records[b].Records("frames");
        if (frameRecords.empty()) {
            continue;
        }
        std::vector<LocalFrame> frames;
        frames.reserve(std::min(frameRecords.size(), LocalFrameSet::kMaxFrames + 1));
        for (const amv::asset::Record& record : frameRecords) {
            const Vec3 position = ModelVec3(record.F32s("position"));
            frames.push_back({record.String("name"), record.I32("parent"),
                              amv::anim::Vec3{position.x, position.y, position.z}});
            // One frame over the limit is enough for Make to refuse the set: of 1000 records 257
            // are copied, and the report still says 1000, taken from the record list.
            if (frames.size() > LocalFrameSet::kMaxFrames) {
                break;
            }
        }
        LocalFrameSet::Refusal refusal = LocalFrameSet::Refusal::None;
        size_t at = 0;
        sets[b] = LocalFrameSet::Make(std::move(frames), refusal, at);
        const std::string body = where + bodies[b]->GetName();
        switch (refusal) {
        case LocalFrameSet::Refusal::None:
            break;
        case LocalFrameSet::Refusal::TooMany:
            // The others' frames stay; nothing climbs this one.
            report(body + ": " + std::to_string(frameRecords.size()) + " frames, more than the " +
                   std::to_string(LocalFrameSet::kMaxFrames) +
                   " a climb can take; its frames are left out");
            break;
        case LocalFrameSet::Refusal::BadParent:
        case LocalFrameSet::Refusal::BadPosition: {
            // Frames were added in record order, so the index from Make also finds the record.
            const amv::asset::Record& frame = frameRecords[at];
            report(body + ": frame " + std::to_string(at) + " (" + frame.String("name") + ") " +
                   (refusal == LocalFrameSet::Refusal::BadParent
                        ? "names parent " + std::to_string(frame.I32("parent")) +
                              ", which is not an earlier frame"
                        : std::string("has a position that is not finite")) +
                   "; the system's frames are left out");
            return;
        }
        }
    }
    for (size_t b = 0; b < sets.size(); ++b) {
        if (sets[b]) {
            bodies[b]->SetLocalFrames(PhysRef<const amv::physics::PhysRefCounted>(sets[b].Get()));
        }
    }
}

void ApplySceneAttributes(const SceneAttributeTable& attributes,
                          const std::vector<PhysRef<Body>>& bodies) {
    if (!attributes.HasTriggers() && !attributes.HasQueryIds() && !attributes.HasSurfaceTypes() &&
        !attributes.HasClimbingRadii() && !attributes.HasSlides()) {
        return;
    }
    // The templates are shared by every entity of the model: a key already present stays.
    for (const auto& body : bodies) {
        const StringToken name(body->GetName().c_str());
        // Sets a key only when the table has a record for the name and the body lacks the key, so
        // running again over shared bodies keeps the first values.
        const auto setInt = [&body](int32_t key, const SceneAttributeRecord* record) {
            if (record != nullptr && !body->HasProperty(key)) {
                body->SetPropertyInt(key, record->value);
            }
        };
        setInt(BodyKey::kTrigger, attributes.FindTrigger(name));
        setInt(BodyKey::kSurfaceType, attributes.FindSurfaceType(name));
        setInt(BodyKey::kSoundSurface, attributes.FindSurfaceSound(name));
        setInt(BodyKey::kSlideSurface, attributes.FindSlide(name));
        int32_t query = 0;
        // A query id of 0 counts as none and leaves the key unset.
        if (attributes.FindQueryId(name, query) && query != 0 &&
            !body->HasProperty(BodyKey::kQueryRole)) {
            body->SetPropertyInt(BodyKey::kQueryRole, query);
        }
        float radius = 0.0f;
        if (attributes.FindClimbingRadius(name, radius) &&
            !body->HasProperty(BodyKey::kClimbRadius)) {
            body->SetPropertyFloat(BodyKey::kClimbRadius, radius);
        }
    }
}

// Shapes are measured with an identity transform, so where a body sits in the model plays no part.
// Half extents keep the largest value per axis while volumes add up: boxes of 2×2×2 and 4×1×1 give
// half extents 2, 1, 1 and a volume of 12. Running it twice would add the volumes twice.
void ModelPhysicsSystem::ComputeExtents() {
    for (const auto& body : m_bodies) {
        Vec3 lower;
        Vec3 upper;
        ShapeWorldBox(body->GetShape(), amv::physics::Transform{}, lower, upper);
        const float extents[3] = {upper.x - lower.x, upper.y - lower.y, upper.z - lower.z};
        for (int axis = 0; axis < 3; ++axis) {
            m_halfExtents[axis] = std::max(m_halfExtents[axis], extents[axis] / 2.0f);
        }
        m_volume += extents[0] * extents[1] * extents[2];
    }
}

// When names repeat, the first body in file order is returned.
Body* ModelPhysicsSystem::FindBody(const StringToken& name) const {
    for (const auto& body : m_bodies) {
        if (StringToken(body->GetName().c_str()) == name) {
            return body.Get();
        }
    }
    return nullptr;
}

Body* ModelPhysicsSystem::GetBody(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_bodies.size()
               ? m_bodies[static_cast<size_t>(index)].Get()
               : nullptr;
}

bool ModelPhysicsSystem::CollectBodiesWithProperty(int32_t key, std::deque<Body*>& out) const {
    bool any = false;
    for (const auto& body : m_bodies) {
        if (body->HasProperty(key)) {
            // Pushing to the front reverses the order: matches at 0 and 2 end up as 2, 0, ahead of
            // what out already held.
            out.push_front(body.Get());
            any = true;
        }
    }
    return any;
}

bool ModelPhysicsSystem::CollectBodiesByFilterInfo(std::map<int32_t, Body*>& out,
                                                   uint32_t info) const {
    bool any = false;
    for (size_t i = 0; i < m_bodies.size(); ++i) {
        if (m_bodies[i]->GetCollisionFilterInfo() == info) {
            // The key is the body's index. An entry already under that index is kept by emplace,
            // yet the call still returns true.
            out.emplace(static_cast<int32_t>(i), m_bodies[i].Get());
            any = true;
        }
    }
    return any;
}

Constraint* ModelPhysicsSystem::GetConstraint(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_constraints.size()
               ? m_constraints[static_cast<size_t>(index)].Get()
               : nullptr;
}
