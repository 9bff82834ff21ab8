/*
 * Bakes the transforms of scene nodes into the vertices of the meshes they name. One pass over the
 * objects marks the meshes that must stay put and counts how many times meshes list each section.
 * A second pass walks each scene depth first, multiplies a node's transforms up to its root and
 * rewrites the vertex blocks of the mesh's sections. Results gather in a copy of the file while
 * vertices are read from the untouched input, so no vertex is moved twice and a failure leaves the
 * input as it was.
 */
#include "tools/assetc/MeshPlacement.h"

#include "platform/asset/AssetKinds.h"
#include "platform/asset/SceneNodes.h"
#include "render/util/VertexStreamLayout.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

using amv::asset::AssetFile;
using amv::asset::FieldType;
using amv::asset::Record;

namespace {

// The surface type of a scene node whose mesh the water draws at the node's place.
constexpr float kPlacementWaterSurface = 4.0f;

// Row-vector matrices, the translation in the last row, as node transforms are stored.
struct PlacementMatrix {
    // Starts as the identity, which PlacementLocal returns for a node without a full matrix and
    // PlacementWorld begins its product with.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // The tolerance absorbs rounding from multiplying up the parent chain, so an element of
    // 0.9999999 where 1 is meant does not cause a needless move.
    bool IsIdentity() const {
        static const PlacementMatrix identity;
        for (int i = 0; i < 16; ++i) {
            if (std::fabs(m[i] - identity.m[i]) > 1e-6f) {
                return false;
            }
        }
        return true;
    }
    // this, then `after`.
    PlacementMatrix Then(const PlacementMatrix& after) const {
        // With row vectors the left factor acts first. A translation of 2 along x, then a doubling
        // scale, gives m[12] = 2 * 2 = 4; in the other order it would stay 2.
        PlacementMatrix out;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k) {
                    sum += m[r * 4 + k] * after.m[k * 4 + c];
                }
                out.m[r * 4 + c] = sum;
            }
        }
        return out;
    }
};

// As the game reads a node's own transform: its first key's when it has keys.
PlacementMatrix PlacementLocal(const Record& node) {
    const std::vector<Record>& keys = node.Records("keys");
    const std::vector<float>& values =
        keys.empty() ? node.F32s("transform") : keys.front().F32s("transform");
    PlacementMatrix out;
    // A list of any other length leaves the identity, so such a node adds nothing to the
    // placement.
    if (values.size() == 16) {
        std::memcpy(out.m, values.data(), sizeof(out.m));
    }
    return out;
}

// Multiplies outward from the node: its own transform first, then each parent's, until a parent
// index is negative or outside the list. The step count ends the walk even when parents form a
// ring.
PlacementMatrix PlacementWorld(const std::vector<Record>& nodes, size_t node) {
    PlacementMatrix world;
    size_t steps = 0;
    for (int32_t at = static_cast<int32_t>(node);
         at >= 0 && static_cast<size_t>(at) < nodes.size() && steps <= nodes.size();
         at = nodes[static_cast<size_t>(at)].I32("parent"), ++steps) {
        world = world.Then(PlacementLocal(nodes[static_cast<size_t>(at)]));
    }
    return world;
}

// Every reference of the record and its lists; a scene node's own object is left out, being
// the placement itself.
void PlacementRefsOf(const Record& record, bool sceneNode, std::vector<uint32_t>& out) {
    // Specs and values run in parallel: values[i] holds the alternative that fields[i].type names,
    // which the std::get calls below depend on.
    const std::vector<amv::asset::FieldSpec>& fields = *record.fieldSpec;
    for (size_t i = 0; i < fields.size(); ++i) {
        switch (fields[i].type) {
        case FieldType::Ref:
            if (!(sceneNode && fields[i].name == "object")) {
                out.push_back(std::get<uint32_t>(record.values[i]));
            }
            break;
        case FieldType::RefArray:
            for (const uint32_t ref : std::get<std::vector<uint32_t>>(record.values[i])) {
                out.push_back(ref);
            }
            break;
        case FieldType::Records:
            for (const Record& item : std::get<std::vector<Record>>(record.values[i])) {
                // Nested records are not scene nodes themselves, so a reference field called
                // "object" inside one counts like any other.
                PlacementRefsOf(item, false, out);
            }
            break;
        default:
            break;
        }
    }
}

// Moves the vertices of a packed vertex block (a word, the layout, then the data where the
// layout's data word says).
bool PlacementMoveBlock(std::vector<uint8_t>& block, const PlacementMatrix& place,
                        std::string& error) {
    VertexStreamLayout layout;
    constexpr size_t kLayoutAt = 4;
    if (block.size() < kLayoutAt + sizeof(layout)) {
        error = "a vertex block shorter than its layout";
        return false;
    }
    std::memcpy(&layout, block.data() + kLayoutAt, sizeof(layout));
    // The data word is an offset from its own position in the block, not from the start of the
    // block or of the layout.
    const size_t dataAt = kLayoutAt + offsetof(VertexStreamLayout, dataWord) + layout.dataWord;
    if (layout.vertexCount < 0) {
        error = "a vertex block of a negative count";
        return false;
    }
    const auto count = static_cast<size_t>(layout.vertexCount);
    static constexpr uint32_t kMoved[] = {VertexSlot::Position, VertexSlot::Normal,
                                          VertexSlot::Tangent, VertexSlot::Binormal};
    for (const uint32_t slot : kMoved) {
        // An empty stream has to be skipped here, since count - 1 below would wrap around for a
        // count of zero.
        if (!layout.IsPresent(slot) || count == 0) {
            continue;
        }
        const VertexStreamSlot& at = layout.slots[slot];
        // Vertices are read and written as three raw floats, so other storage is refused rather
        // than reinterpreted. A fourth component, where there is one, keeps its value.
        if (at.bytesPerComponent != 4 || at.components < 3 || at.storageKind != 0) {
            error = "vertices that are not 32-bit floats cannot be moved";
            return false;
        }
        // Start of the last vertex, in 64 bits so that large strides do not wrap. Three vertices
        // with a stride of 32 put it 64 bytes after the first, and its three floats need 12 more,
        // so 76 bytes must be there. A stride under 12 would make neighbouring vertices overwrite
        // each other.
        const uint64_t last = uint64_t{dataAt} + at.offset + uint64_t{at.stride} * (count - 1);
        if (last + 12 > block.size() || (count > 1 && at.stride < 12)) {
            error = "a vertex block shorter than its layout";
            return false;
        }
        for (size_t v = 0; v < count; ++v) {
            uint8_t* where = block.data() + dataAt + at.offset + at.stride * v;
            float in[3];
            std::memcpy(in, where, sizeof(in));
            float out[3];
            for (int c = 0; c < 3; ++c) {
                out[c] = in[0] * place.m[c] + in[1] * place.m[4 + c] + in[2] * place.m[8 + c];
            }
            // Only positions take the translation row; directions get the upper 3x3 part and are
            // then scaled back to unit length.
            if (slot == VertexSlot::Position) {
                for (int c = 0; c < 3; ++c) {
                    out[c] += place.m[12 + c];
                }
            } else {
                const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
                // A zero vector has no direction to restore and stays zero instead of being
                // divided by zero.
                if (length > 0.0f) {
                    for (float& value : out) {
                        value /= length;
                    }
                }
            }
            std::memcpy(where, out, sizeof(out));
        }
    }
    return true;
}

// The mesh's sections as `source` has them, moved into model space; with `copy`, as new section
// objects at the end of `file`, else in place. The mesh's (new) section references in `sections`.
bool PlacementMoveSections(const AssetFile& source, AssetFile& file, uint32_t mesh,
                           const PlacementMatrix& place, bool copy, std::vector<uint32_t>& sections,
                           std::string& error) {
    // Starts from the mesh's own list; entries that do not resolve to a section stay in it
    // unchanged.
    sections = source.objects[mesh].payload.U32s("sections");
    for (uint32_t& section : sections) {
        if (source.Resolve(section, amv::asset::kSectionKind) == nullptr) {
            continue;
        }
        // Taken from `source`, not `file`, so each copy begins with the unmoved vertices even
        // after the first placement has been written to `file`.
        amv::asset::Object moved = source.objects[section];
        std::vector<uint8_t> block = moved.payload.Bytes("vertices");
        if (!PlacementMoveBlock(block, place, error)) {
            return false;
        }
        moved.payload.Set("vertices", std::move(block));
        if (copy) {
            // The index the copy is about to get. Objects are only appended, so the indices of
            // existing objects stay valid.
            section = static_cast<uint32_t>(file.objects.size());
            file.objects.push_back(std::move(moved));
        } else {
            file.objects[section] = std::move(moved);
        }
    }
    return true;
}

} // namespace

bool PlaceMeshesInModelSpace(AssetFile& file, std::string& error) {
    const size_t objectCount = file.objects.size();
    // Meshes named by anything but a scene node's object, and sections of more than one mesh.
    std::vector<bool> keep(objectCount, false);
    // Counts list entries, so a section listed twice by one mesh also counts as shared.
    std::vector<uint32_t> sectionUsers(objectCount, 0);
    for (const amv::asset::Object& object : file.objects) {
        std::vector<uint32_t> refs;
        if (object.KindName() == amv::asset::kSceneKind) {
            for (const Record& node : object.payload.Records("nodes")) {
                PlacementRefsOf(node, true, refs);
            }
        } else if (object.KindName() == amv::asset::kMeshKind) {
            // A mesh's section references go into the count only; they do not mark anything as
            // kept.
            for (const uint32_t section : object.payload.U32s("sections")) {
                if (section < objectCount) {
                    ++sectionUsers[section];
                }
            }
        } else {
            PlacementRefsOf(object.payload, false, refs);
        }
        for (const uint32_t ref : refs) {
            if (ref < objectCount) {
                keep[ref] = true;
            }
        }
    }
    const std::vector<uint32_t> scenes = file.FindAll(amv::asset::kSceneKind);
    for (const uint32_t scene : scenes) {
        for (const Record& node : file.objects[scene].payload.Records("nodes")) {
            const uint32_t object = node.U32("object");
            float surface = 0.0f;
            // Marked before any mesh is moved, so one water node keeps its mesh in place for every
            // other node that names it, in whichever scene.
            if (object < objectCount && amv::asset::FindNodeFloat(node, "hkSurfaceType", surface) &&
                surface == kPlacementWaterSurface) {
                keep[object] = true;
            }
        }
    }
    AssetFile result = file;
    std::vector<bool> meshTaken(objectCount, false);
    for (const uint32_t scene : scenes) {
        // Worked on as a separate list and stored back at the end, because result.objects grows
        // while the nodes are being changed.
        std::vector<Record> nodes = result.objects[scene].payload.Records("nodes");
        bool changed = false;
        for (const uint32_t index : amv::asset::DepthFirstNodes(nodes)) {
            const uint32_t mesh = nodes[index].U32("object");
            if (mesh >= objectCount || keep[mesh] ||
                file.Resolve(mesh, amv::asset::kMeshKind) == nullptr) {
                continue;
            }
            const PlacementMatrix place = PlacementWorld(nodes, index);
            // Tracked across all scenes, so a second scene naming the same mesh gets a copy as
            // well.
            const bool first = !meshTaken[mesh];
            meshTaken[mesh] = true;
            // Only the first placement may skip the work. If two nodes at the root name mesh 7,
            // the first keeps it as it is and the second, though its matrix is also the identity,
            // gets a copy.
            if (place.IsIdentity() && first) {
                continue;
            }
            bool shared = false;
            for (const uint32_t section : file.objects[mesh].payload.U32s("sections")) {
                // Moving a shared section in place would also shift the other meshes that list it,
                // so even the first placement then gets sections of its own.
                shared = shared || (section < objectCount && sectionUsers[section] > 1);
            }
            std::vector<uint32_t> sections;
            if (!PlacementMoveSections(file, result, mesh, place, !first || shared, sections,
                                       error)) {
                error = "mesh " + file.objects[mesh].payload.String("name") + ": " + error;
                return false;
            }
            if (first) {
                result.objects[mesh].payload.Set("sections", sections);
            } else {
                // Copied from the input, so the new mesh differs from the original only in its
                // section list.
                amv::asset::Object copy = file.objects[mesh];
                copy.payload.Set("sections", sections);
                nodes[index].Set("object", static_cast<uint32_t>(result.objects.size()));
                result.objects.push_back(std::move(copy));
            }
            changed = true;
        }
        if (changed) {
            result.objects[scene].payload.Set("nodes", std::move(nodes));
        }
    }
    // Reached only when every placement succeeded; an earlier return drops `result` with its
    // partial changes.
    file = std::move(result);
    return true;
}
