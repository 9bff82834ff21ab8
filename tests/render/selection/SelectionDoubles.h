/*
 * Provides the scene that the selection tests run in, without a graphics device: materials with
 * readable values, meshes with scripted vertices, a model that queues one item per material, and a
 * world that wires one entity to the highlight services. A test fills the model with materials or
 * meshes, adjusts the services, asks the world for an effect from a property map and then draws
 * it. Clones of a model share one block of counters with the original, so a test can read from the
 * model it holds what an effect's private copy did. The world's log receives the draws.
 */
#pragma once

#include "../entity/ViewFixtures.h"
#include "../materials/FakeEffect.h"
#include "../scene/SceneDoubles.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "render/morph/RenderModel.h"
#include "render/scene/EffectInstance.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/ParamValue.h"
#include "render/scene/RenderMaterial.h"
#include "render/scene/SceneObjects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace selection_test {

// A material over an effect without a device: a parameter per (name, byte count, first
// float) and the texture slots named.
inline KRIntrusivePointer<RenderMaterial>
ValueMaterial(const std::vector<std::pair<std::string, std::vector<float>>>& params,
              const std::vector<std::string>& textures = {}) {
    auto* effect = new FakeEffect();
    for (const auto& [name, values] : params) {
        // The size is in bytes, four per float, so a vector of two floats declares an 8 byte
        // parameter. The size tests rely on this.
        auto& param = effect->AddParam(name.c_str(), static_cast<uint32_t>(values.size() * 4));
        std::memcpy(param.defaults.data(), values.data(), values.size() * 4);
    }
    for (const auto& texture : textures) {
        effect->AddTexture(texture.c_str());
    }
    KRIntrusivePointer<EffectInstance> instance(
        new EffectInstance(UnicodeStringToken(u"fake.fx"), nullptr));
    // The effect carries all its parameters and textures by now. It is adopted and loaded before
    // the material is given the instance.
    instance->AdoptEffect(effect);
    instance->Load(nullptr, "fx", 2, 2, nullptr);
    KRIntrusivePointer<RenderMaterial> material(
        new RenderMaterial(UnicodeStringToken(u"coat.krmat"), nullptr, nullptr));
    material->SetEffect(instance.Get());
    // The local reference to the instance ends here, so the material has to hold one of its own.
    return material;
}

inline std::vector<float> ValueOf(RenderMaterial& material, const char* name, size_t floats) {
    // Prefilled with -99, a value the tests don't use, so a missing parameter shows up as a
    // mismatch instead of passing as zero.
    std::vector<float> values(floats, -99.0f);
    ParamValueRef ref{values.data(), static_cast<uint32_t>(floats * 4)};
    if (MaterialParam* param = material.FindParam(StringToken(name))) {
        param->Read(ref);
    }
    return values;
}

// A mesh of scripted vertices (positions in slot 0, normals in slot 1) hanging at an offset
// from its model.
class ScriptedMesh final : public ModelMesh {
public:
    ScriptedMesh(std::vector<Vector3> positions, std::vector<Vector3> normals, Vector3 offset = {})
        : positions(std::move(positions)), normals(std::move(normals)), offset(offset) {}
    const StringToken& GetMeshName() const override { return m_name; }
    int32_t GetVertexCount() const override { return static_cast<int32_t>(positions.size()); }
    // An index out of range fails the test as well as the call, so an effect that ignores the
    // result is still caught. The failure doesn't stop the test, hence the return.
    bool GetVertexPosition(int32_t vertex, uint32_t slot, Vector3& out) override {
        const auto& source = slot == 0 ? positions : normals;
        // The negative check must come first: cast to size_t, -1 would become a huge index. A slot
        // above 1 picks the normals as its source but is turned away here before any read.
        if (vertex < 0 || static_cast<size_t>(vertex) >= source.size() || slot > 1) {
            ADD_FAILURE() << "vertex " << vertex << " read past the mesh";
            return false;
        }
        out = source[static_cast<size_t>(vertex)];
        return true;
    }
    void GetWorldMatrix(const Matrix44& parent, amv::anim::Pose* /*pose*/, Matrix44& out) override {
        Matrix44 local;
        local.Translation(offset.x, offset.y, offset.z);
        // The offset applies before the parent's transform, so a turned parent swings the mesh
        // round with it. The pose plays no part.
        out = local * parent;
    }

    std::vector<Vector3> positions;
    // The vertex count comes from the positions alone, so this list must be as long, or reading a
    // normal near the end fails.
    std::vector<Vector3> normals;
    Vector3 offset;

private:
    StringToken m_name;
};

// A model that queues one item per material into stage 0 with its own renderable, and counts
// submissions. Copies share meshes, renderable and log, with materials of their own.
class ScriptedModel final : public RenderModel {
public:
    // Held through a shared pointer by a model and its clones. A submission by the clone inside an
    // effect therefore raises the count seen on the test's own model.
    struct Shared {
        // Must stay ahead of the renderable, which is built with its address.
        scene_test::Log log;
        scene_test::RecordingRenderable own{&log, "mesh"};
        // What the items are drawn through; a test may point it elsewhere.
        Renderable* renderable = &own;
        int submissions = 0;
        int clones = 0;
        Matrix44 lastParent;
    };

    explicit ScriptedModel(std::shared_ptr<Shared> shared = std::make_shared<Shared>())
        : RenderModel(UnicodeStringToken(u"Objects/Scripted.hkx")), shared(std::move(shared)) {}

    // Materials alone count as meshes, so a highlight or fade test needs no vertices. With both
    // lists empty the model stands for one that has nothing to show.
    bool HasMeshes() const override { return !meshes.empty() || !materials.empty(); }
    void SubmitToQueues(StageList& stages, const RenderCamera* /*camera*/, const Matrix44& parent,
                        uint32_t /*frame*/, amv::anim::Pose* /*pose*/) override {
        ++shared->submissions;
        // The items take the matrix by pointer, so they are given this copy, which outlives the
        // call, and not the caller's argument.
        shared->lastParent = parent;
        for (const auto& material : materials) {
            QueueSubmission item;
            item.renderable = shared->renderable;
            item.material = material.Get();
            item.world = &shared->lastParent;
            stages.Submit(0, item);
        }
    }
    KRIntrusivePointer<RenderModel> Clone() override {
        auto* copy = new ScriptedModel(shared);
        // The lists are copied but their entries still point at the same objects. A copy gets
        // different materials when MapMaterials swaps the entries of its own list.
        copy->meshes = meshes;
        copy->materials = materials;
        ++shared->clones;
        return KRIntrusivePointer<RenderModel>(copy);
    }
    KRIntrusivePointer<ModelMesh> GetMesh(size_t index) const override {
        // An index past the end gives a null pointer, not a failure.
        return index < meshes.size() ? meshes[index] : KRIntrusivePointer<ModelMesh>();
    }
    size_t MeshCount() const override { return meshes.size(); }
    // Appends without clearing the list. The pointers are not counted references, and a later
    // MapMaterials may release what they point at.
    void CollectMaterials(std::vector<IRenderMaterial*>& out) const override {
        for (const auto& material : materials) {
            out.push_back(material.Get());
        }
    }
    void MapMaterials(MaterialMapper& mapper) override {
        for (auto& material : materials) {
            // The mapper is asked once per entry, so a material listed twice is mapped twice. A
            // null answer leaves a null entry in the list.
            material = KRIntrusivePointer<IRenderMaterial>(mapper.Map(material.Get()));
        }
    }

    std::shared_ptr<Shared> shared;
    std::vector<KRIntrusivePointer<ModelMesh>> meshes;
    std::vector<KRIntrusivePointer<IRenderMaterial>> materials;
};

} // namespace selection_test

#include "messages/KRMessageManager.h"
#include "properties/KRPropertyMap.h"
#include "render/entity/EntityView.h"
#include "render/scene/RenderCamera.h"
#include "render/selection/SelectionGraphicListener.h"
#include "render/selection/SelectionHighlight.h"
#include "tests/support/StepClock.h"

namespace selection_test {

// Draws like the scripted model's renderable and notes the camera's near distance each time.
class NearProbe final : public scene_test::RecordingRenderable {
public:
    NearProbe(scene_test::Log* log, const RenderCamera* camera)
        : RecordingRenderable(log, "mesh"), m_camera(camera) {}
    void Draw(IRALDevice* device) override {
        // The distance is read within the draw, so the list holds the value in force while drawing
        // and not the one restored afterwards.
        RecordingRenderable::Draw(device);
        nears.push_back(m_camera->GetNearDistance());
    }
    std::vector<float> nears;

private:
    // Not owned: the camera must outlive the probe.
    const RenderCamera* m_camera;
};

// Entities by GUID, as the current setting would resolve them.
class EntityTable final : public ISelectionEntitySource {
public:
    IRenderEntity* FindSelectionEntity(uint32_t guid) override {
        auto found = entities.find(guid);
        return found != entities.end() ? found->second : nullptr;
    }
    std::map<uint32_t, IRenderEntity*> entities;
};

// One entity (GUID 42) with the scripted model "Objects/Thing" in a view, the services of a
// selection highlight around it and a camera to draw with.
class SelectionWorld {
public:
    SelectionWorld()
        : views(&bus, &resources, nullptr, nullptr), model(new ScriptedModel()),
          entity(new view_test::FixtureEntity(42)) {
        // The resource table takes a reference here, which keeps the raw model pointer valid while
        // the entry stands. The entity can find the model by name only after this.
        resources.models["Objects/Thing"] = KRIntrusivePointer<RenderModel>(model);
        entity->SetModel(u"Objects/Thing");
        entities.entities[42] = entity.Get();
        // The view gets the address of the counter, so a test moves the view on by raising the
        // frame member.
        views.GetView().SetFrameCounter(&frame);
        services.messages = &bus;
        services.resources = &resources;
        services.queues.context = &queueContext;
        services.views = &views;
        services.clock = &clock;
        services.frameCounter = &frame;
        camera.SetNearDistance(2.0f);
        // Without this the model would draw through its own renderable into its own log, and the
        // world's log would stay empty.
        model->shared->renderable = &drawn;
    }
    // The entity leaves the view while both still exist. This also runs for tests that never
    // showed it.
    ~SelectionWorld() { views.GetView().RemoveEntity(*entity); }

    void ShowEntity() { views.GetView().AddEntity(*entity, StringToken("")); }
    EntityRenderable* OwnRenderable() { return views.GetView().FindRenderable(*entity); }
    // A selection map for the entity.
    KRIntrusivePointer<KRPropertyMap> Map(const char* type) {
        auto map = view_test::NewMap();
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), 42);
        // A null type leaves the key out altogether, which is how a test asks for the default
        // effect.
        if (type != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("SelectionType"), StringToken(type));
        }
        return map;
    }
    std::unique_ptr<SelectionEffect> Create(const KRPropertyMap& map) {
        // The highlight is gone when this returns while the effect lives on. Anything a test
        // changes in the services has to be set before this call.
        SelectionHighlight highlight(services);
        return highlight.CreateEffect(&map, 42, *entity);
    }
    // Reaches the original model. A copy taken earlier has its own list and won't see the
    // addition.
    void AddMaterial(IRenderMaterial* material) { model->materials.emplace_back(material); }

    // Order matters from here on: the bus and the resources come before the views built on them,
    // and the log before the context and renderable that write to it. Destruction runs the other
    // way.
    KRMessageManager bus;
    view_test::FixtureResources resources;
    EntityViewService views;
    ScriptedModel* model;
    KRIntrusivePointer<view_test::FixtureEntity> entity;
    EntityTable entities;
    StepClock clock;
    // Tests raise this before drawing, so the first frame key drawn that way is 2.
    uint32_t frame = 1;
    scene_test::Log log;
    scene_test::RecordingDrawContext queueContext{&log};
    scene_test::RecordingRenderable drawn{&log, "mesh"};
    SelectionHighlightServices services;
    PerspectiveRenderCamera camera;
};

} // namespace selection_test
