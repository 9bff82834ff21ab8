// Mesh instances on the CPU, and model files. RayHit on a 10,000-triangle grid (the ray meets the
// last triangle) against a plain Moller-Trumbore loop over the same positions and indices; skinning
// 2,000 vertices over 60 bones against a plain four-weight blend with a ready palette. Both floors
// do less than the instance: no layout reading, no palette building, no normals. A 5 MB model
// file of 50 meshes read and imported into a render model, against copying its bytes. A model
// of meshes hanging from a chain of nodes, imported at four lengths (the time per mesh stays
// flat), and a file of 12,000,000 empty records read (refused before they are made).

#include "animation/scene/FastMeshGeometry.h"
#include "animation/scene/HkxSceneImporter.h"
#include "animation/scene/MeshInstance.h"
#include "animation/scene/MeshRenderModel.h"
#include "core/math/Ray.h"
#include "core/util/MemoryStream.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Pose.h"
#include "properties/rules/IPropertyOperatorFactory.h"
#include "render/scene/IMaterialSource.h"
#include "render/util/VertexStreamLayout.h"
#include "resources/database/KitAssetLoaders.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct BenchVertex {
    float position[3];
    float normal[3];
    uint8_t weights[4];
    uint32_t bones[4];
};

// Owns a packed copy of the vertices and hands out pointers to its own layout and address table.
// The addresses point into m_data, which is sized once in the constructor and not resized
// afterwards; resizing it would leave them dangling. A view from GetStreamLayout is good only
// while this object lives.
class BenchGeometry final : public MeshGeometry {
public:
    BenchGeometry(const std::vector<BenchVertex>& vertices, std::vector<uint16_t> indices)
        : m_indices(std::move(indices)) {
        // Only four slots are set below, so the others have to start out as zero.
        std::memset(&m_layout, 0, sizeof(m_layout));
        const auto count = static_cast<int32_t>(vertices.size());
        m_layout.vertexCount = m_layout.vertexCapacity = count;
        // The first two numbers are the element size and the element count, and their product must
        // match what Put copies further down: 4 x 3 = 12 bytes for positions and normals, 1 x 4 =
        // 4 for weights, 4 x 4 = 16 for bone indices.
        m_layout.SetSlot(VertexSlot::Position, 4, 3, 1);
        m_layout.SetSlot(VertexSlot::Normal, 4, 3, 1);
        m_layout.SetSlot(SkinnedMeshInstance::kWeightSlot, 1, 4, 1);
        m_layout.SetSlot(SkinnedMeshInstance::kIndexSlot, 4, 4, 1);
        // The order matters from here on: the slots must be set before they are arranged, the
        // total size is known only after arranging, and the addresses can be computed only once
        // the buffer exists.
        m_layout.Arrange(VertexArrangement::Interleaved, count);
        m_data.assign(m_layout.TotalSize(), 0);
        m_addresses.data = m_data.data();
        m_addresses.Recompute(m_layout);
        for (int32_t v = 0; v < count; ++v) {
            const BenchVertex& vertex = vertices[static_cast<size_t>(v)];
            Put(VertexSlot::Position, v, vertex.position, 12);
            Put(VertexSlot::Normal, v, vertex.normal, 12);
            Put(SkinnedMeshInstance::kWeightSlot, v, vertex.weights, 4);
            Put(SkinnedMeshInstance::kIndexSlot, v, vertex.bones, 16);
        }
    }
    int32_t GetVertexCount() const override { return m_layout.vertexCount; }
    MeshStreamView GetStreamLayout() override { return {&m_layout, &m_addresses}; }
    int32_t GetIndexCount() const override { return static_cast<int32_t>(m_indices.size()); }
    const uint16_t* GetIndexData() const override { return m_indices.data(); }
    bool IsBaked() const override { return true; }
    const StringToken& GetMorphKey() const override { return m_name; }
    int32_t GetMorphSection() const override { return 0; }
    // The geometry is fixed after construction, so the calls that read back, rebuild or morph
    // vertices report failure or do nothing.
    bool ReadPosition(int32_t, uint32_t, IVertexReadBuffer&) override { return false; }
    bool MakeVertexData(uint32_t) override { return false; }
    void ApplyMorphs() override {}

private:
    void Put(uint32_t slot, int32_t vertex, const void* value, size_t bytes) {
        // A value lies at its slot's base address plus the vertex number times the slot's stride.
        // Copying bytes makes no demand on the alignment of the target.
        std::memcpy(m_addresses.slots[slot] +
                        static_cast<size_t>(vertex) * m_layout.slots[slot].stride,
                    value, bytes);
    }
    VertexStreamLayout m_layout;
    VertexStreamAddresses m_addresses;
    std::vector<uint8_t> m_data;
    std::vector<uint16_t> m_indices;
    StringToken m_name;
};

// A grid of (columns + 1) x (rows + 1) vertices in z = 0, two triangles per cell.
struct Grid {
    Grid(int columns, int rows) {
        // Vertices are stored row by row, so vertex (x, y) has index y * (columns + 1) + x, which
        // the index loop below relies on.
        for (int y = 0; y <= rows; ++y) {
            for (int x = 0; x <= columns; ++x) {
                BenchVertex v{};
                v.position[0] = static_cast<float>(x);
                v.position[1] = static_cast<float>(y);
                v.normal[2] = 1.0f;
                // Spreads the 60 bones over the width. With 39 columns x runs from 0 to 39, giving
                // bone 0 at the left edge and 39 * 60 / 40 = 58 at the right.
                const int bone = (x * 60) / (columns + 1);
                // The two weights add up to 255, so they sum to one after division by 255 and the
                // blend neither shrinks nor stretches the mesh.
                v.weights[0] = 191;
                v.weights[1] = 64;
                v.bones[0] = static_cast<uint32_t>(bone);
                // The second influence is the next bone, and the remainder wraps bone 59 round to
                // 0, so the index stays below 60.
                v.bones[1] = static_cast<uint32_t>((bone + 1) % 60);
                // All bits set marks an influence as unused; the plain blend stops at the first
                // one it meets.
                v.bones[2] = v.bones[3] = ~0u;
                vertices.push_back(v);
            }
        }
        const int width = columns + 1;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                // Indices are 16 bits wide, so a grid may have at most 65,536 vertices. The ones
                // used here have 101 x 51 = 5,151 and 40 x 50 = 2,000.
                const auto a = static_cast<uint16_t>(y * width + x);
                const auto b = static_cast<uint16_t>(a + 1);
                const auto c = static_cast<uint16_t>(a + width);
                const auto d = static_cast<uint16_t>(c + 1);
                // The two triangles share the edge from b to c and wind the same way. In the
                // 100-column grid the first cell gives 0, 1, 101 and 101, 1, 102.
                indices.insert(indices.end(), {a, b, c, c, b, d});
            }
        }
    }
    std::vector<BenchVertex> vertices;
    std::vector<uint16_t> indices;
};

void BM_RayHitInstance(benchmark::State& state) {
    // 100 x 50 cells of two triangles make the 10,000 that the item count below assumes; change
    // both together.
    const Grid grid(100, 50);
    KRIntrusivePointer<RigidMeshInstance> mesh(new RigidMeshInstance(
        nullptr, KRIntrusivePointer<MeshGeometry>(new BenchGeometry(grid.vertices, grid.indices)),
        nullptr, nullptr, nullptr));
    Ray ray;
    // The point (99.75, 49.75) lies in the last cell. Its fractions add up to 1.5, which puts it
    // past the diagonal and so in the cell's second triangle, the last in the index list.
    ray.Set({99.75f, 49.75f, 5.0f}, {0.0f, 0.0f, -10.0f});
    for (auto _ : state) {
        // A new result per pass, so a hit found earlier cannot influence the next search.
        ModelRayHit hit;
        benchmark::DoNotOptimize(mesh->RayHit(Matrix44::Identity(), nullptr, ray, hit));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RayHitInstance);

// The yardstick: Moller-Trumbore over the positions, the nearest parameter kept.
void BM_RayHitPlainLoop(benchmark::State& state) {
    const Grid grid(100, 50);
    const float origin[3] = {99.75f, 49.75f, 5.0f};
    const float direction[3] = {0.0f, 0.0f, -1.0f};
    for (auto _ : state) {
        // The largest finite float, so the first hit found is always nearer.
        float best = 3.4028235e38f;
        for (size_t t = 0; t + 2 < grid.indices.size(); t += 3) {
            const float* p0 = grid.vertices[grid.indices[t]].position;
            const float* p1 = grid.vertices[grid.indices[t + 1]].position;
            const float* p2 = grid.vertices[grid.indices[t + 2]].position;
            const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const float p[3] = {direction[1] * e2[2] - direction[2] * e2[1],
                                direction[2] * e2[0] - direction[0] * e2[2],
                                direction[0] * e2[1] - direction[1] * e2[0]};
            // The determinant approaches zero as the ray becomes parallel to the triangle, and
            // skipping those keeps the division below finite. Both signs are accepted, so
            // triangles count from either side.
            const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
            if (det > -1e-8f && det < 1e-8f) {
                continue;
            }
            const float inv = 1.0f / det;
            const float s[3] = {origin[0] - p0[0], origin[1] - p0[1], origin[2] - p0[2]};
            // Traced for the last triangle, with corners (99, 50), (100, 49) and (100, 50): s is
            // (0.75, -0.25, 5), p is (0, -1, 0) and the determinant is 1, so u is 0.25.
            const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
            if (u < 0.0f || u > 1.0f) {
                continue;
            }
            const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                                s[0] * e1[1] - s[1] * e1[0]};
            // Continuing the example, q is (5, 5, -0.5), so v is 0.5 and u + v = 0.75 is inside.
            // The cell's other triangle gets u = v = 0.75, and the sum of 1.5 rejects it.
            const float v = (direction[0] * q[0] + direction[1] * q[1] + direction[2] * q[2]) * inv;
            if (v < 0.0f || u + v > 1.0f) {
                continue;
            }
            const float distance = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
            // A negative distance lies behind the origin. The last triangle gives 5, the height of
            // the origin above the grid.
            if (distance >= 0.0f && distance < best) {
                best = distance;
            }
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RayHitPlainLoop);

// Builds a skeleton that is a single chain, and a binding that uses all its bones in order.
std::shared_ptr<const SkinBinding> SixtyBones() {
    auto skeleton = std::make_shared<amv::anim::Skeleton>();
    for (int b = 0; b < 60; ++b) {
        // The parent is the bone before, and the first bone gets -1, which makes it the root.
        // Bones and reference pose are filled together so that their indices agree.
        skeleton->bones.push_back({"bone", b - 1});
        amv::anim::QsTransform local;
        local.translation = {1.0f, 0.0f, 0.0f};
        // A turn of one degree about z: the sine and cosine of half a degree. The turns add up
        // along the chain, so the last bone is turned by 60 degrees.
        local.rotation = {0.0f, 0.0f, 0.0087265f, 0.99996192f};
        skeleton->referencePose.push_back(local);
    }
    auto binding = std::make_shared<SkinBinding>();
    binding->skeleton = skeleton;
    for (int b = 0; b < 60; ++b) {
        binding->bones.push_back(b);
        Matrix44 inverseBind;
        // Undoes only a shift of b along x and none of the turning, so it does not cancel the
        // reference pose and the blend has real matrices to work with.
        inverseBind.Translation(-static_cast<float>(b), 0.0f, 0.0f);
        binding->boneFromSkinMesh.push_back(inverseBind);
    }
    return binding;
}

void BM_SkinInstance(benchmark::State& state) {
    const Grid grid(39, 49); // 40 x 50 = 2,000 vertices
    const std::shared_ptr<const SkinBinding> skin = SixtyBones();
    KRIntrusivePointer<SkinnedMeshInstance> mesh(new SkinnedMeshInstance(
        nullptr, KRIntrusivePointer<MeshGeometry>(new BenchGeometry(grid.vertices, grid.indices)),
        skin, nullptr));
    // The pose is built once and left unchanged, so each pass does the same work.
    amv::anim::Pose pose(skin->skeleton);
    uint32_t frame = 0;
    for (auto _ : state) {
        // The frame number rises on every pass, so no pass can be taken for a frame that has
        // already been deformed.
        mesh->Deform(++frame, &pose);
        benchmark::DoNotOptimize(mesh->GetDeformed().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.vertices.size()));
}
BENCHMARK(BM_SkinInstance);

// The yardstick: positions and normals blended over a ready 3 x 4 palette.
void BM_SkinPlainBlend(benchmark::State& state) {
    const Grid grid(39, 49);
    // Twelve floats per bone, three rows of four. Elements 0, 5 and 10 are the diagonal and
    // element 3 is the shift along x, so bone 59 moves a vertex by 0.59.
    std::vector<float> palette(60 * 12);
    for (int b = 0; b < 60; ++b) {
        float* m = &palette[static_cast<size_t>(b) * 12];
        m[0] = m[5] = m[10] = 1.0f;
        m[3] = static_cast<float>(b) * 0.01f;
    }
    std::vector<float> out(grid.vertices.size() * 6);
    for (auto _ : state) {
        for (size_t v = 0; v < grid.vertices.size(); ++v) {
            const BenchVertex& vertex = grid.vertices[v];
            float position[3] = {};
            float normal[3] = {};
            for (int k = 0; k < 4; ++k) {
                // Stops at the first unused influence, so used ones have to come first. The grid
                // fills two of the four, and two are blended per vertex.
                if (vertex.bones[k] == ~0u) {
                    break;
                }
                // Turns the byte into a fraction: 191 becomes about 0.749 and 64 about 0.251.
                const float w = vertex.weights[k] * (1.0f / 255.0f);
                const float* m = &palette[vertex.bones[k] * 12];
                for (int r = 0; r < 3; ++r) {
                    position[r] +=
                        w * (m[4 * r] * vertex.position[0] + m[4 * r + 1] * vertex.position[1] +
                             m[4 * r + 2] * vertex.position[2] + m[4 * r + 3]);
                    // A normal is a direction, so the shift in the fourth column is left out. The
                    // result is not brought back to unit length.
                    normal[r] +=
                        w * (m[4 * r] * vertex.normal[0] + m[4 * r + 1] * vertex.normal[1] +
                             m[4 * r + 2] * vertex.normal[2]);
                }
            }
            // Six floats per vertex, position first, so vertex 2 starts at float 12.
            std::memcpy(&out[v * 6], position, sizeof(position));
            std::memcpy(&out[v * 6 + 3], normal, sizeof(normal));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.vertices.size()));
}
BENCHMARK(BM_SkinPlainBlend);

// 50 meshes of one section of 8,700 positions each: 5.2 MB of vertex blocks.
std::vector<uint8_t> FiftyMeshFile() {
    namespace asset = amv::asset;
    const asset::KindRegistry& kinds = asset::KindRegistry::Shared();
    constexpr int32_t kCount = 8700;
    VertexStreamLayout layout;
    layout.Reset();
    layout.vertexCount = layout.vertexCapacity = kCount;
    layout.SetSlot(VertexSlot::Position, 4, 3, 1);
    layout.Arrange(VertexArrangement::Interleaved, kCount);
    layout.dataWord = kPackedDataWord;
    // The block is a header followed by 8,700 x 12 = 104,400 bytes of positions left at zero. The
    // layout goes into the header, four bytes in, and must be complete before it is copied.
    std::vector<uint8_t> block(kPackedBlockHeader + static_cast<size_t>(kCount) * 12, 0);
    std::memcpy(block.data() + 4, &layout, sizeof(layout));
    asset::AssetFile file;
    const asset::FieldSpec* nodeSpec = nullptr;
    // Looks up the description of the scene's "nodes" field, needed to make node records. The
    // conditional keeps an earlier match while the loop goes on. Both the "scene" kind and the
    // field have to exist in the registry, as the pointers are used unchecked.
    for (const asset::FieldSpec& fieldSpec : kinds.Find("scene")->fields) {
        nodeSpec = fieldSpec.name == "nodes" ? &fieldSpec : nodeSpec;
    }
    std::vector<asset::Record> nodes;
    for (int m = 0; m < 50; ++m) {
        asset::Object section = asset::MakeObject(kinds, "section");
        section.payload.Set("vertices", block);
        // Two triangles are enough here: the vertex block makes up nearly all of the file.
        section.payload.Set("indices", std::vector<uint16_t>{0, 1, 2, 2, 1, 3});
        file.objects.push_back(section);
        asset::Object mesh = asset::MakeObject(kinds, "mesh");
        mesh.payload.Set("sections",
                         std::vector<uint32_t>{static_cast<uint32_t>(file.objects.size() - 1)});
        file.objects.push_back(mesh);
        asset::Record node = asset::MakeRecord(nodeSpec->fields);
        node.Set("name", "part" + std::to_string(m));
        // No parent: all fifty nodes are roots, unlike the chained file further down.
        node.Set("parent", int32_t{-1});
        node.Set("object", static_cast<uint32_t>(file.objects.size() - 1));
        nodes.push_back(node);
    }
    asset::Object scene = asset::MakeObject(kinds, "scene");
    scene.payload.Set("nodes", nodes);
    file.objects.push_back(scene);
    return asset::WriteAsset(kinds, file);
}

// This class and the four after it answer the importer with null, false or an empty pointer, so
// the timing covers the meshes and nodes and not bounds, modifiers, materials or textures from
// elsewhere.
class NoSectionBounds final : public SectionBoundsProvider {
public:
    std::unique_ptr<BoundingVolumeSet> GetSectionBounds(const amv::asset::AssetFile&, uint32_t,
                                                        int32_t) override {
        return nullptr;
    }
};
class NoNodeClaims final : public SceneNodeHandler {
public:
    bool Claim(const std::vector<amv::asset::Record>&, uint32_t, uint32_t, ModelMesh&) override {
        return false;
    }
};
class NoOperators final : public IPropertyOperatorFactory {
public:
    TransformModifier* Create(int32_t, const float*) override { return nullptr; }
};
class NoMaterialFiles final : public IMaterialSource {
public:
    KRIntrusivePointer<IRenderMaterial> RequestMaterial(const char*) override { return {}; }
};
class NoDefaults final : public ModelMaterialDefaults {
public:
    KRIntrusivePointer<IRenderMaterial> MakeDefault() override { return {}; }
    ITextureResource* MissingTexture() override { return nullptr; }
};

void BM_LoadAndImportFiftyMeshes(benchmark::State& state) {
    std::vector<uint8_t> bytes = FiftyMeshFile();
    NoSectionBounds bounds;
    NoNodeClaims claims;
    NoOperators operators;
    NoMaterialFiles materials;
    NoDefaults defaults;
    HkxSceneImporter importer(bounds, operators, claims, materials, defaults, nullptr);
    for (auto _ : state) {
        // Each pass needs a new stream to read from the first byte again, and a new container and
        // model to fill. Making and destroying them is part of the time.
        MemoryStream stream(static_cast<uint32_t>(bytes.size()), bytes.data());
        KRIntrusivePointer<HkxContainerResource> container(
            new HkxContainerResource(UnicodeStringToken(u"Objects/Big/big")));
        if (!container->Load(stream)) {
            state.SkipWithError("the file did not load");
            // The benchmark library expects the loop to be left at once after an error is
            // reported.
            break;
        }
        KRIntrusivePointer<MeshRenderModel> model(
            new MeshRenderModel(UnicodeStringToken(u"Objects/Big/big")));
        importer.Import(*model, u"Objects/Big/big", *container);
        benchmark::DoNotOptimize(model->MeshCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadAndImportFiftyMeshes)->Unit(benchmark::kMicrosecond);

// The yardstick: the file's bytes copied once, as any load must at least read them.
void BM_ReadFiftyMeshBytes(benchmark::State& state) {
    std::vector<uint8_t> bytes = FiftyMeshFile();
    std::vector<uint8_t> copy;
    for (auto _ : state) {
        // Only the first pass allocates; later ones copy into the capacity already there.
        copy.assign(bytes.begin(), bytes.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadFiftyMeshBytes)->Unit(benchmark::kMicrosecond);

// A chain of `count` nodes, each the child of the one before and the owner of a mesh of one
// small section.
std::vector<uint8_t> ChainedNodeFile(int64_t count) {
    namespace asset = amv::asset;
    const asset::KindRegistry& kinds = asset::KindRegistry::Shared();
    VertexStreamLayout layout;
    layout.Reset();
    // Four vertices of 12 bytes, the smallest mesh that the two triangles below can index, so the
    // cost per node outweighs the vertex data.
    layout.vertexCount = layout.vertexCapacity = 4;
    layout.SetSlot(VertexSlot::Position, 4, 3, 1);
    layout.Arrange(VertexArrangement::Interleaved, 4);
    layout.dataWord = kPackedDataWord;
    std::vector<uint8_t> block(kPackedBlockHeader + 4 * 12, 0);
    std::memcpy(block.data() + 4, &layout, sizeof(layout));
    const asset::FieldSpec* nodeSpec = nullptr;
    for (const asset::FieldSpec& fieldSpec : kinds.Find("scene")->fields) {
        nodeSpec = fieldSpec.name == "nodes" ? &fieldSpec : nodeSpec;
    }
    asset::AssetFile file;
    std::vector<asset::Record> nodes;
    for (int64_t n = 0; n < count; ++n) {
        asset::Object section = asset::MakeObject(kinds, "section");
        section.payload.Set("vertices", block);
        section.payload.Set("indices", std::vector<uint16_t>{0, 1, 2, 2, 1, 3});
        file.objects.push_back(std::move(section));
        asset::Object mesh = asset::MakeObject(kinds, "mesh");
        mesh.payload.Set("sections",
                         std::vector<uint32_t>{static_cast<uint32_t>(file.objects.size() - 1)});
        file.objects.push_back(std::move(mesh));
        asset::Record node = asset::MakeRecord(nodeSpec->fields);
        node.Set("name", "link" + std::to_string(n));
        // Node 0 gets -1 and is the root; node n hangs from node n - 1. A parent thus always
        // stands before its child in the list, and the depth equals the number of nodes.
        node.Set("parent", static_cast<int32_t>(n - 1));
        // The node's mesh was appended just before, so node n refers to object 2n + 1.
        node.Set("object", static_cast<uint32_t>(file.objects.size() - 1));
        nodes.push_back(std::move(node));
    }
    asset::Object scene = asset::MakeObject(kinds, "scene");
    scene.payload.Set("nodes", std::move(nodes));
    file.objects.push_back(std::move(scene));
    return asset::WriteAsset(kinds, file);
}

// Importing a model whose meshes hang from a chain of nodes: the time per mesh stays flat as
// the chain grows (the fitted complexity is printed after the case).
void BM_ImportChainedNodes(benchmark::State& state) {
    std::vector<uint8_t> bytes = ChainedNodeFile(state.range(0));
    MemoryStream stream(static_cast<uint32_t>(bytes.size()), bytes.data());
    KRIntrusivePointer<HkxContainerResource> container(
        new HkxContainerResource(UnicodeStringToken(u"Objects/Chain/chain")));
    // The file is loaded once ahead of the loop, so only the import is timed, and every pass
    // imports from the same container.
    if (!container->Load(stream)) {
        state.SkipWithError("the file did not load");
        return;
    }
    NoSectionBounds bounds;
    NoNodeClaims claims;
    NoOperators operators;
    NoMaterialFiles materials;
    NoDefaults defaults;
    HkxSceneImporter importer(bounds, operators, claims, materials, defaults, nullptr);
    for (auto _ : state) {
        // A new model each pass, so that meshes do not pile up from one import to the next.
        KRIntrusivePointer<MeshRenderModel> model(
            new MeshRenderModel(UnicodeStringToken(u"Objects/Chain/chain")));
        importer.Import(*model, u"Objects/Chain/chain", *container);
        benchmark::DoNotOptimize(model->MeshCount());
    }
    // Tells the library which size this run belongs to, so it can fit a growth curve over the four
    // lengths. A linear fit means a constant time per mesh.
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportChainedNodes)
    ->Arg(625)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// A scene node of `count` attribute records with nothing in them, eight bytes each in the file.
std::vector<uint8_t> EmptyRecordFile(int64_t count) {
    // The file is put together byte by byte, without building any records in memory first. The
    // payload comes first because its size has to be written ahead of it.
    std::vector<uint8_t> payload;
    const auto word = [&payload](uint32_t value) {
        // Writes the lowest byte first whatever the machine's byte order: 0x3f800000 becomes 00 00
        // 80 3f.
        for (int b = 0; b < 4; ++b) {
            payload.push_back(static_cast<uint8_t>(value >> (8 * b)));
        }
    };
    for (const uint32_t value : {0u, 1u, 0u, 0xffffffffu, 16u}) {
        word(value);
    }
    for (int i = 0; i < 16; ++i) {
        // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix and get the bits of the
        // float 1, which makes it the identity.
        word(i % 5 == 0 ? 0x3f800000u : 0u);
    }
    word(amv::asset::kNoRef);
    word(static_cast<uint32_t>(count));
    // Appends all the records at once as zero bytes. The count of 12,000,000 takes 96,000,000
    // bytes, and it has to match the word written just above.
    payload.resize(payload.size() + static_cast<size_t>(count) * 8, 0);
    word(0);
    std::vector<uint8_t> file;
    const auto fileWord = [&file](uint32_t value) {
        for (int b = 0; b < 4; ++b) {
            file.push_back(static_cast<uint8_t>(value >> (8 * b)));
        }
    };
    // The last word, 5, is the length of the name "scene" that follows; the two must be changed
    // together.
    for (const uint32_t value : {amv::asset::kAssetMagic, amv::asset::kAssetVersion, 1u, 5u}) {
        fileWord(value);
    }
    file.insert(file.end(), {'s', 'c', 'e', 'n', 'e'});
    // With 24 other words in the payload, this is 96,000,096 for 12,000,000 records, well within
    // 32 bits.
    fileWord(static_cast<uint32_t>(payload.size()));
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

// Reading a file of nothing but empty records, which would take 16 times its size in memory:
// refused before the records are made. Run alone (--benchmark_filter) under a memory meter for
// the peak.
void BM_ReadEmptyAttributeRecords(benchmark::State& state) {
    const std::vector<uint8_t> bytes = EmptyRecordFile(state.range(0));
    for (auto _ : state) {
        // A new file object per pass, so nothing read earlier is kept. It is destroyed inside the
        // loop, so freeing whatever was made counts as well.
        amv::asset::AssetFile file;
        const amv::asset::ReadResult result = amv::asset::ReadAsset(
            amv::asset::KindRegistry::Shared(), bytes.data(), bytes.size(), file);
        // The outcome is only kept from being optimised away; the case does not stop or fail on
        // it.
        benchmark::DoNotOptimize(result.ok);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadEmptyAttributeRecords)->Arg(12'000'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
