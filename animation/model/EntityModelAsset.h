#pragma once

#include "animation/model/ModelPhysicsSystem.h"
#include "animation/model/SceneAttributeTable.h"
#include "animation/scene/EdgeVectorSet.h"
#include "animation/scene/SceneCameraSet.h"
#include "animation/scene/SkeletonPoseSet.h"
#include "core/refs/KRIntrusivePointer.h"
#include "physics/KitRagdoll.h"
#include "physics/PhysicsComponentServices.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class HkxContainerResource;
class IErrorSink;
class ResourceSystem;
class UnicodeStringToken;

// One pose set per skeleton of the file's animation object, in its order.
class SkeletonPoseSetList {
public:
    SkeletonPoseSetList(const amv::asset::AssetFile& file, const amv::asset::Object* animation);

    // The later sets are searched first; in a set, the first bone of exactly that name.
    bool FindBone(const StringToken& name, int32_t& set, int32_t& bone) const;
    int32_t Count() const { return static_cast<int32_t>(m_sets.size()); }
    // Null out of range.
    SkeletonPoseSet* GetSet(int32_t index) const;
    const std::shared_ptr<const amv::anim::Skeleton>& GetSkeleton(int32_t index) const {
        return m_skeletons[static_cast<size_t>(index)];
    }
    void Clear();

private:
    std::vector<KRIntrusivePointer<SkeletonPoseSet>> m_sets;
    std::vector<std::shared_ptr<const amv::anim::Skeleton>> m_skeletons;
};

// Makes the pose holder of a model's first skeleton.
class PoseHolderMaker {
public:
    explicit PoseHolderMaker(const SkeletonPoseSetList& sets) : m_sets(sets) {}

    // Adds a holder for the first pose set alone, and remembers it; nothing without sets. The
    // list owns the holder: it must outlive every read of the remembered one.
    void Fill(PoseHolderList& list);
    PoseHolder* GetLastHolder() const { return m_last; }

private:
    const SkeletonPoseSetList& m_sets;
    PoseHolder* m_last = nullptr;
};

// The model's cameras, named locators and scene, and the file they come from.
class ModelSceneData {
public:
    ModelSceneData(HkxContainerResource& resource, const amv::asset::Object* animation,
                   const amv::asset::Object* scene);

    const SceneCameraSet& GetCameras() const { return m_cameras; }
    const NamedNodeTransforms& GetNamedNodes() const { return m_namedNodes; }
    // Appends 0 to 3 for each of the low four bits set in the node's integer attribute; false
    // when the node or the attribute is missing.
    bool ReadNodeBitFlags(const StringToken& node, const char* attribute,
                          std::vector<int32_t>& out) const;

private:
    KRIntrusivePointer<HkxContainerResource> m_resource;
    const amv::asset::Object* m_scene;
    SceneCameraSet m_cameras;
    NamedNodeTransforms m_namedNodes;
};

// What an entity's model file gives the entity: its physics bodies and joints with their
// gameplay properties, the poses of its skeletons, its cameras and named nodes and its climbing
// edges. The physics component reads it as physics data.
class EntityModelAsset final : public IPhysicsData, public IPhysicsBodyContainer {
public:
    EntityModelAsset(std::shared_ptr<ModelPhysicsSystem> physics,
                     std::unique_ptr<SkeletonPoseSetList> poseSets,
                     std::unique_ptr<ModelSceneData> scene,
                     std::unique_ptr<EdgeVectorSet> edgeVectors);
    ~EntityModelAsset() override;

    // Physics model.
    ModelPhysicsSystem& GetPhysics() { return *m_physics; }
    const ModelPhysicsSystem& GetPhysics() const { return *m_physics; }
    // Empties the pose-set list and drops this asset's hold on the bodies and joints; other
    // assets of the file keep theirs.
    void ReleaseModel();

    // Pose access.
    void FillPoseHolders(PoseHolderList& list) { m_holders.Fill(list); }
    // The pose of the holder made last; null before any.
    amv::anim::Pose* GetFirstPose() const;

    // Scene access.
    const SceneCameraSet& GetCameras() const { return m_scene->GetCameras(); }
    const NamedNodeTransforms& GetNamedNodes() const { return m_scene->GetNamedNodes(); }
    bool ReadNodeBitFlags(const StringToken& node, const char* attribute,
                          std::vector<int32_t>& out) const {
        return m_scene->ReadNodeBitFlags(node, attribute, out);
    }
    // Null when the scene has no climbing edges.
    const EdgeVectorSet* GetEdgeVectors() const { return m_edgeVectors.get(); }

    // Skeleton access.
    const SkeletonPoseSetList& GetPoseSets() const { return *m_poseSets; }

    // IPhysicsData
    IPhysicsBodyContainer* GetBodyContainer() const override {
        return const_cast<EntityModelAsset*>(this);
    }
    const void* GetDataArea() const override { return m_physics.get(); }
    uint32_t GetDataValue() const override { return 0; }

    // IPhysicsBodyContainer: the bodies on the water and air layers are tagged with them.
    int32_t GetBodyCount() const override { return m_physics->GetBodyCount(); }
    PhysicsBody* GetBody(int32_t index) const override { return m_physics->GetBody(index); }
    int32_t GetTagCount() const override { return static_cast<int32_t>(m_tags.size()); }
    PhysicsModelTag GetTag(int32_t index) const override;
    float GetTotalVolume() const override { return m_physics->GetTotalVolume(); }
    bool GetNodeTransform(const StringToken& name, Matrix44& transform) const override {
        return m_scene->GetNamedNodes().GetTransformByName(name, transform);
    }
    void SetPoseSource(IPhysicsPoseSource*) override {}
    int32_t GetJointCount() const override { return m_physics->GetConstraintCount(); }
    amv::physics::Constraint* GetJoint(int32_t index) const override {
        return m_physics->GetConstraint(index);
    }
    // The model's ragdoll as the multi-body component drives it; null without one.
    IPhysicsRagdoll* GetRagdoll() const override { return m_ragdoll.Get(); }

private:
    std::shared_ptr<ModelPhysicsSystem> m_physics;
    std::unique_ptr<SkeletonPoseSetList> m_poseSets;
    PoseHolderMaker m_holders;
    std::unique_ptr<ModelSceneData> m_scene;
    std::unique_ptr<EdgeVectorSet> m_edgeVectors;
    std::vector<PhysicsModelTag> m_tags;
    KRIntrusivePointer<KitRagdoll> m_ragdoll;
};

// The physics systems of the model files in use, one per loaded file, so that every entity of
// a model shares its template bodies. A system goes with the last asset that holds it.
class ModelPhysicsCache {
public:
    // Null when no asset of the file holds its system.
    std::shared_ptr<ModelPhysicsSystem> Find(const HkxContainerResource& resource) const;
    void Add(const HkxContainerResource& resource,
             const std::shared_ptr<ModelPhysicsSystem>& system);

private:
    // Only assets hold systems, and each holds its file: while a system lives, so does its
    // file, whose address therefore names it.
    std::vector<std::pair<const HkxContainerResource*, std::weak_ptr<ModelPhysicsSystem>>>
        m_systems;
};

// The asset of a loaded model container with one reference taken, or null when the file has
// no scene or its scene no nodes. Data errors go to the sink. With a cache, the physics system
// is the one other assets of the file hold, when there is one.
KRIntrusivePointer<EntityModelAsset> BuildEntityModelAsset(HkxContainerResource& resource,
                                                           IErrorSink* sink = nullptr,
                                                           ModelPhysicsCache* cache = nullptr);

// Loads "ModelName" files as containers, at once, and builds their assets; the assets of one
// file share its bodies.
class EntityModelAssetFactory {
public:
    explicit EntityModelAssetFactory(IErrorSink* sink = nullptr) : m_sink(sink) {}

    // Null `out` when the file cannot be loaded or yields no asset.
    void Create(KRIntrusivePointer<EntityModelAsset>& out, const UnicodeStringToken& name,
                ResourceSystem& resources);

private:
    IErrorSink* m_sink;
    ModelPhysicsCache m_physics;
};
