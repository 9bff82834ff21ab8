/*
 * Exercises mesh geometry, mesh instances and the render model that holds them, using small
 * hand-made shapes whose results can be worked out on paper. The first half builds fixtures:
 * in-memory geometry, bounds with a fixed answer, stages that record what is queued, and a camera
 * with an identity projection. The tests then put instances into a model or queue them directly,
 * and check which meshes are shown, where rays hit, which queues receive work and how a two-bone
 * skin deforms. A second group draws through a real device object on a dummy window, where an
 * observer and the call log show what reached the device. Order matters in several tests, because
 * hiding, deformation and draw objects depend on the calls made before.
 */
#include "animation/scene/MeshElementIndexList.h"
#include "animation/scene/MeshInstance.h"
#include "animation/scene/MeshRenderModel.h"
#include "core/math/Ray.h"
#include "core/platform/KRPlatform.h"
#include "messages/AddEntityToViewMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "physics/scene/SceneBounds.h"
#include "platform/behavior/anim/Pose.h"
#include "platform/gpu/Device.h"
#include "platform/os/Window.h"
#include "properties/ListPropertyValues.h"
#include "render/entity/EntityView.h"
#include "render/entity/HiddenMeshTypes.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/QueueStage.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/RenderMaterial.h"
#include "render/scene/SceneObjects.h"
#include "render/util/VertexStreamLayout.h"
#include "tests/render/entity/ViewFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One corner before it is packed. The defaults matter: a plain vertex faces +z and has no
// influences, so tests fill in only what they check.
struct MeshVertex {
    Vector3 position;
    Vector3 normal{0.0f, 0.0f, 1.0f};
    float uv[2] = {};
    uint8_t weights[4] = {};
    // All ones marks an unused influence and ends the vertex's bone list, so zero stays free to
    // mean the first bone.
    uint32_t bones[4] = {~0u, ~0u, ~0u, ~0u};
};

// Geometry over vertices of its own, interleaved: position, normal, one texture set and, when
// skinned, weights and bone indices.
class TestGeometry final : public MeshGeometry {
public:
    // Packs the vertices into one owned buffer. The layout has to be complete before the buffer
    // can be sized, and the buffer must exist before slot addresses are computed from it; only
    // then can Put write.
    TestGeometry(const std::vector<MeshVertex>& vertices, std::vector<uint16_t> indices,
                 const char* name, bool skinned = false)
        : m_indices(std::move(indices)), m_name(name) {
        // The layout is cleared first so that slots not set below, such as weights and bone
        // indices on a rigid mesh, stay zero.
        std::memset(&m_layout, 0, sizeof(m_layout));
        const auto count = static_cast<int32_t>(vertices.size());
        m_layout.vertexCount = count;
        m_layout.vertexCapacity = count;
        // The arguments must agree with the byte counts given to Put: three 4-byte values make the
        // 12 bytes of a position or normal, two make the 8 bytes of a texture pair. Below, four
        // 1-byte weights make 4 bytes and four 4-byte indices make 16.
        m_layout.SetSlot(VertexSlot::Position, 4, 3, 1);
        m_layout.SetSlot(VertexSlot::Normal, 4, 3, 1);
        m_layout.SetSlot(VertexSlot::TexCoord, 4, 2, 1);
        if (skinned) {
            m_layout.SetSlot(SkinnedMeshInstance::kWeightSlot, 1, 4, 1);
            m_layout.SetSlot(SkinnedMeshInstance::kIndexSlot, 4, 4, 1);
        }
        m_layout.Arrange(VertexArrangement::Interleaved, count);
        // Sized once and not resized afterwards. The slot addresses computed next point into this
        // storage, so growing it later would leave them dangling.
        m_data.assign(m_layout.TotalSize(), 0);
        m_addresses.data = m_data.data();
        m_addresses.Recompute(m_layout);
        for (int32_t v = 0; v < count; ++v) {
            const MeshVertex& vertex = vertices[static_cast<size_t>(v)];
            Put(VertexSlot::Position, v, &vertex.position, 12);
            Put(VertexSlot::Normal, v, &vertex.normal, 12);
            Put(VertexSlot::TexCoord, v, vertex.uv, 8);
            if (skinned) {
                Put(SkinnedMeshInstance::kWeightSlot, v, vertex.weights, 4);
                Put(SkinnedMeshInstance::kIndexSlot, v, vertex.bones, 16);
            }
        }
    }

    int32_t GetVertexCount() const override { return m_layout.vertexCount; }
    MeshStreamView GetStreamLayout() override { return {&m_layout, &m_addresses}; }
    int32_t GetIndexCount() const override { return static_cast<int32_t>(m_indices.size()); }
    const uint16_t* GetIndexData() const override { return m_indices.data(); }
    bool IsBaked() const override { return true; }
    const StringToken& GetMorphKey() const override { return m_name; }
    int32_t GetMorphSection() const override { return 0; }
    bool ReadPosition(int32_t vertex, uint32_t slot, IVertexReadBuffer& out) override {
        return m_addresses.ReadPosition(m_layout, vertex, slot, out);
    }
    // Refuses to make a separate copy of the vertex data; readers use the interleaved buffer
    // behind GetStreamLayout.
    bool MakeVertexData(uint32_t /*bytes*/) override { return false; }
    void ApplyMorphs() override {}

private:
    // Finds the value at slot base plus vertex times stride, which is what makes one routine serve
    // the interleaved layout. The caller must pass the slot's own size, since a larger count would
    // run into the next slot of the same vertex.
    void Put(uint32_t slot, int32_t vertex, const void* value, size_t bytes) {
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

// A unit quad in the z = 0 plane from (0, 0) to (1, 1), split along its diagonal.
KRIntrusivePointer<MeshGeometry> Quad(const char* name = "quad", float z = 0.0f) {
    // Texture coordinates equal the corner's x and y, so a hit at local (0.25, 0.75) must report
    // uv (0.25, 0.75). The index list {0, 1, 2, 2, 1, 3} shares the edge from (1, 0) to (0, 1), so
    // points with x + y = 1, such as (0.5, 0.5), lie on both triangles.
    std::vector<MeshVertex> vertices(4);
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (size_t i = 0; i < 4; ++i) {
        vertices[i].position = {corners[i][0], corners[i][1], z};
        vertices[i].uv[0] = corners[i][0];
        vertices[i].uv[1] = corners[i][1];
    }
    return KRIntrusivePointer<MeshGeometry>(new TestGeometry(vertices, {0, 1, 2, 2, 1, 3}, name));
}

// Bounds that count as outside every frustum when told so, and accept points below a limit.
class FakeBounds final : public BoundingVolumeSet {
public:
    // The flag is fixed at construction and ignores the frustum and the matrix, so a culling test
    // depends on the mesh's reaction alone and not on real geometry.
    explicit FakeBounds(bool outside = false) : m_outside(outside) {}
    bool IsOutside(const Frustum& /*frustum*/, const Matrix44& /*world*/) const override {
        return m_outside;
    }
    float GetMaxExtent() const override { return 1.0f; }
    Vector3 GetReferencePoint() const override { return {}; }
    void Draw(DebugDraw& /*draw*/, const Matrix44& /*world*/) const override {}
    bool VisitTransformed(BoundsVisitor& /*visitor*/, const Matrix44& /*world*/) const override {
        return true;
    }
    // Returns a separate object with the same answer, which lets a test tell a cloned mesh's
    // bounds from the original's by address.
    std::unique_ptr<BoundingVolumeSet> Clone() const override {
        return std::make_unique<FakeBounds>(m_outside);
    }
    // Only x decides and the radius is ignored: the origin is accepted, a point at x = 2 is
    // refused.
    bool Accepts(const Vector3& point, float /*radius*/) const override { return point.x < 1.0f; }

private:
    bool m_outside;
};

// Builds an unskinned instance without a material. The default of null bounds is a case of its
// own: such a mesh makes a model's acceptance query fail.
KRIntrusivePointer<RigidMeshInstance> Rigid(KRIntrusivePointer<MeshGeometry> geometry,
                                            std::vector<int32_t> hideIds = {},
                                            std::unique_ptr<BoundingVolumeSet> bounds = nullptr) {
    KRIntrusivePointer<RigidMeshInstance> mesh(
        new RigidMeshInstance(nullptr, std::move(geometry), nullptr, std::move(bounds), nullptr));
    mesh->SetHideIds(std::move(hideIds));
    return mesh;
}

// Keeps a copy of each submission instead of sorting or drawing it, so a test can count the
// entries and later call Draw on a recorded renderable itself. The mesh that was submitted should
// stay alive until then.
class RecordingStage final : public QueueStage {
public:
    RecordingStage() : QueueStage(nullptr, nullptr) {}
    void Submit(const QueueSubmission& submission) override { items.push_back(submission); }
    std::vector<QueueSubmission> items;
};

// The list is given the addresses of the stages beside it in this object. Copying a Stages would
// leave the copy's list pointing at the first object's stages, so it is built in place and used
// there.
struct Stages {
    Stages() {
        for (int i = 0; i < StageList::kCount; ++i) {
            list.Set(i, &stage[i]);
        }
    }
    RecordingStage stage[StageList::kCount];
    StageList list;
};

// Gives an identity projection and leaves Unproject's outputs untouched. What the tests need from
// it, the position and the axes set by LookAt, comes from the base class.
class PerspectiveStub final : public RenderCamera {
public:
    void SetProjectionMatrix(const Matrix44& /*projection*/) override {}
    void BuildProjection(Matrix44& out) const override { out.SetIdentity(); }
    void Unproject(float /*u*/, float /*v*/, Vector3& /*o*/, Vector3& /*d*/) const override {}
};

// The ray starts at z = 5 and its direction is 10 long, so it ends at z = -5 and crosses z = 0
// halfway. A quad at z = 0 is therefore 5 away and one at z = 1 is 4 away, with squared distances
// 25 and 16.
Ray DownAt(float x, float y) {
    Ray ray;
    ray.Set({x, y, 5.0f}, {0.0f, 0.0f, -10.0f});
    return ray;
}

TEST(MeshElementIndexListTest, OneEntryPerElementInOrderEachLeadingBackToItsList) {
    struct Counted final : IMeshElementSource {
        int32_t count = 0;
        int32_t GetElementCount() const override { return count; }
    };
    for (const int32_t count : {3, 1, 0, -2}) {
        SCOPED_TRACE(count);
        Counted source;
        source.count = count;
        MeshElementIndexList list(source);
        EXPECT_EQ(&list.GetSource(), &source);
        // A negative count must act like zero: -2 gives an empty list, not a huge unsigned size.
        // This is an assert because the loop below walks the list by its size.
        ASSERT_EQ(list.GetEntries().size(), static_cast<size_t>(std::max(count, 0)));
        for (size_t i = 0; i < list.GetEntries().size(); ++i) {
            EXPECT_EQ(list.GetEntries()[i].index, static_cast<int32_t>(i));
            EXPECT_EQ(list.GetEntries()[i].owner, &list);
        }
    }
}

// Walks one model through a chain of visibility changes, so each expectation depends on the state
// left by the steps above it. The plain mesh has no hide ids and can be hidden only singly; the
// marked one carries 0 and 2.
TEST(MeshRenderModelTest, ShowRuleFollowsHideIdsAndSingleHiding) {
    KRIntrusivePointer<MeshRenderModel> model(
        new MeshRenderModel(UnicodeStringToken(u"m"), nullptr));
    auto plain = Rigid(Quad("plain"));
    auto marked = Rigid(Quad("marked"), {0, 2});
    model->AddMesh(KRIntrusivePointer<MeshInstance>(plain.Get()));
    model->AddMesh(KRIntrusivePointer<MeshInstance>(marked.Get()));
    ASSERT_TRUE(model->IsShown(*marked));

    // One shared id is enough to hide: the marked mesh has 2 in its list, and that its 0 is not
    // named makes no difference.
    model->SetHideIds({2});
    EXPECT_FALSE(model->IsShown(*marked));
    EXPECT_TRUE(model->IsShown(*plain));
    // Shown one by one, the hide ids are not consulted...
    model->SetMeshShown(*marked, true);
    EXPECT_TRUE(model->IsShown(*marked));
    // ...until they are set again.
    model->SetHideIds({2});
    EXPECT_FALSE(model->IsShown(*marked));

    // The two single choices differ in how long they last. Setting the hide ids drops an earlier
    // single showing, as seen above, but does not undo a single hiding.
    model->SetMeshShown(*plain, false);
    model->SetHideIds({});
    EXPECT_TRUE(model->IsShown(*marked));
    EXPECT_FALSE(model->IsShown(*plain)) << "hidden singly stays hidden";

    // The model's list was just emptied, so type 0 is now the only one in it, and it matches the
    // marked mesh's other id.
    model->AddHiddenType(0);
    EXPECT_FALSE(model->IsShown(*marked));
    model->SetMeshesShownByName(StringToken("plain"), true);
    EXPECT_TRUE(model->IsShown(*plain));
    EXPECT_EQ(model->MeshCount(), 2u);
    // Valid indices are 0 and 1. One past the end gives an empty pointer, not an error.
    EXPECT_FALSE(model->GetMesh(2));
    EXPECT_EQ(model->FindMeshByName(StringToken("marked")).Get(), marked.Get());
    // The comparison goes by name: these are freshly made meshes that were never added, and only
    // the one called "marked" finds a match.
    EXPECT_TRUE(model->HasMeshNamedAs(*Rigid(Quad("marked"))));
    EXPECT_FALSE(model->HasMeshNamedAs(*Rigid(Quad("other"))));
}

// A mesh hidden on its own stays hidden when a mapper replaces it; the list of single hidings
// named the replaced mesh, which the model no longer holds.
TEST(MeshRenderModelTest, ReplacedMeshesKeepTheirPlaceAndTheirSingleHiding) {
    KRIntrusivePointer<MeshRenderModel> model(
        new MeshRenderModel(UnicodeStringToken(u"m"), nullptr));
    auto hidden = Rigid(Quad("hidden"));
    auto shown = Rigid(Quad("shown"));
    model->AddMesh(KRIntrusivePointer<MeshInstance>(hidden.Get()));
    model->AddMesh(KRIntrusivePointer<MeshInstance>(shown.Get()));
    model->SetMeshShown(*hidden, false);

    class Swap final : public MeshMapper {
    public:
        // Makes a new mesh that keeps only the name. It has no hide ids of its own, so if its
        // model still hides it, the reason can only be the single hiding carried over.
        KRIntrusivePointer<MeshInstance> Map(MeshInstance& mesh) override {
            return KRIntrusivePointer<MeshInstance>(Rigid(Quad(mesh.GetMeshName().CStr())).Get());
        }
    } swap;
    model->ReplaceMeshes(swap);
    ASSERT_EQ(model->MeshCount(), 2u);
    auto* hiddenNow = dynamic_cast<MeshInstance*>(model->GetMesh(0).Get());
    auto* shownNow = dynamic_cast<MeshInstance*>(model->GetMesh(1).Get());
    // The local pointer still holds the old mesh, so its address cannot have been reused, and a
    // different address proves a real replacement.
    ASSERT_NE(hiddenNow, hidden.Get());
    EXPECT_FALSE(model->IsShown(*hiddenNow));
    EXPECT_TRUE(model->IsShown(*shownNow));
    // Setting the hide ids makes the model work out visibility again. The hiding has to survive
    // that too, not just the replacement itself.
    model->SetHideIds({});
    EXPECT_FALSE(model->IsShown(*hiddenNow)) << "hidden singly stays hidden";
    EXPECT_TRUE(model->IsShown(*shownNow));
}

// Clones a clone, to show that the source does not form a chain. One mesh is hidden singly and the
// other by hide id 3, because the two kinds of hiding must both be copied but stay distinct.
TEST(MeshRenderModelTest, ClonesShareTheFirstSourceAndKeepSingleHiding) {
    KRIntrusivePointer<MeshRenderModel> original(
        new MeshRenderModel(UnicodeStringToken(u"m"), nullptr));
    auto hidden = Rigid(Quad("a"));
    original->AddMesh(KRIntrusivePointer<MeshInstance>(hidden.Get()));
    original->AddMesh(KRIntrusivePointer<MeshInstance>(Rigid(Quad("b"), {3}).Get()));
    original->SetHideIds({3});
    original->SetMeshShown(*hidden, false);

    KRIntrusivePointer<RenderModel> first = original->Clone();
    auto* firstModel = dynamic_cast<MeshRenderModel*>(first.Get());
    ASSERT_NE(firstModel, nullptr);
    KRIntrusivePointer<RenderModel> second = firstModel->Clone();
    auto* secondModel = dynamic_cast<MeshRenderModel*>(second.Get());
    ASSERT_NE(secondModel, nullptr);
    // Both clones name the original as their source; the second does not name the first, although
    // it was cloned from it.
    EXPECT_EQ(firstModel->GetSource(), original.Get());
    EXPECT_EQ(secondModel->GetSource(), original.Get());
    EXPECT_EQ(secondModel->GetName(), original->GetName());

    ASSERT_EQ(secondModel->MeshCount(), 2u);
    auto* a = dynamic_cast<MeshInstance*>(secondModel->GetMesh(0).Get());
    auto* b = dynamic_cast<MeshInstance*>(secondModel->GetMesh(1).Get());
    EXPECT_NE(a, hidden.Get());
    EXPECT_FALSE(secondModel->IsShown(*a)) << "hidden singly in the clone too";
    EXPECT_FALSE(secondModel->IsShown(*b)) << "hide ids copied";
    // Clearing the clone's ids separates the two causes: "b" was hidden by id 3 and returns, while
    // "a" was hidden singly and does not.
    secondModel->SetHideIds({});
    EXPECT_TRUE(secondModel->IsShown(*b));
    EXPECT_FALSE(secondModel->IsShown(*a));
}

// The entity's own "HideTypes" and the view's hidden types both hide, in the view's instance of
// the model: the view setting its list when it makes the renderable, and again whenever the
// registry changes, leaves the entity's own types in force. The shared model hides nothing.
TEST(MeshRenderModelTest, AnEntitysOwnHiddenTypesHoldBesideTheViewsList) {
    // Declared before the service that takes its address, so it is destroyed after the service.
    KRMessageManager messages;
    view_test::FixtureResources resources;
    EntityViewService service(&messages, &resources, nullptr, nullptr);
    KRIntrusivePointer<MeshRenderModel> model(new MeshRenderModel(UnicodeStringToken(u"m")));
    model->AddMesh(KRIntrusivePointer<MeshInstance>(Rigid(Quad("body")).Get()));
    model->AddMesh(KRIntrusivePointer<MeshInstance>(Rigid(Quad("hat"), {3}).Get()));
    model->AddMesh(KRIntrusivePointer<MeshInstance>(Rigid(Quad("scarf"), {5}).Get()));
    resources.models["Fixture"] = KRIntrusivePointer<RenderModel>(model.Get());
    KRIntrusivePointer<view_test::FixtureEntity> entity(new view_test::FixtureEntity(7));
    entity->SetModel(u"Fixture");
    // The types are stored as floats in the entity's property map, so 3.0 has to match the integer
    // hide id 3, which belongs to "hat".
    entity->map->Set(StringToken("HideTypes"), FloatListPropertyValue::Create({3.0f}));
    KRIntrusivePointer<AddEntityToViewMessage> add(
        new AddEntityToViewMessage(MsgType::AddEntityToView, entity.Get(), StringToken("")));
    // Sending the message is what makes the service create the renderable and its own instance of
    // the model, so the entity's model and properties must be set before this.
    messages.Send(add.Get());

    const EntityRenderable* renderable = service.GetView().FindRenderable(*entity);
    ASSERT_NE(renderable, nullptr);
    auto* instance = dynamic_cast<MeshRenderModel*>(renderable->GetInstance());
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(instance, model.Get());
    // Lists the names of the visible meshes in model order, so one comparison checks both which
    // are shown and that the order is unchanged.
    auto shown = [](const MeshRenderModel& of) {
        std::vector<std::string> names;
        for (size_t i = 0; i < of.MeshCount(); ++i) {
            auto* mesh = dynamic_cast<MeshInstance*>(of.GetMesh(i).Get());
            if (mesh != nullptr && of.IsShown(*mesh)) {
                names.emplace_back(mesh->GetMeshName().CStr());
            }
        }
        return names;
    };
    EXPECT_EQ(shown(*instance), (std::vector<std::string>{"body", "scarf"}));
    // The view now hides 5 and the entity still hides 3, which leaves only "body". Emptying the
    // same layer afterwards must bring back "scarf" but not "hat".
    service.GetHiddenTypes().SetLayer({5}, 1);
    EXPECT_EQ(shown(*instance), (std::vector<std::string>{"body"}));
    service.GetHiddenTypes().SetLayer({}, 1);
    EXPECT_EQ(shown(*instance), (std::vector<std::string>{"body", "scarf"}));
    EXPECT_EQ(shown(*model), (std::vector<std::string>{"body", "hat", "scarf"}));

    // A copy of the instance hides what the instance hides.
    KRIntrusivePointer<RenderModel> copy = instance->Clone();
    auto* copied = dynamic_cast<MeshRenderModel*>(copy.Get());
    ASSERT_NE(copied, nullptr);
    // Emptying the ordinary list does not reveal "hat", so the entity's types are kept apart from
    // that list and travel with the copy.
    copied->SetHideIds({});
    EXPECT_EQ(shown(*copied), (std::vector<std::string>{"body", "scarf"}));
}

TEST(MeshRenderModelTest, RayHitKeepsTheStrictlyNearerMeshAndItsOutputs) {
    KRIntrusivePointer<MeshRenderModel> model(
        new MeshRenderModel(UnicodeStringToken(u"m"), nullptr));
    // With no meshes the search fails and leaves the record at its "no hit" value, so a caller can
    // pass the same record on to another model.
    ModelRayHit empty;
    EXPECT_FALSE(model->RayHit(Matrix44::Identity(), nullptr, DownAt(0.5f, 0.5f), empty));
    EXPECT_EQ(empty.distanceSquared, ModelRayHit::kNone);

    // The farthest quad is added first and the two at z = 1 tie, so the result cannot come from
    // taking the first or the last mesh without comparing distances.
    model->AddMesh(KRIntrusivePointer<MeshInstance>(Rigid(Quad("low", 0.0f)).Get()));
    model->AddMesh(KRIntrusivePointer<MeshInstance>(Rigid(Quad("high", 1.0f)).Get()));
    model->AddMesh(KRIntrusivePointer<MeshInstance>(Rigid(Quad("same", 1.0f)).Get()));
    Matrix44 parent;
    parent.Translation(10.0f, 0.0f, 0.0f);
    Vector3 point;
    float uv[2] = {};
    ModelRayHit hit;
    hit.point = &point;
    hit.texCoord0 = uv;
    // The parent moves the quads by 10 in x, so world x = 10.25 is local 0.25. Point and distance
    // come back in world units while uv stays the quad's own. The nearest quad is at z = 1, and 5
    // - 1 = 4 gives 16.
    ASSERT_TRUE(model->RayHit(parent, nullptr, DownAt(10.25f, 0.75f), hit));
    EXPECT_NEAR(hit.distanceSquared, 16.0f, 0.01f);
    EXPECT_NEAR(point.x, 10.25f, 1e-5f);
    EXPECT_NEAR(point.z, 1.0f, 1e-5f);
    EXPECT_NEAR(uv[0], 0.25f, 1e-5f);
    EXPECT_NEAR(uv[1], 0.75f, 1e-5f);

    // A record that already holds a nearer hit keeps it.
    ModelRayHit nearer;
    // The nearest quad here is at squared distance 16, which does not beat 1. The call still
    // answers true, so true alone does not mean that the record changed.
    nearer.distanceSquared = 1.0f;
    EXPECT_TRUE(model->RayHit(parent, nullptr, DownAt(10.5f, 0.5f), nearer));
    EXPECT_EQ(nearer.distanceSquared, 1.0f);
    ModelRayHit miss;
    EXPECT_FALSE(model->RayHit(parent, nullptr, DownAt(0.5f, 0.5f), miss));

    // A slanted ray from beside the high quad that meets the low one at its centre, or stops
    // short of it.
    struct Slant {
        // Scales the ray's length. At 1 the direction is (2, 2, -2), and halfway along it the ray
        // is at (10.5, 0.5, 0), the low quad's centre. At 0.4 it is (0.8, 0.8, -0.8) and ends at z
        // = 0.2, above the quad. The start lies at the high quad's level but outside its edges.
        float reach;
        bool hits;
    };
    for (const Slant& slant : {Slant{1.0f, true}, Slant{0.4f, false}}) {
        Ray ray;
        ray.Set({9.5f, -0.5f, 1.0f}, Vector3{1.0f, 1.0f, -1.0f} * (2.0f * slant.reach));
        ModelRayHit through;
        through.point = &point;
        EXPECT_EQ(model->RayHit(parent, nullptr, ray, through), slant.hits) << slant.reach;
        if (slant.hits) {
            EXPECT_NEAR(point.x, 10.5f, 1e-4f);
            EXPECT_NEAR(point.y, 0.5f, 1e-4f);
            EXPECT_NEAR(point.z, 0.0f, 1e-4f);
        }
    }
}

// The hit search runs in the instance's own units; the distance it answers is the world's, so
// that a scaled model's hit compares rightly with another model's.
TEST(MeshRenderModelTest, AScaledModelsHitDistanceIsMeasuredInTheWorld) {
    KRIntrusivePointer<MeshRenderModel> model(
        new MeshRenderModel(UnicodeStringToken(u"m"), nullptr));
    model->AddMesh(KRIntrusivePointer<MeshInstance>(Rigid(Quad("low", 0.0f)).Get()));
    struct Case {
        float scale;
        float yaw;
        float distance; // from the ray's start, z = 5, to the quad, z = 0 in the world
    };
    // The yaw is about z and the quad lies in z = 0, so neither scale nor yaw changes the world
    // distance of 5. An answer that differs between the cases would show that instance units
    // leaked out.
    for (const Case& c : {Case{2.0f, 0.0f, 5.0f}, Case{0.5f, 1.0f, 5.0f}, Case{3.0f, 2.5f, 5.0f}}) {
        Matrix44 scale;
        scale.Scaling(c.scale, c.scale, c.scale);
        Matrix44 yaw;
        yaw.RotationAxis(c.yaw, {0.0f, 0.0f, 1.0f});
        Matrix44 move;
        move.Translation(10.0f, 0.0f, 0.0f);
        Matrix44 turned;
        // The order is scale, then yaw, then move. With the move last, the offset of 10 is neither
        // scaled nor turned.
        scale.Multiply(yaw, turned);
        Matrix44 parent;
        turned.Multiply(move, parent);
        Vector3 corner;
        // The ray is aimed at wherever local (0.25, 0.25) ends up, so it hits inside the quad
        // under each scale and yaw.
        parent.TransformPoint(corner, {0.25f, 0.25f, 0.0f});
        Ray ray;
        ray.Set({corner.x, corner.y, 5.0f}, {0.0f, 0.0f, -10.0f});
        Vector3 point;
        ModelRayHit hit;
        hit.point = &point;
        ASSERT_TRUE(model->RayHit(parent, nullptr, ray, hit)) << c.scale;
        EXPECT_NEAR(point.z, 0.0f, 1e-4f) << c.scale;
        EXPECT_NEAR(hit.distanceSquared, c.distance * c.distance, 0.01f) << c.scale;
        // Another model's hit 4 units off is nearer and stays.
        ModelRayHit nearer;
        // Scale 2 shows why units matter: the quad is 5 away in the world but 2.5 in the
        // instance's units. Compared unconverted, 6.25 would beat 16 and wrongly replace the
        // nearer hit.
        nearer.distanceSquared = 16.0f;
        EXPECT_TRUE(model->RayHit(parent, nullptr, ray, nearer)) << c.scale;
        EXPECT_EQ(nearer.distanceSquared, 16.0f) << c.scale;
    }
}

TEST(MeshInstanceTest, SharedEdgesHitAndTiesGoToTheFirstTriangleInIndexOrder) {
    // On the quad's diagonal both triangles meet the ray: it must not slip between them.
    ModelRayHit edge;
    EXPECT_TRUE(Rigid(Quad())->RayHit(Matrix44::Identity(), nullptr, DownAt(0.5f, 0.5f), edge));

    // Two copies of one triangle, told apart by their normals; the index list names the
    // second copy first.
    std::vector<MeshVertex> vertices(6);
    const float corners[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (size_t i = 0; i < 6; ++i) {
        // Taking i modulo 3 gives vertices 3 to 5 the same corners as 0 to 2, so the triangles
        // coincide exactly and the distances tie.
        vertices[i].position = {corners[i % 3][0], corners[i % 3][1], 0.0f};
        vertices[i].normal = i < 3 ? Vector3{1.0f, 0.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f};
    }
    auto mesh = Rigid(
        KRIntrusivePointer<MeshGeometry>(new TestGeometry(vertices, {3, 4, 5, 0, 1, 2}, "twins")));
    Vector3 normal;
    ModelRayHit hit;
    hit.normal = &normal;
    // Triangle 3, 4, 5 comes first in the index list and has the +y normal. Ties resolved by
    // vertex number, or by letting a later equal hit win, would give +x instead.
    ASSERT_TRUE(mesh->RayHit(Matrix44::Identity(), nullptr, DownAt(0.25f, 0.25f), hit));
    EXPECT_NEAR(normal.y, 1.0f, 1e-5f) << "the later triangle at the same distance must not win";
    EXPECT_EQ(normal.x, 0.0f);
}

TEST(MeshInstanceTest, QueuesTakeTheInstanceByFlagAndBounds) {
    PerspectiveStub camera;
    struct Case {
        const char* what;
        bool outside;
        bool shadowFlag;
        // Expected entries per queue. Queue 1 depends on its flag, and queue 4 stays empty for a
        // rigid mesh; the skinned tests find their submission there.
        size_t expected[StageList::kCount];
    };
    const Case cases[] = {
        {"all four queues", false, true, {1, 1, 1, 1, 0}},
        {"no shadow flag", false, false, {1, 0, 1, 1, 0}},
        {"culled by bounds", true, true, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Stages stages;
        for (auto& stage : stages.stage) {
            stage.SetCamera(&camera);
        }
        // A new mesh and new stages for each case, so neither a flag nor a recorded entry carries
        // over to the next.
        auto mesh = Rigid(Quad(), {}, std::make_unique<FakeBounds>(c.outside));
        mesh->SetQueueFlag(1, c.shadowFlag);
        mesh->Submit(stages.list, &camera, Matrix44::Identity(), 1, nullptr);
        for (int i = 0; i < StageList::kCount; ++i) {
            EXPECT_EQ(stages.stage[i].items.size(), c.expected[i]) << c.what << ", queue " << i;
        }
    }
}

// Answers yes for one chosen material and one flag name. For anything else it returns false and
// leaves the value alone, so the caller can tell "not set" from "set to false".
class BillboardFlags final : public MaterialFlagReader {
public:
    bool ReadFlag(IRenderMaterial& material, const StringToken& name, bool& value) override {
        if (&material != billboarding || name != StringToken("IsBillboarding")) {
            return false;
        }
        value = true;
        return true;
    }
    // Not owned and compared by address only; the test keeps the material alive.
    IRenderMaterial* billboarding = nullptr;
};

TEST(MeshInstanceTest, BillboardingFollowsTheMaterial) {
    KRIntrusivePointer<RenderMaterial> turning(
        new RenderMaterial(UnicodeStringToken(u"turning"), nullptr, nullptr));
    KRIntrusivePointer<RenderMaterial> plain(
        new RenderMaterial(UnicodeStringToken(u"plain"), nullptr, nullptr));
    BillboardFlags flags;
    flags.billboarding = turning.Get();
    auto mesh = Rigid(Quad());
    mesh->SetFlagReader(&flags);
    mesh->SetMaterial(KRIntrusivePointer<IRenderMaterial>(turning.Get()));
    ASSERT_TRUE(mesh->IsBillboarding());

    PerspectiveStub camera;
    // The camera looks along +y with z up, so its up axis differs from the y axis in row 1 of the
    // parent. A mesh that was not turned would show in the check of element (1, 2).
    camera.LookAt({0.0f, -5.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, false);
    Stages stages;
    Matrix44 parent;
    parent.Translation(3.0f, 0.0f, 0.0f);
    mesh->Submit(stages.list, &camera, parent, 1, nullptr);
    const Matrix44& world = mesh->GetSubmittedWorld();
    EXPECT_NEAR(world.At(0, 0), camera.GetRight().x, 1e-5f);
    EXPECT_NEAR(world.At(1, 2), camera.GetUp().z, 1e-5f);
    EXPECT_NEAR(world.At(3, 0), 3.0f, 1e-5f) << "the place is kept";

    // A yawed, scaled and moved model's sprite faces the camera at the model's size.
    Matrix44 scaled;
    scaled.Scaling(2.0f, 2.0f, 2.0f);
    Matrix44 yawed;
    yawed.RotationAxis(0.7f, {0.0f, 0.0f, 1.0f});
    Matrix44 turned;
    scaled.Multiply(yawed, turned);
    Matrix44 placed;
    // The move is applied after scale and yaw, so the sprite must stay at x = 3 and not end up at
    // 6.
    turned.Multiply(parent, placed);
    mesh->Submit(stages.list, &camera, placed, 3, nullptr);
    const Matrix44& big = mesh->GetSubmittedWorld();
    // The expected rows of the world matrix: right, up, and the reverse of the viewing direction,
    // so the sprite's +z side faces the camera. Each row is multiplied by 2 because the model's
    // scale is kept while its yaw of 0.7 is dropped.
    const Vector3 axes[3] = {camera.GetRight(), camera.GetUp(), camera.GetDirection() * -1.0f};
    for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR(big.At(row, 0), 2.0f * axes[row].x, 1e-5f) << row;
        EXPECT_NEAR(big.At(row, 1), 2.0f * axes[row].y, 1e-5f) << row;
        EXPECT_NEAR(big.At(row, 2), 2.0f * axes[row].z, 1e-5f) << row;
    }
    EXPECT_NEAR(big.At(3, 0), 3.0f, 1e-5f);

    // Changing the material must also update the billboarding answer. Without it the mesh takes
    // the parent matrix as it is, and a pure translation has 1 in element (0, 0).
    mesh->ReplaceMaterial(turning.Get(), plain.Get());
    EXPECT_FALSE(mesh->IsBillboarding());
    mesh->Submit(stages.list, &camera, parent, 2, nullptr);
    EXPECT_EQ(mesh->GetSubmittedWorld().At(0, 0), 1.0f);
}

// A strip along x from 0 to 2 over two bones: the first at the origin, the second at x = 1.
struct BentStrip {
    // The binding refers to the same skeleton that the poses are built from, and its lists run in
    // parallel: entry i of the bone list goes with matrix i.
    BentStrip() {
        auto shared = std::make_shared<amv::anim::Skeleton>();
        shared->bones = {{"root", -1}, {"tip", 0}};
        shared->referencePose.resize(2);
        shared->referencePose[1].translation = {1.0f, 0.0f, 0.0f};
        skeleton = shared;
        auto binding = std::make_shared<SkinBinding>();
        binding->skeleton = skeleton;
        binding->bones = {0, 1};
        // Takes a skin vertex into the tip bone's space: x = 2 becomes 1. In the reference pose
        // the bone's own offset of 1 adds it back, so an unposed strip comes out unchanged.
        Matrix44 toTip;
        toTip.Translation(-1.0f, 0.0f, 0.0f);
        binding->boneFromSkinMesh = {Matrix44(), toTip};
        skin = binding;
    }

    // Vertices run column by column, so the number is column * 2 + row and vertex 4 is (2, -0.5).
    // Columns 0 and 1 follow the root with full weight and column 2 follows the tip, which puts
    // the bend between x = 1 and x = 2.
    std::vector<MeshVertex> Vertices(uint32_t badIndex = ~0u) const {
        std::vector<MeshVertex> vertices;
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 2; ++row) {
                MeshVertex v;
                v.position = {float(column), float(row) - 0.5f, 0.0f};
                if (column < 2) {
                    v.weights[0] = 255;
                    v.bones[0] = 0;
                } else {
                    v.weights[0] = 255;
                    v.bones[0] = 1;
                }
                // The second influence pairs an unusable index with full weight on purpose. If the
                // blend failed to stop there, that weight would visibly move the vertex or a bone
                // outside the palette would be read.
                v.bones[1] = badIndex;
                v.weights[1] = 255;
                vertices.push_back(v);
            }
        }
        return vertices;
    }

    std::shared_ptr<const amv::anim::Skeleton> skeleton;
    std::shared_ptr<const SkinBinding> skin;
};

TEST(SkinnedMeshInstanceTest, TwoBoneSkinBendsTheStripAndHitsOnlyOnceDeformed) {
    BentStrip strip;
    const std::vector<uint16_t> indices = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
    // Index 7 is past the two-bone palette: it ends the list like the all-ones index.
    for (const uint32_t ender : {~0u, 7u}) {
        KRIntrusivePointer<SkinnedMeshInstance> mesh(
            new SkinnedMeshInstance(nullptr,
                                    KRIntrusivePointer<MeshGeometry>(new TestGeometry(
                                        strip.Vertices(ender), indices, "strip", true)),
                                    strip.skin, nullptr));
        // The undeformed strip covers (0.5, 0), yet the ray misses: hits on a skinned mesh are
        // sought in the deformed vertices, and there are none before the first deformation.
        ModelRayHit before;
        EXPECT_FALSE(mesh->RayHit(Matrix44::Identity(), nullptr, DownAt(0.5f, 0.0f), before));

        // The tip turns a quarter about z: the far column swings from x = 2 to y = 1 at x = 1.
        amv::anim::Pose pose(strip.skeleton);
        amv::anim::QsTransform tip = pose.Local(1);
        // Sine and cosine of 45 degrees, since a quaternion holds half the angle. Vertex 4 is (1,
        // -0.5) in the tip's space, turns to (0.5, 1), and with the bone's offset of 1 in x lands
        // at (1.5, 1).
        const float half = 0.70710678f;
        tip.rotation = {0.0f, 0.0f, half, half};
        pose.SetLocal(1, tip);
        Stages stages;
        mesh->Submit(stages.list, nullptr, Matrix44::Identity(), 7, &pose);
        // A skinned instance goes to queue 4. The assert protects the access to the first item on
        // the next line.
        ASSERT_EQ(stages.stage[4].items.size(), 1u);
        stages.stage[4].items[0].renderable->Draw(nullptr);
        ASSERT_TRUE(mesh->WasDeformed());
        const std::vector<float>& deformed = mesh->GetDeformed();
        // Start of vertex 4 in the flat float array, which holds a fixed number of floats for each
        // vertex.
        const size_t far = 4 * SkinnedMeshInstance::kDeformedFloats;
        EXPECT_NEAR(deformed[far + 0], 1.5f, 1e-5f) << "ender " << ender;
        EXPECT_NEAR(deformed[far + 1], 1.0f, 1e-5f);
        EXPECT_NEAR(deformed[0], 0.0f, 1e-5f);
        EXPECT_NEAR(deformed[1], -0.5f, 1e-5f);

        // The bent end is hit where it went, and no longer where it was.
        ModelRayHit moved;
        // The far edge now runs from (0.5, 1) to (1.5, 1), so (1, 0.9) lies just inside it. Point
        // (1.9, 0) was covered only by the straight strip.
        EXPECT_TRUE(mesh->RayHit(Matrix44::Identity(), nullptr, DownAt(1.0f, 0.9f), moved));
        ModelRayHit gone;
        EXPECT_FALSE(mesh->RayHit(Matrix44::Identity(), nullptr, DownAt(1.9f, 0.0f), gone));

        // Once per frame number: the same frame does not blend again.
        pose.SetToReferencePose();
        // The pose has been reset, so a second blend would move vertex 4 back to y = -0.5. Staying
        // at 1 shows that frame 7 was not computed again.
        mesh->Deform(7, &pose);
        EXPECT_NEAR(mesh->GetDeformed()[far + 1], 1.0f, 1e-5f);
        // A new frame number does blend again, and a null pose is valid input: vertex 4 returns to
        // x = 2.
        mesh->Deform(8, nullptr);
        EXPECT_NEAR(mesh->GetDeformed()[far + 0], 2.0f, 1e-5f) << "no pose: reference pose";
    }
}

TEST(SkinnedMeshInstanceTest, ClonesKeepFlagsHideIdsAndMaterial) {
    BentStrip strip;
    KRIntrusivePointer<RenderMaterial> material(
        new RenderMaterial(UnicodeStringToken(u"fur"), nullptr, nullptr));
    KRIntrusivePointer<SkinnedMeshInstance> mesh(
        new SkinnedMeshInstance(nullptr,
                                KRIntrusivePointer<MeshGeometry>(
                                    new TestGeometry(strip.Vertices(), {0, 2, 1}, "strip", true)),
                                strip.skin, std::make_unique<FakeBounds>()));
    mesh->SetMaterial(KRIntrusivePointer<IRenderMaterial>(material.Get()));
    // Set against the default, so that a clone which merely started fresh would fail. Flag 0 is
    // left alone to check that the others are not cleared with it.
    mesh->SetQueueFlag(1, false);
    mesh->SetHideIds({-1, 2});
    KRIntrusivePointer<MeshInstance> clone = mesh->Clone();
    ASSERT_NE(dynamic_cast<SkinnedMeshInstance*>(clone.Get()), nullptr);
    EXPECT_EQ(clone->GetMaterial(), material.Get());
    EXPECT_FALSE(clone->GetQueueFlag(1));
    EXPECT_TRUE(clone->GetQueueFlag(0));
    EXPECT_EQ(clone->GetHideIds(), (std::vector<int32_t>{-1, 2}));
    // Checked for null first, because a clone that lost its bounds would also pass the comparison
    // that they differ from the original's.
    ASSERT_NE(clone->GetBounds(), nullptr);
    EXPECT_NE(clone->GetBounds(), mesh->GetBounds());
}

TEST(MeshRenderModelTest, MaterialsAndBoundsQueriesGoToEveryMesh) {
    KRIntrusivePointer<RenderMaterial> fur(
        new RenderMaterial(UnicodeStringToken(u"fur"), nullptr, nullptr));
    KRIntrusivePointer<RenderMaterial> hide(
        new RenderMaterial(UnicodeStringToken(u"hide"), nullptr, nullptr));
    KRIntrusivePointer<MeshRenderModel> model(
        new MeshRenderModel(UnicodeStringToken(u"m"), nullptr));
    EXPECT_FALSE(model->AllMeshesAccept({0.0f, 0.0f, 0.0f}, 1.0f)) << "an empty model refuses";
    auto first = Rigid(Quad("a"), {}, std::make_unique<FakeBounds>());
    auto second = Rigid(Quad("b"), {}, std::make_unique<FakeBounds>());
    first->SetMaterial(KRIntrusivePointer<IRenderMaterial>(fur.Get()));
    // Picks which entry of a material set this mesh takes. The other meshes keep their default,
    // which the expectations below show to be entry 1.
    second->SetSubMaterialIndex(3);
    model->AddMesh(KRIntrusivePointer<MeshInstance>(first.Get()));
    model->AddMesh(KRIntrusivePointer<MeshInstance>(second.Get()));
    EXPECT_TRUE(model->AllMeshesAccept({0.0f, 0.0f, 0.0f}, 1.0f));
    EXPECT_FALSE(model->AllMeshesAccept({2.0f, 0.0f, 0.0f}, 1.0f));
    // One mesh without bounds makes the whole model refuse, even at the origin, which the other
    // two accept.
    model->AddMesh(KRIntrusivePointer<MeshInstance>(Rigid(Quad("c")).Get()));
    EXPECT_FALSE(model->AllMeshesAccept({0.0f, 0.0f, 0.0f}, 1.0f)) << "no bounds refuses";

    // Entry 1 goes to the first and third mesh, replacing the fur the first already had, and entry
    // 3 to the second. The collected list has one item per mesh in model order, with repeats kept.
    model->ApplyMaterialSet({{1, hide.Get()}, {3, fur.Get()}});
    std::vector<IRenderMaterial*> materials;
    model->CollectMaterials(materials);
    EXPECT_EQ(materials, (std::vector<IRenderMaterial*>{hide.Get(), fur.Get(), hide.Get()}));
    model->ReplaceMaterial(hide.Get(), fur.Get());
    materials.clear();
    model->CollectMaterials(materials);
    EXPECT_EQ(materials, (std::vector<IRenderMaterial*>{fur.Get(), fur.Get(), fur.Get()}));
}

} // namespace

namespace {

// Notes the triangle count of each indexed draw, so the list shows both how many draws were made
// and how large they were.
class DrawCounter final : public RALDrawObserver {
public:
    void OnPresent() override {}
    void OnDraw(bool indexed, uint32_t /*type*/, uint32_t primitives) override {
        if (indexed) {
            triangles.push_back(primitives);
        }
    }
    std::vector<uint32_t> triangles;
};

// The CPU device on a headless window.
class DeviceDrawTest : public ::testing::Test {
protected:
    // Prepares in order of dependence: the video driver is chosen before the window opens, and the
    // window must be open before its handle goes into the device's context. The platform in force
    // before is remembered, so that other tests get it back.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        m_previous = GetPlatform();
        SetPlatform(&m_platform);
        ASSERT_TRUE(m_window.Open("DeviceDrawTest", 32, 32, false));
        RALWindowContext context;
        context.window = m_window.GetSdlWindow();
        m_settings.backBufferWidth = 32;
        m_settings.backBufferHeight = 32;
        // The device owns its observer.
        draws = new DrawCounter;
        // The raw pointer kept in the fixture stays valid only as long as this device lives.
        device = std::make_unique<RALDeviceD3D>(draws);
        ASSERT_EQ(device->Init(&context, &m_settings, true), RALStatus::Ok);
    }
    // Undoes SetUp in reverse: the device goes before the window it was made on, and the old
    // platform comes back last. The device may be null here, since TearDown also runs when SetUp
    // stopped at a failed assert.
    void TearDown() override {
        if (device) {
            device->Release();
        }
        device.reset();
        m_window.Close();
        SetPlatform(m_previous);
    }

    DrawCounter* draws = nullptr;
    std::unique_ptr<RALDeviceD3D> device;

private:
    KRPlatform m_platform;
    KRPlatform* m_previous = nullptr;
    amv::os::Window m_window;
    RALDeviceSettings m_settings;
};

TEST_F(DeviceDrawTest, SectionsAreCopiedToTheDeviceOnceAndSkinnedOnesAfterALoss) {
    KRMessageManager manager; // outlives the listening instance
    auto rigid = Rigid(Quad());
    EXPECT_FALSE(rigid->HasDrawObject());
    // The first draw makes the draw object and copies the data. The log is switched on only after
    // it, so it records what a repeated draw costs.
    rigid->GetRenderable().Draw(device.get());
    amv::gpu::CallLog& calls = device->GetNativeDevice()->GetCallLog();
    calls.Enable(true);
    rigid->GetRenderable().Draw(device.get());
    EXPECT_TRUE(rigid->HasDrawObject());
    EXPECT_EQ(draws->triangles, (std::vector<uint32_t>{2, 2}));
    // Each draw binds the section's own buffers: the device holds whatever was bound last.
    ASSERT_EQ(calls.GetLines().size(), 4u);
    // The four logged calls are three binds and the draw itself, which leaves no room for creating
    // or filling a buffer a second time.
    EXPECT_EQ(calls.Count("SetIndices(buffer)"), 1u);
    EXPECT_EQ(calls.Count("SetStreamSource(0, "), 1u);
    EXPECT_EQ(calls.Count("SetVertexDeclaration(declaration)"), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // last call begins with the draw's name.
    EXPECT_EQ(calls.GetLines().back().rfind("DrawIndexedPrimitive(", 0), 0u);
    calls.Enable(false);

    BentStrip strip;
    KRIntrusivePointer<SkinnedMeshInstance> skinned(
        new SkinnedMeshInstance(nullptr,
                                KRIntrusivePointer<MeshGeometry>(new TestGeometry(
                                    strip.Vertices(), {0, 2, 1, 1, 2, 3}, "strip", true)),
                                strip.skin, nullptr));
    Stages stages;
    skinned->Submit(stages.list, nullptr, Matrix44::Identity(), 1, nullptr);
    // Drops the rigid mesh's counts, so the final check sees the skinned draws alone.
    draws->triangles.clear();
    stages.stage[4].items.at(0).renderable->Draw(device.get());
    EXPECT_TRUE(skinned->HasDrawObject());
    // The loss reaches an instance that listens through the manager.
    skinned->ListenForDeviceLoss(&manager);
    // The flag tells the two messages apart: true announces a reset, false a loss. Only the loss
    // may drop the draw object.
    KRIntrusivePointer<RALDeviceLostOrResetMessage> reset(
        new RALDeviceLostOrResetMessage(true, device.get()));
    manager.Send(reset.Get());
    EXPECT_TRUE(skinned->HasDrawObject()) << "a reset keeps it";
    KRIntrusivePointer<RALDeviceLostOrResetMessage> lost(
        new RALDeviceLostOrResetMessage(false, device.get()));
    manager.Send(lost.Get());
    EXPECT_FALSE(skinned->HasDrawObject());
    // The recorded submission is drawn again without a new Submit, so the mesh rebuilds its draw
    // object on its own. Its two triangles are counted once before the loss and once after.
    stages.stage[4].items.at(0).renderable->Draw(device.get());
    EXPECT_TRUE(skinned->HasDrawObject()) << "made again on the next draw";
    EXPECT_EQ(draws->triangles, (std::vector<uint32_t>{2, 2}));
}

} // namespace
