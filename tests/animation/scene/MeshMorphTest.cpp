// A model of meshes shaped by an animal's morph weights: the positions it draws and hits follow
// the weights while live, keep their shape once baked, and meshes without targets keep the
// shared geometry.

#include "InterleavedMesh.h"

#include "animation/scene/MeshInstance.h"
#include "animation/scene/MeshRenderModel.h"
#include "core/math/Ray.h"
#include "render/morph/MorphSpaceResource.h"
#include "render/morph/MorphWeightSet.h"
#include "render/morph/MorphedMeshInstance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A unit quad in z = 0, its corners (0, 0), (1, 0), (0, 1), (1, 1), as positions alone.
KRIntrusivePointer<MeshGeometry> MorphQuad(const char* name) {
    // Position is the one slot, so a vertex is three floats and the 48 bytes of corners fill the
    // block without gaps. The live test reads vertex 3 from the raw block by that same stride, so
    // adding a slot here would break both places.
    auto* mesh = new InterleavedMesh(4, 3, {{VertexSlot::Position, 3}}, name, 0);
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    std::memcpy(mesh->data.data(), corners, sizeof corners);
    // The triangles share the diagonal from vertex 1 to vertex 2. Vertex 3 belongs to the second
    // alone, so raising it tilts that half and leaves the first flat.
    mesh->SetIndices({0, 1, 2, 2, 1, 3});
    return KRIntrusivePointer<MeshGeometry>(mesh);
}

// Group "Body": "Raise" lifts the far corner (vertex 3) by 1 in z.
KRIntrusivePointer<MorphSpaceResource> RaiseSpace() {
    KRIntrusivePointer<MorphSpaceResource> space(
        new MorphSpaceResource(UnicodeStringToken(u"body.morph")));
    auto section = std::make_unique<MorphTarget>();
    EXPECT_TRUE(section->Allocate(4, 1));
    // One entry is filled: index 3 picks the vertex and float 2 of its offset is z. The x and y
    // offsets stay as Allocate left them.
    section->GetIndices()[0] = 3;
    section->GetOffsets()[2] = 1.0f;
    auto targets = std::make_unique<MorphTargetList>();
    targets->Append(std::move(section));
    space->Add(StringToken("Body"), StringToken("Raise"), std::move(targets));
    return space;
}

// Mesh 0 is "Body", which RaiseSpace has a group for, and mesh 1 is "Hat", which it has none for.
// The model and the test hold the same selection object, so a later Weigh reaches geometry that
// was shaped earlier.
struct MorphModel {
    MorphModel() : model(new MeshRenderModel(UnicodeStringToken(u"animal"), nullptr)) {
        for (const char* name : {"Body", "Hat"}) {
            model->AddMesh(KRIntrusivePointer<MeshInstance>(
                new RigidMeshInstance(nullptr, MorphQuad(name), nullptr, nullptr, nullptr)));
        }
        selection->weights.SetWeight(StringToken("Raise"), 0.0f, StringToken());
    }
    MeshInstance& Mesh(size_t index) const {
        // A cast to a reference throws when the mesh is of another kind, so a wrong index or type
        // ends the test instead of handing on a null.
        return dynamic_cast<MeshInstance&>(*model->GetMesh(index));
    }
    // Asks the mesh instance, not the quad made at the start, so it sees whichever geometry the
    // instance holds at that moment.
    float CornerZ() const {
        Vector3 corner;
        EXPECT_TRUE(Mesh(0).GetVertexPosition(3, VertexSlot::Position, corner));
        return corner.z;
    }
    void Weigh(float weight) const {
        selection->weights.SetWeight(StringToken("Raise"), weight, StringToken());
    }

    KRIntrusivePointer<MeshRenderModel> model;
    KRIntrusivePointer<MorphSelection> selection{new MorphSelection()};
};

TEST(MeshMorphTest, LivePositionsFollowTheWeightInDrawsHitsAndTheDevicesCopy) {
    MorphModel m;
    // Taken before the morph is applied, since the test compares identity, not contents.
    MeshGeometry* hat = m.Mesh(1).GetGeometry();
    m.model->ApplyMorphData(RaiseSpace(), KRIntrusivePointer<KRURefCounted>(m.selection.Get()),
                            false);
    EXPECT_EQ(m.Mesh(1).GetGeometry(), hat) << "no targets, no copy";
    ASSERT_NE(dynamic_cast<MorphedMeshInstance*>(m.Mesh(0).GetGeometry()), nullptr);
    EXPECT_FALSE(m.Mesh(0).GetGeometry()->IsBaked());

    Ray down;
    // The ray runs from z = 5 to z = -5 and meets the quad where x + y = 1.8, beyond the diagonal
    // at 1, so it hits the triangle that moves.
    down.Set({0.9f, 0.9f, 5.0f}, {0.0f, 0.0f, -10.0f});
    // The weights rise and fall again, ending where they began, so offsets piled onto the previous
    // result would show.
    for (const float weight : {0.0f, 1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(weight);
        m.Weigh(weight);
        EXPECT_FLOAT_EQ(m.CornerZ(), weight);
        // The device copies the whole vertex block as it lies.
        const MeshStreamView view = m.Mesh(0).GetGeometry()->GetStreamLayout();
        float corner[3];
        std::memcpy(corner, view.addresses->data + 3 * 3 * sizeof(float), sizeof corner);
        EXPECT_FLOAT_EQ(corner[2], weight);
        // Near the raised corner the surface lies at 0.8 of its height.
        Vector3 point;
        ModelRayHit hit;
        hit.point = &point;
        ASSERT_TRUE(m.model->RayHit(Matrix44::Identity(), nullptr, down, hit));
        // In the triangle 2, 1, 3 the share of vertex 3 at (x, y) is x + y - 1, here 0.8. At
        // weight 0.5 the hit is therefore at z = 0.4.
        EXPECT_NEAR(point.z, 0.8f * weight, 1e-4f);
    }
}

TEST(MeshMorphTest, ShapingAgainStartsFromTheSharedGeometryAndBakingKeepsTheShape) {
    MorphModel m;
    MeshGeometry* shared = m.Mesh(0).GetGeometry();
    m.Weigh(1.0f);
    // The second pass meets a mesh that already holds morphed geometry. Taking that as the source
    // would raise the corner to 2.
    for (int pass = 0; pass < 2; ++pass) {
        m.model->ApplyMorphData(RaiseSpace(), KRIntrusivePointer<KRURefCounted>(m.selection.Get()),
                                false);
    }
    auto* morphed = dynamic_cast<MorphedMeshInstance*>(m.Mesh(0).GetGeometry());
    ASSERT_NE(morphed, nullptr);
    EXPECT_EQ(morphed->GetSource(), shared);
    EXPECT_FLOAT_EQ(m.CornerZ(), 1.0f) << "not raised twice";

    // Baked while the weight is 1, so lowering it to 0 afterwards must leave the corner where it
    // is.
    m.model->ApplyMorphData(RaiseSpace(), KRIntrusivePointer<KRURefCounted>(m.selection.Get()),
                            true);
    EXPECT_TRUE(m.Mesh(0).GetGeometry()->IsBaked());
    m.Weigh(0.0f);
    EXPECT_FLOAT_EQ(m.CornerZ(), 1.0f) << "baked at the weight it had";
}

TEST(MeshMorphTest, WithoutASpaceOrAWeightSelectionTheModelKeepsItsGeometry) {
    struct Case {
        const char* what;
        bool space;
        KRIntrusivePointer<KRURefCounted> selection;
    };
    // The last case passes an object that is counted like a selection but is not a MorphSelection,
    // so a check for null alone would not be enough.
    for (const Case& c :
         {Case{"no space", false, KRIntrusivePointer<KRURefCounted>(new MorphSelection())},
          Case{"no selection", true, nullptr},
          Case{"another kind of selection", true,
               KRIntrusivePointer<KRURefCounted>(new KRURefCounted())}}) {
        SCOPED_TRACE(c.what);
        // A new model for each case, so no case starts from geometry that an earlier one replaced.
        MorphModel m;
        MeshGeometry* shared = m.Mesh(0).GetGeometry();
        m.model->ApplyMorphData(c.space ? RaiseSpace() : nullptr, c.selection, false);
        EXPECT_EQ(m.Mesh(0).GetGeometry(), shared);
    }
}

} // namespace
