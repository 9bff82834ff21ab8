#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "render/entity/HiddenMeshTypes.h"
#include "render/entity/ModelInstanceBuilder.h"
#include "render/entity/PassMask.h"
#include "render/scene/SceneObjects.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class IKRPropertyContainer;
class IRenderEntity;
class KRMessageManager;
class KRPropertyMap;
class ModelMesh;
class RenderCamera;
class RenderModel;
struct ModelRayHit;
struct Ray;
struct Vector3;

namespace amv::anim {
class Pose;
}

// Answers the instance that takes the place of the given one; the same or null keeps it.
class IInstanceReplacer {
public:
    virtual ~IInstanceReplacer() = default;
    virtual KRIntrusivePointer<RenderModel> Replace(RenderModel& instance) = 0;
};

// One entity on screen: its own model instance drawn with the entity's live world matrix,
// optionally after a render transform, and its pose. Holds no reference on the entity, which
// must leave the view before it goes.
class EntityRenderable final : public ISceneRenderObject, public KRUListener {
public:
    // The frame counter is read at each submission; null submits frame 0.
    EntityRenderable(KRIntrusivePointer<RenderModel> instance, IRenderEntity& entity,
                     KRMessageManager* manager, const uint32_t* frameCounter);
    ~EntityRenderable() override;

    // Submits into the list's enabled stages, leaving out those this entity is kept out of;
    // the list's flags are as they were afterwards.
    void Submit(StageList& stages) override;
    // Submit with the camera that billboards face already found (null for none).
    void SubmitFacing(StageList& stages, const RenderCamera* camera);
    void SetHidden(bool hidden) override { m_hidden = hidden; }
    // Into one stage at the pass index only, through the renderable's own list.
    void SubmitPass(QueueStage* stage, int32_t pass);
    bool RayTest(const Ray& ray, ModelRayHit& hit);
    bool TestParts(const Vector3& point, float radius);
    // True when there was an instance to ask about.
    bool ReplaceInstance(IInstanceReplacer& replacer);
    // Enabled passes are drawn; pass 0 is "main", 1 "shadow".
    void SetPassEnabled(int32_t pass, bool enabled);
    // Keeps the entity out of a pass until each hold is released, whatever the pass's own
    // setting: effects that stand in for the entity stack and end in any order.
    void HoldOutOfPass(int32_t pass);
    void ReleasePassHold(int32_t pass);

    void OnMessage(KRMessage* message) override;

    bool IsHidden() const { return m_hidden; }
    bool IsPassEnabled(int32_t pass) const;
    RenderModel* GetInstance() const { return m_instance.Get(); }
    IRenderEntity* GetEntity() const { return m_entity; }
    uint32_t GetGuid() const { return m_guid; }
    int32_t GetRenderTransformCount() const { return m_transformCount; }
    // The render transform times the world matrix while a transform is in force.
    const Matrix44& EffectiveWorld();

private:
    bool IsLeftOut(uint32_t pass) const;
    const Matrix44* CurrentRenderTransform() const;
    void SubmitThrough(StageList& stages, const RenderCamera* camera);

    KRIntrusivePointer<RenderModel> m_instance;
    IRenderEntity* m_entity;
    const uint32_t* m_frameCounter;
    Matrix44 m_scratch;
    PassMask m_disabled;
    std::array<uint16_t, 8> m_passHolds{};
    bool m_hidden = false;
    int32_t m_transformCount = 0;
    // Where the render transform comes from: the entity's own "RenderTransform", or that of a
    // payload held here while it is in force, since its sender may let it go.
    enum class TransformSource : uint8_t { kNone, kEntity, kPayload };
    TransformSource m_transformSource = TransformSource::kNone;
    KRIntrusivePointer<KRPropertyMap> m_transformPayload;
    uint32_t m_guid = 0;
    StageList m_ownStages;
};

// The renderables of every entity in the view, filed by render group and by entity. Entities
// arrive and leave through the builder's and the manager's messages; the scene renderer
// submits through it.
class EntityView final : public KRUListener, public IHiddenTypeReceiver, public ISceneObjectSet {
public:
    // Neither the resources nor the builder are owned.
    EntityView(KRMessageManager* manager, IModelResourceSource* resources,
               ModelInstanceBuilder* builder);
    ~EntityView() override;

    // The renderer's frame counter, read by every renderable made from now on.
    void SetFrameCounter(const uint32_t* counter) { m_frameCounter = counter; }

    // A second add of an entity that is in the view already is ignored.
    void AddEntity(IRenderEntity& entity, const StringToken& group);
    void RemoveEntity(IRenderEntity& entity);

    void SubmitEntities(const std::vector<EntityHandle>& entities, StageList& stages) override;
    void SubmitGroups(const std::vector<StringToken>& groups,
                      const std::vector<EntityHandle>& leaveOut, StageList& stages) override;
    ISceneRenderObject* GetRenderObject(const EntityHandle& entity) override;
    EntityRenderable* FindRenderable(const IRenderEntity& entity) const;
    // The entity whose instance holds the mesh; null for none.
    IRenderEntity* FindEntityForMesh(const ModelMesh& mesh) const;

    void SetHiddenTypes(const std::vector<int32_t>& types) override;
    void OnMessage(KRMessage* message) override;

    const std::vector<int32_t>& GetHiddenTypes() const { return m_hiddenTypes; }
    size_t GetRenderableCount() const { return m_byEntity.size(); }
    // Null for a group never used.
    const std::vector<EntityRenderable*>* GetGroup(const StringToken& group) const;

private:
    EntityRenderable* FindByGuid(uint32_t guid) const;

    std::map<StringToken, std::vector<EntityRenderable*>> m_groups;
    std::map<const IRenderEntity*, EntityRenderable*> m_byEntity;
    // Handles name entities by GUID.
    std::map<uint32_t, EntityRenderable*> m_byGuid;
    IModelResourceSource* m_resources;
    ModelInstanceBuilder* m_builder;
    const uint32_t* m_frameCounter = nullptr;
    std::vector<int32_t> m_hiddenTypes;
};

// The start-up's entity view with what builds its instances: the hidden mesh type registry,
// the dirt-texture binding ("DirtyTexture" into "BlendAlphaMap") and the extra hook.
class EntityViewService {
public:
    // The hook and the manager are not owned; either may be null.
    EntityViewService(KRMessageManager* manager, IModelResourceSource* resources,
                      InstanceHook* extraHook, MeshModificationManager* meshModification);
    virtual ~EntityViewService();
    EntityViewService(const EntityViewService&) = delete;
    EntityViewService& operator=(const EntityViewService&) = delete;

    EntityView& GetView() { return *m_view; }
    ModelInstanceBuilder& GetBuilder() { return *m_builder; }
    HiddenMeshTypeRegistry& GetHiddenTypes() { return *m_registry; }

private:
    std::unique_ptr<HiddenMeshTypeRegistry> m_registry;
    std::unique_ptr<HiddenMeshTypeListener> m_registryListener;
    std::unique_ptr<StringToken> m_blendAlphaMap;
    std::unique_ptr<ModelInstanceBuilder> m_builder;
    std::unique_ptr<MaterialParameterBinderList> m_binders;
    std::unique_ptr<TextureParameterBinder> m_dirtBinder;
    std::unique_ptr<EntityView> m_view;
};
