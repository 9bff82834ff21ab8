/*
 * Exercises the helpers of the render system without a graphics device: dynamic buffers, the
 * buffer registry, transform state, parameter blocks, light rigs and debug drawing. A FakeDevice
 * stands in for the device, writes its calls down as text and can be told to fail, so many
 * expectations are about exact calls and their order. Parameter blocks are run against a material
 * that stores the floats it is given. Light rigs are pushed on a manager, and the results are read
 * back from the device's ambient, the light handles and the manager's float block.
 */
#include "RenderSystemTestSupport.h"

#include "core/math/Plane.h"
#include "core/util/FrameClock.h"
#include "render/lighting/FogParamBlock.h"
#include "render/lighting/LightRigManager.h"
#include "render/system/DebugDraw.h"
#include "render/system/DynamicBuffers.h"
#include "render/system/IndexedObjectTable.h"
#include "render/system/MeshBufferRegistry.h"
#include "render/system/ParamBlock.h"
#include "render/system/TransformState.h"
#include "render/util/VertexElement.h"
#include "render/util/VertexFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

std::vector<std::string> LocksOf(const std::vector<std::string>& calls) {
    std::vector<std::string> locks;
    for (const std::string& call : calls) {
        // Substring match, so vb.CreateDynamic and vb.Lock both pass; calls with neither word are
        // left out.
        if (call.find("Lock") != std::string::npos || call.find("Create") != std::string::npos) {
            locks.push_back(call);
        }
    }
    return locks;
}

// --- Dynamic buffers

TEST(DynamicVertexBufferTest, LocksAppendWithNoOverwriteAndDiscardWhenStartingOver) {
    FakeDevice device;
    DynamicVertexBuffer buffer(&device);
    void* data = nullptr;
    // One request and what it must give: first is the returned index of the first vertex, lock the
    // logged byte offset, byte size and flag, where 1 is discard and 2 is no-overwrite.
    struct Step {
        uint32_t count;
        uint32_t stride;
        int32_t first;
        const char* lock;
    };
    // 100 bytes, then 10 x 24 from byte 120 (vertex 5), then a request that does not fit
    // wraps to 0 with discard, then one larger than the buffer makes it again at that size.
    const Step steps[] = {
        {25, 4, 0, "vb.Lock 0 100 1"},
        {10, 24, 5, "vb.Lock 120 240 2"},
        {21835, 24, 0, "vb.Lock 0 524040 1"},
        {1, 600000, 0, "vb.Lock 0 600000 1"},
    };
    // Step 2 starts at 120 because 100 is rounded up to a multiple of the stride 24, and it ends
    // at 360. Step 3 would end at 360 + 524040 = 524400, past the capacity, although 524040 bytes
    // fit from offset 0.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.lock);
        // Cleared per step, so after the loop the log holds the last step alone, which the LocksOf
        // check below needs.
        device.buffers.calls.clear();
        EXPECT_EQ(buffer.Lock(step.count, step.stride, &data), step.first);
        EXPECT_NE(data, nullptr);
        EXPECT_EQ(device.buffers.calls.back(), step.lock);
    }
    EXPECT_EQ(buffer.GetCapacity(), 600000u);
    EXPECT_EQ(LocksOf(device.buffers.calls),
              (std::vector<std::string>{"vb.CreateDynamic 600000", "vb.Lock 0 600000 1"}));
    // The first buffer was deleted when the larger one replaced it; the second is still alive
    // here.
    EXPECT_EQ(device.buffers.created, 2);
    EXPECT_EQ(device.buffers.deleted, 1);
}

TEST(DynamicVertexBufferTest, FailuresGiveMinusOneAndTheNextLockTriesAgain) {
    FakeDevice device;
    DynamicVertexBuffer buffer(&device);
    // Not null to begin with, so the check below proves that a failed Lock writes null.
    void* data = &device;
    // Set after the constructor has run and still felt by Lock, so the device buffer is made on
    // the first Lock and not before.
    device.buffers.failCreate = true;
    EXPECT_EQ(buffer.Lock(4, 16, &data), -1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
    device.buffers.failCreate = false;
    device.buffers.failLock = true;
    EXPECT_EQ(buffer.Lock(4, 16, &data), -1);
    EXPECT_EQ(buffer.GetOffset(), 0u) << "a failed lock claims no room";
    device.buffers.failLock = false;
    EXPECT_EQ(buffer.Lock(4, 16, &data), 0);
    // A zero count or stride is refused with -1 even though the device works normally.
    EXPECT_EQ(buffer.Lock(0, 16, &data), -1);
    EXPECT_EQ(buffer.Lock(4, 0, &data), -1);

    // Loss drops the device buffer; the reset makes it again from the start.
    buffer.Release();
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
    buffer.Restore();
    EXPECT_NE(buffer.GetBuffer(), nullptr);
    // The lock of 4 x 16 bytes had moved the offset to 64. The remade buffer has none of that
    // data, so writing starts at 0 again.
    EXPECT_EQ(buffer.GetOffset(), 0u);
    buffer.Bind(16);
    EXPECT_EQ(device.buffers.calls.back(), "vb.Stream 0 16");
}

TEST(DynamicIndexBufferTest, LocksCountIndicesAndReportFailuresAsDocumented) {
    FakeDevice device;
    DynamicIndexBuffer buffer(&device);
    void* data = nullptr;
    EXPECT_EQ(buffer.Lock(0, &data), -1);
    EXPECT_EQ(buffer.Lock(6, &data), 0);
    // Indices take 2 bytes: 6 of them lock 12 bytes, and the next 3 start at byte 12, which is
    // index 6.
    EXPECT_EQ(device.buffers.calls.back(), "ib.Lock 0 12 1");
    EXPECT_EQ(buffer.Lock(3, &data), 6);
    EXPECT_EQ(device.buffers.calls.back(), "ib.Lock 12 6 2");
    // 65530 indices are 131060 bytes; behind the 18 bytes already used they no longer fit, so the
    // lock starts over.
    EXPECT_EQ(buffer.Lock(65530, &data), 0);
    EXPECT_EQ(device.buffers.calls.back(), "ib.Lock 0 131060 1") << "wrapped with discard";
    device.buffers.failLock = true;
    data = &device;
    // Unlike the vertex buffer, a failed device lock returns 0 here, which is also a valid first
    // index. Callers have to test data for null; -1 is the answer to a zero count.
    EXPECT_EQ(buffer.Lock(2, &data), 0);
    EXPECT_EQ(data, nullptr);
    device.buffers.failLock = false;

    // The length is in bytes, as the logged 4 shows, whereas Lock counts indices.
    buffer.Fill("abcd", 4);
    EXPECT_EQ(device.buffers.calls.back(), "ib.Fill 4");
    buffer.Release();
    buffer.Fill("abcdef", 6);
    EXPECT_EQ(device.buffers.calls.back(), "ib.Fill 6") << "made again before filling";
}

// --- Mesh buffer registry and its table

TEST(IndexedObjectTableTest, FreedIndicesComeBackOnceAndNewestFirst) {
    IndexedObjectTable<int> table(true);
    EXPECT_EQ(table.Add(nullptr), -1);
    // The ints are handed to the table; the test keeps no pointer to delete them by.
    EXPECT_EQ(table.Add(new int(1)), 0);
    EXPECT_EQ(table.Add(new int(2)), 1);
    EXPECT_EQ(table.Add(new int(3)), 2);
    table.Remove(0);
    table.Remove(2);
    table.Remove(2); // an empty slot: ignored, not freed twice
    table.Remove(7);
    EXPECT_EQ(table.GetCount(), 1u);
    // The free indices are 0, then 2, and are taken from the end: 2, 0, then a fresh 3. Had the
    // second Remove(2) freed the index again, the next two Adds would both have got 2.
    EXPECT_EQ(table.Add(new int(4)), 2);
    EXPECT_EQ(table.Add(new int(5)), 0);
    EXPECT_EQ(table.Add(new int(6)), 3) << "index 2 was handed out once only";
    EXPECT_EQ(*table.Get(2), 4);
    EXPECT_EQ(table.Get(-1), nullptr);
    EXPECT_EQ(table.Get(9), nullptr);
    EXPECT_EQ(table.GetCount(), 4u);
}

TEST(MeshBufferRegistryTest, MakesRegistersAndFollowsTheDevice) {
    FakeDevice device;
    MeshBufferRegistry registry(&device);
    VertexFormat format;
    format.AddElement(VertexElements::Position3D());
    format.AddElement(VertexElements::Normal());

    std::unique_ptr<VertexBufferHandle> vertices(registry.CreateVertexBuffer(&format, 10, true));
    ASSERT_NE(vertices, nullptr);
    // Position and normal are three floats each, 24 bytes a vertex, so 10 vertices make 240 bytes.
    // The last logged number follows the bool argument, as the 0 of the index buffer below shows.
    EXPECT_EQ(device.buffers.calls.back(), "vb.Create 240 1 1");
    EXPECT_EQ(vertices->GetVertexCount(), 10u);
    EXPECT_EQ(vertices->GetFormat(), &format);
    EXPECT_NE(registry.GetVertexBuffer(vertices->GetBufferId()), nullptr);

    std::unique_ptr<IndexBufferHandle> indices(registry.CreateIndexBuffer(30, false));
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(device.buffers.calls.back(), "ib.Create 60 1 0");
    EXPECT_EQ(indices->GetIndexCount(), 30u);

    device.buffers.calls.clear();
    registry.OnDeviceLost();
    registry.OnDeviceReset();
    // Vertex buffers are told before index buffers, on loss and on reset alike.
    EXPECT_EQ(device.buffers.calls,
              (std::vector<std::string>{"vb.Lost", "ib.Lost", "vb.Reset", "ib.Reset"}));

    // The handle outlives the release and still gives its id, which no longer finds a buffer.
    registry.ReleaseVertexBuffer(vertices->GetBufferId());
    EXPECT_EQ(registry.GetVertexBuffer(vertices->GetBufferId()), nullptr);
    EXPECT_EQ(registry.GetVertexBufferCount(), 0u);
}

TEST(MeshBufferRegistryTest, NoHandleForAZeroCountOrABufferThatWasNotMade) {
    FakeDevice device;
    MeshBufferRegistry registry(&device);
    VertexFormat format;
    format.AddElement(VertexElements::Position3D());
    EXPECT_EQ(registry.CreateVertexBuffer(&format, 0, true), nullptr);
    EXPECT_EQ(registry.CreateIndexBuffer(0, true), nullptr);
    device.buffers.failCreate = true;
    EXPECT_EQ(registry.CreateVertexBuffer(&format, 4, true), nullptr);
    EXPECT_EQ(registry.CreateIndexBuffer(4, true), nullptr);
    EXPECT_EQ(registry.GetVertexBufferCount() + registry.GetIndexBufferCount(), 0u);
    EXPECT_EQ(device.buffers.created, device.buffers.deleted) << "refused buffers are not kept";
    device.buffers.failCreate = false;
    device.noBufferObjects = true;
    EXPECT_EQ(registry.CreateVertexBuffer(&format, 4, true), nullptr);
}

// --- Transform state

Matrix44 ScaledAndMoved() {
    Matrix44 world;
    world.Scaling(2.0f, 2.0f, 2.0f);
    Matrix44 move;
    move.Translation(5.0f, -3.0f, 7.0f);
    // Vectors are rows, so the left factor acts first: scale, then move. The translation row stays
    // (5, -3, 7); the other order would double it.
    return world * move;
}

TEST(TransformStateTest, DerivedMatricesAreComputedOnlyWhenReadAfterAChange) {
    TransformState state;
    Matrix44 view;
    view.Translation(0.0f, 0.0f, -4.0f);
    const float eye[4] = {0.0f, 0.0f, 4.0f, 1.0f};
    state.SetView(view, eye);
    state.SetWorld(ScaledAndMoved());
    state.SetWorld(ScaledAndMoved());
    // Counted from here, so that whatever the setters may have computed is left out.
    const uint32_t before = state.GetComputeCount();
    const Matrix44 wvp = state.WorldViewProjection();
    EXPECT_EQ(state.GetComputeCount() - before, 2u) << "view x projection, then world x that";
    // 7 from the world plus -4 from the view, with the projection still the identity.
    EXPECT_FLOAT_EQ(wvp.At(3, 2), 3.0f);
    state.WorldViewProjection();
    EXPECT_EQ(state.GetComputeCount() - before, 2u);

    state.WorldView();
    state.WorldInverse();
    state.ViewInverse();
    const uint32_t settled = state.GetComputeCount();
    Matrix44 projection;
    projection.Scaling(1.0f, 1.0f, 0.5f);
    state.SetProjection(projection);
    // A new projection makes the two products with the projection stale. The two inverse
    // transposes are in the set for another reason: nothing has read them yet. World-view and the
    // plain inverses do not depend on the projection, so reading them again below computes
    // nothing.
    EXPECT_EQ(state.GetDirtyFlags(),
              TransformState::kWorldViewProjection | TransformState::kViewProjection |
                  TransformState::kWorldInverseTranspose | TransformState::kViewInverseTranspose);
    state.WorldView();
    state.WorldInverse();
    state.ViewInverse();
    EXPECT_EQ(state.GetComputeCount(), settled);
}

TEST(TransformStateTest, WorldInverseTransposeHasUnitRowsAndNoTranslation) {
    TransformState state;
    state.SetWorld(ScaledAndMoved());
    // The scale of 2 would leave rows of length 0.5 in the inverse transpose; they are brought to
    // length 1. WorldInverse itself keeps its 0.5.
    const Matrix44& m = state.WorldInverseTranspose();
    for (int r = 0; r < 3; ++r) {
        const float length =
            std::sqrt(m.At(r, 0) * m.At(r, 0) + m.At(r, 1) * m.At(r, 1) + m.At(r, 2) * m.At(r, 2));
        EXPECT_NEAR(length, 1.0f, 1e-6f) << "row " << r;
    }
    EXPECT_EQ(m.At(3, 0), 0.0f);
    EXPECT_EQ(m.At(3, 1), 0.0f);
    EXPECT_EQ(m.At(3, 2), 0.0f);
    EXPECT_EQ(m.At(3, 3), 1.0f);
    EXPECT_NEAR(state.WorldInverse().At(0, 0), 0.5f, 1e-6f);
}

TEST(TransformStateTest, NormalsOfAYawedAndUnevenlyScaledWorldBendWithTheScale) {
    // x stretched four times, then yawed and moved: the face x + y = 1 of the model becomes
    // x / 4 + y = 1, whose normal is (1/4, 1, 0) before the yaw.
    Matrix44 scale;
    scale.Scaling(4.0f, 1.0f, 1.0f);
    Matrix44 yaw;
    yaw.RotationYawPitchRoll(0.7f, 0.0f, 0.0f);
    Matrix44 move;
    move.Translation(3.0f, -2.0f, 5.0f);
    TransformState state;
    state.SetWorld(scale * yaw * move);
    Vector3 normal;
    // The rows must keep their 1/4 : 1 : 1 ratio. Bringing each row to length 1 by itself would
    // lose the scale and give the direction (1, 1, 0) before the yaw.
    state.WorldInverseTranspose().RotateVector(Vector3(1.0f, 1.0f, 0.0f), normal);
    Vector3 expected;
    yaw.RotateVector(Vector3(0.25f, 1.0f, 0.0f), expected);
    // Both vectors are normalised because the comparison is about direction, not length.
    normal.Normalize();
    expected.Normalize();
    EXPECT_NEAR(normal.x, expected.x, 1e-4f);
    EXPECT_NEAR(normal.y, expected.y, 1e-4f);
    EXPECT_NEAR(normal.z, expected.z, 1e-4f);
}

// --- Parameter blocks

class TestBlock final : public ParamBlock {
public:
    explicit TestBlock(ParamBlockIdAllocator* ids) : ParamBlock(ids) {}
    // Empty, since the tests below need the id a block takes and gives back, not its values.
    void Update(const ParamBlockContext&) override {}
};

TEST(ParamBlockTest, IdsAreReusedLowestFirst) {
    ParamBlockIdAllocator ids;
    EXPECT_EQ(ids.Allocate(), 0u);
    EXPECT_EQ(ids.Allocate(), 1u);
    EXPECT_EQ(ids.Allocate(), 2u);
    ids.Release(0);
    EXPECT_EQ(ids.Allocate(), 0u);
    EXPECT_EQ(ids.Allocate(), 3u);
    {
        // Takes the lowest free id, 4, and gives it back when the scope ends.
        TestBlock block(&ids);
        EXPECT_EQ(block.GetId(), 4u);
    }
    EXPECT_FALSE(ids.IsUsed(4));
}

TEST(ParamBlockSetTest, AddsOnceAndOrdersByIdBits) {
    ParamBlockIdAllocator ids;
    std::vector<std::unique_ptr<TestBlock>> blocks;
    // A fresh allocator gives ids 0 to 9 in turn, so blocks[i] has id i.
    for (int i = 0; i < 10; ++i) {
        blocks.push_back(std::make_unique<TestBlock>(&ids));
    }
    ParamBlockSet low;
    EXPECT_TRUE(low.Add(blocks[1].get()));
    EXPECT_FALSE(low.Add(blocks[1].get()));
    EXPECT_EQ(low.GetBlocks().size(), 1u);
    ParamBlockSet high;
    high.Add(blocks[9].get()); // its bit lives in a second byte
    ParamBlockSet mixed;
    mixed.Add(blocks[2].get());
    mixed.Add(blocks[0].get());
    ParamBlockSet same;
    same.Add(blocks[1].get());
    struct Case {
        const ParamBlockSet* a;
        const ParamBlockSet* b;
        int sign;
    };
    const Case cases[] = {
        {&low, &high, -1},   {&high, &low, 1},   {&low, &mixed, -1},    {&low, &same, 0},
        {nullptr, &low, -1}, {&low, nullptr, 1}, {nullptr, nullptr, 0},
    };
    // With bit i for id i, low is 010 and mixed is 101 in binary, so low comes first although
    // mixed has the lowest id. A null set comes before a set, and two nulls are equal.
    for (const Case& c : cases) {
        const int result = ParamBlockSet::Compare(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so that the sign alone is compared.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
    ASSERT_EQ(mixed.GetBlocks().size(), 2u);
    EXPECT_LT(mixed.GetBlocks()[0], mixed.GetBlocks()[1]) << "kept sorted by address";
    EXPECT_TRUE(mixed.Remove(blocks[0].get()));
    EXPECT_FALSE(mixed.Remove(blocks[0].get()));
    mixed.Clear();
    const ParamBlockSet empty;
    // Clear has to wipe the id bits along with the block list, or the cleared set would still
    // differ from an empty one.
    EXPECT_EQ(ParamBlockSet::Compare(&mixed, &empty), 0);
}

// Records what blocks write into a material.
class RecordingMaterial final : public IParamBlockMaterial {
public:
    void SetParameterValue(const ParamBlockBinding& binding, const void* data) override {
        const auto* floats = static_cast<const float*>(data);
        // Reads the full bound size from data, whatever the size of the block's value. assign
        // replaces the values of an earlier update.
        values[binding.parameterIndex].assign(floats, floats + binding.size / sizeof(float));
    }
    // Keyed by parameter index. Reading with [] adds an empty entry, so absence has to be tested
    // with empty() or count().
    std::map<uint32_t, std::vector<float>> values;
};

TEST(ParamBlockTest, BlocksWriteOnlyTheParametersTheEffectBound) {
    ParamBlockIdAllocator ids;
    SceneParameters scene(nullptr);
    FogParamBlock fog(nullptr, &ids, &scene);
    fog.Init();
    EXPECT_EQ(scene.GetSceneBlocks().GetBlocks().size(), 1u);
    RecordingMaterial material;
    ParamBlockBinding unbound{0, 16, false};
    ParamBlockContext context;
    context.material = &material;
    context.params = &unbound;
    context.paramCount = 1;
    fog.Update(context);
    EXPECT_TRUE(material.values.empty());
    ParamBlockBinding bound{3, 16, true};
    context.params = &bound;
    fog.Update(context);
    EXPECT_EQ(material.values[3], (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));

    FrameClock clock(nullptr, 2500);
    FrameTimeBlock frameTime(&ids, &clock);
    ParamBlockBinding time{5, 4, true};
    context.params = &time;
    frameTime.Update(context);
    // The seconds since the clock started, not its millisecond counter.
    EXPECT_EQ(material.values[5], std::vector<float>{clock.GetTime()});
}

// A camera standing still, for the environment-map block.
class StillCamera final : public ICameraPoseSource {
public:
    bool GetCameraPose(Vector3& eye, Vector3& viewDirection) const override {
        eye = Vector3(1.0f, 2.0f, 3.0f);
        viewDirection = Vector3(0.0f, 0.0f, 1.0f);
        return true;
    }
};

// An effect may declare a block's parameter larger than the block's value: the material gets
// what a parameter of the value's own size gets, then zeros, and nothing beyond the value is
// read (the address checks see it).
TEST(ParamBlockTest, ParametersDeclaredLargerThanTheValueGetZerosAfterIt) {
    ParamBlockIdAllocator ids;
    SceneParameters scene(nullptr);
    FogParamBlock fog(nullptr, &ids, &scene);
    fog.Init();
    FrameClock clock(nullptr, 2500);
    FrameTimeBlock frameTime(&ids, &clock);
    StillCamera camera;
    EnvMapTransformBlock envMap(&ids, &camera);
    FakeDevice device;
    LightRigManager lights(&device, &ids, &scene);
    lights.Init();
    struct Case {
        const char* name;
        ParamBlock* block;
        // Size in bytes of each value the block writes, in parameter order; the light rig has two.
        std::vector<uint32_t> valueBytes;
    };
    const Case cases[] = {
        {"fog", &fog, {16}},
        {"frame time", &frameTime, {4}},
        {"environment map", &envMap, {64}},
        {"light rig", lights.GetParamBlock(), {64, 16}},
    };
    auto update = [](ParamBlock& block, const std::vector<ParamBlockBinding>& bindings,
                     RecordingMaterial& material) {
        ParamBlockContext context;
        context.material = &material;
        context.params = bindings.data();
        context.paramCount = bindings.size();
        block.Update(context);
    };
    for (const Case& c : cases) {
        std::vector<ParamBlockBinding> exact;
        for (uint32_t i = 0; i < c.valueBytes.size(); ++i) {
            exact.push_back({i, c.valueBytes[i], true});
        }
        RecordingMaterial own;
        // The reference: what the block writes when a parameter has exactly the value's size.
        update(*c.block, exact, own);
        // Four times the value, and more than a small value buffer holds.
        for (const uint32_t factor : {4u, 0u}) {
            SCOPED_TRACE(std::string(c.name) + (factor != 0 ? " x4" : " 1 KiB"));
            std::vector<ParamBlockBinding> larger = exact;
            for (ParamBlockBinding& binding : larger) {
                // Factor 0 stands for a fixed 1 KiB instead of a multiple. For fog, 16 bytes
                // become 64 in one round and 1024 in the other.
                binding.size = factor != 0 ? binding.size * factor : 1024;
            }
            RecordingMaterial material;
            update(*c.block, larger, material);
            for (uint32_t i = 0; i < larger.size(); ++i) {
                std::vector<float> expected = own.values[i];
                // Guards the comparison: had the block written nothing, own.values[i] would be
                // empty and the padding below would expect plain zeros.
                ASSERT_EQ(expected.size(), exact[i].size / 4);
                // For fog at 64 bytes that is 4 values followed by 12 zeros.
                expected.resize(larger[i].size / 4, 0.0f);
                EXPECT_EQ(material.values[i], expected) << "parameter " << i;
            }
        }
    }
}

TEST(EnvMapTransformTest, LookingAlongYUsesTheFallbackAxes) {
    // Down the y axis the ground-plane side vanishes: side (0, -dz, dy) and up (1, 0, 0).
    const Matrix44 m = EnvMapTransformBlock::ComputeTransform(Matrix44(), Vector3(0.0f, 0.0f, 0.0f),
                                                              Vector3(0.0f, -3.0f, 0.0f));
    float u = 0.0f;
    float v = 0.0f;
    float w = 0.0f;
    // A normal along the camera's side maps to u = 1 (0.5 + 0.5), along its up to v = 1. The axes
    // are normalised with the processor's estimate (1.5 x 2^-12 relative error, its exact bits
    // differing between processors), hence the tolerance.
    constexpr float kEstimate = 4e-4f;
    // The view (0, -3, 0) gives the side (0, 0, -3), or (0, 0, -1) at unit length. This normal
    // equals it, so u = 0.5 x 1 + 0.5 = 1; it is at right angles to the up axis, so v stays at
    // 0.5.
    TransformPointComponents(m, 0.0f, 0.0f, -1.0f, u, v, w);
    EXPECT_NEAR(u, 1.0f, kEstimate);
    EXPECT_NEAR(v, 0.5f, kEstimate);
    TransformPointComponents(m, 1.0f, 0.0f, 0.0f, u, v, w);
    EXPECT_NEAR(u, 0.5f, kEstimate);
    EXPECT_NEAR(v, 1.0f, kEstimate);
    EXPECT_EQ(w, 0.0f);
}

// --- Light rigs

class LightRigManagerTest : public ::testing::Test {
protected:
    // Each light gets a handle and a track, added in step so that index i means the same light in
    // both lists. The handle's intensity of 0.5 goes into the ambient overflow, while the track
    // has 2.0. The fixture owns the rig, so the returned pointer is good until rigs drops it.
    LightRig* MakeRig(int lights, float ambient) {
        auto rig = std::make_unique<LightRig>(&manager);
        for (int i = 0; i < lights; ++i) {
            // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns
            // void.
            EXPECT_TRUE(rig->AddLightHandle());
            LightHandle* handle = rig->GetHandles().back();
            handle->enabled = true;
            handle->light->intensity = 0.5f;
            handle->light->color = RALColor{1.0f, 0.5f, 0.0f, 1.0f};
            LightTrack track;
            track.current.direction[0] = static_cast<float>(i + 1);
            track.current.intensity = 2.0f;
            rig->lights.push_back(track);
        }
        rig->currentAmbient = RALColor{ambient, ambient, ambient, 1.0f};
        rigs.push_back(std::move(rig));
        return rigs.back().get();
    }

    FakeDevice device;
    ParamBlockIdAllocator ids;
    SceneParameters scene{nullptr};
    LightRigManager manager{&device, &ids, &scene};
    // Declared last so that it is destroyed first: the rigs were given a pointer to the manager,
    // which in turn was given the device, the ids and the scene above it.
    std::vector<std::unique_ptr<LightRig>> rigs;
};

TEST_F(LightRigManagerTest, AFiveLightRigShowsThreeAndFoldsTheRestIntoTheAmbient) {
    manager.Init();
    EXPECT_EQ(scene.GetSceneBlocks().GetBlocks().size(), 1u);
    LightRig* rig = MakeRig(5, 0.1f);
    device.calls.clear();
    manager.PushLightRig(rig);
    int enabled = 0;
    for (const std::string& call : device.calls) {
        // Adds 1 for a LightEnable call that ends in 1, the kind that switches a light on.
        enabled += call.rfind("LightEnable", 0) == 0 && call.back() == '1';
    }
    EXPECT_EQ(enabled, 3);
    // 0.33 x 0.5 x (1, 0.5, 0) from each of lights 4 and 5.
    EXPECT_NEAR(rig->GetAmbientOverflow().r, 0.33f, 1e-6f);
    EXPECT_NEAR(rig->GetAmbientOverflow().g, 0.165f, 1e-6f);
    // The rig's own 0.1 plus the overflow of 0.33. The same sum stands in the block at float 12,
    // where the ambient begins.
    EXPECT_NEAR(device.ambient.r, 0.43f, 1e-6f);
    const float* block = manager.GetLightRigBlock();
    EXPECT_EQ(block[0], 1.0f) << "light 1 only";
    EXPECT_EQ(block[4], 2.0f);
    EXPECT_EQ(block[7], 2.0f);
    EXPECT_NEAR(block[12], 0.43f, 1e-6f);
    EXPECT_EQ(block[15], 1.0f);
    EXPECT_EQ(manager.TopLightRig(), rig);
}

TEST_F(LightRigManagerTest, PoppingTheLastRigRestoresTheAmbientOfBeforeTheFirstPush) {
    manager.Init();
    // Set after Init, so getting it back shows that the ambient is saved at the first push and not
    // earlier. The second push must not overwrite the saved value with the outer rig's 0.5.
    device.ambient = RALColor{0.2f, 0.3f, 0.4f, 1.0f};
    LightRig* outer = MakeRig(1, 0.5f);
    LightRig* inner = MakeRig(1, 0.8f);
    manager.PushLightRig(outer);
    manager.PushLightRig(inner);
    EXPECT_EQ(device.ambient.r, 0.8f);
    EXPECT_FALSE(outer->GetHandles()[0]->applied) << "the outer rig's light is off";
    manager.PopLightRig();
    EXPECT_EQ(device.ambient.r, 0.5f);
    EXPECT_TRUE(outer->GetHandles()[0]->applied);
    manager.PopLightRig();
    EXPECT_EQ(device.ambient.r, 0.2f);
    EXPECT_EQ(device.ambient.b, 0.4f);
    EXPECT_EQ(manager.TopLightRig(), nullptr);
    // One pop more than there were pushes has to be harmless.
    manager.PopLightRig();
}

TEST_F(LightRigManagerTest, ResetMakesEveryLightUploadAgainAndNoRigLeavesZeroRows) {
    manager.Init();
    LightRig* rig = MakeRig(2, 0.0f);
    manager.PushLightRig(rig);
    manager.PopLightRig();
    for (LightHandle* handle : rig->GetHandles()) {
        EXPECT_FALSE(handle->dirty);
    }
    // The rig is no longer on the stack, and its lights are reached all the same: marking is not
    // limited to the active rig.
    manager.MarkLightsDirty();
    for (LightHandle* handle : rig->GetHandles()) {
        EXPECT_TRUE(handle->dirty);
    }
    LightRig* empty = MakeRig(0, 0.25f);
    manager.PushLightRig(empty);
    const float* block = manager.GetLightRigBlock();
    // The 12 floats before the ambient must not keep anything from the two-light rig shown
    // earlier.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(block[i], 0.0f);
    }
    EXPECT_EQ(block[12], 0.25f);

    // Releasing a rig frees its table slots once each.
    manager.PopLightRig();
    const uint32_t before = manager.GetLightTable().GetCount();
    // rigs[0] is the two-light rig, hence two slots fewer.
    rigs.erase(rigs.begin());
    EXPECT_EQ(manager.GetLightTable().GetCount(), before - 2);
}

TEST_F(LightRigManagerTest, TheShadowParameterFollowsTheActiveRig) {
    manager.Init();
    RecordingMaterial material;
    // Parameter 0 is unbound and must stay unwritten; parameter 1 takes the shadow colour.
    ParamBlockBinding bindings[2] = {{0, 64, false}, {1, 16, true}};
    ParamBlockContext context;
    context.material = &material;
    context.params = bindings;
    context.paramCount = 2;
    manager.GetParamBlock()->Update(context);
    // With no rig active, the shadow falls back to black with alpha 1.
    EXPECT_EQ(material.values[1], (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
    LightRig* rig = MakeRig(1, 0.0f);
    TimeOfDayKey noon;
    noon.shadow = RALColor{0.1f, 0.2f, 0.3f, 0.4f};
    rig->timesOfDay.push_back(noon);
    // An index into timesOfDay; the shadow colour comes from the key it selects.
    rig->currentTimeOfDay = 0;
    manager.PushLightRig(rig);
    manager.GetParamBlock()->Update(context);
    EXPECT_EQ(material.values[1], (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(material.values.count(0), 0u);
    manager.PopLightRig();
}

// --- Debug drawing

TEST(DebugDrawTest, CompositeShapesWrapThemselvesOnce) {
    std::vector<std::string> log;
    // The recorder writes into log, which is declared first and so outlives it.
    DebugDraw draw(new RecordingShapeDraw(log), nullptr);
    // From (1, 0, 0) with length 2 the x axis ends at x = 3. The three lines share one Begin and
    // End instead of having a pair each.
    draw.DrawAxes(Vector3(1.0f, 0.0f, 0.0f), 2.0f, true);
    // The sizes are full extents: 2 x 4 x 6 gives corners at minus and plus (1, 2, 3).
    draw.DrawBox(Vector3(), 2.0f, 4.0f, 6.0f, RALColor{}, true);
    draw.DrawSphere(Vector3(), 3.0f, RALColor{}, 8, false);
    Plane plane;
    plane.normal = Vector3(0.0f, 1.0f, 0.0f);
    // Points p of the plane satisfy normal . p + d = 0, so d = -2 puts it through (0, 2, 0), the
    // point expected in the log.
    plane.d = -2.0f;
    draw.DrawPlane(plane, 1.0f, RALColor{}, false, true);
    draw.DrawCapsule(Vector3(), Vector3(0.0f, 1.0f, 0.0f), 0.5f, RALColor{}, false);
    draw.DrawPoint(Vector3(), RALColor{}, false);
    const std::vector<std::string> expected = {
        "Begin",
        "Line (1,0,0) (3,0,0) [1,0,0]",
        "Line (1,0,0) (1,2,0) [0,1,0]",
        "Line (1,0,0) (1,0,2) [0,0,1]",
        "End",
        "Begin",
        "WireBox (-1,-2,-3) (1,2,3)",
        "End",
        "Sphere 3 wire W",
        "Plane (0,2,0)",
        "SolidCylinder 0.5 0.5",
        "SolidBox (0,0,0) 0.02 0.02 0.02",
    };
    EXPECT_EQ(log, expected);
}

} // namespace
