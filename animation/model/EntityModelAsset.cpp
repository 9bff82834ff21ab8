/*
 * Builds what an entity needs from a loaded model container and answers queries on it. The factory
 * requests the container, and BuildEntityModelAsset makes the pose sets, scene data, physics
 * system and climbing edges and hands them to the asset, which derives its ragdoll and layer tags
 * from the physics. Physics systems are shared between assets of one file through a cache that
 * holds them weakly, while pose sets and scene data are made anew for each asset.
 */
#include "animation/model/EntityModelAsset.h"

#include "physics/PhysicsBodies.h"
#include "physics/scene/PhysicsUtilities.h"
#include "platform/asset/SceneNodes.h"
#include "properties/xml/IErrorSink.h"
#include "resources/database/KitAssetLoaders.h"
#include "resources/database/ResourceHandle.h"
#include "resources/system/ResourceSystem.h"

namespace {

constexpr int32_t kModelContainerResourceType = 19;

// Resource names are paths of plain characters; anything else shows as '?' in a report.
std::string ModelFileName(const UnicodeStringToken& name) {
    std::string text;
    for (const char16_t* c = name.CStr(); c != nullptr && *c != 0; ++c) {
        // Each 16-bit unit is replaced on its own, so a character stored as a surrogate pair shows
        // as two question marks.
        text.push_back(*c < 128 ? static_cast<char>(*c) : '?');
    }
    return text;
}

} // namespace

SkeletonPoseSetList::SkeletonPoseSetList(const amv::asset::AssetFile& file,
                                         const amv::asset::Object* animation) {
    if (animation == nullptr) {
        return;
    }
    for (uint32_t object : animation->payload.U32s("skeletons")) {
        const amv::asset::Object* skeletonObject = file.Resolve(object, amv::asset::kSkeletonKind);
        auto skeleton = std::make_shared<amv::anim::Skeleton>();
        if (skeletonObject == nullptr || !amv::anim::ReadSkeleton(*skeletonObject, *skeleton)) {
            // A skeleton that cannot be resolved or read is left out of both lists, so their
            // indexes stay in step but later skeletons move up: if the second of three fails, the
            // third gets index 1.
            continue;
        }
        // The pose set has to be built before the next line, which moves the pointer away and
        // leaves it null.
        m_sets.emplace_back(new SkeletonPoseSet(file, animation, object, skeleton));
        m_skeletons.push_back(std::move(skeleton));
    }
}

bool SkeletonPoseSetList::FindBone(const StringToken& name, int32_t& set, int32_t& bone) const {
    // The test looks at i before the decrement, so three sets are tried as 2, 1, 0 and an empty
    // list is not entered. The outputs are written only on a hit.
    for (size_t i = m_sets.size(); i-- > 0;) {
        int32_t found = -1;
        if (m_sets[i]->FindBone(name, found)) {
            set = static_cast<int32_t>(i);
            bone = found;
            return true;
        }
    }
    return false;
}

SkeletonPoseSet* SkeletonPoseSetList::GetSet(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_sets.size()
               ? m_sets[static_cast<size_t>(index)].Get()
               : nullptr;
}

void SkeletonPoseSetList::Clear() {
    // Both lists go together, because Count reads the sets alone yet also bounds the indexes given
    // to GetSkeleton.
    m_sets.clear();
    m_skeletons.clear();
}

void PoseHolderMaker::Fill(PoseHolderList& list) {
    // GetSkeleton does no range check, so an empty list must be caught here. The holder remembered
    // earlier, if there is one, then stays as it was.
    if (m_sets.Count() == 0) {
        return;
    }
    m_last = &list.Add(m_sets.GetSkeleton(0));
}

// The scene pointer and the cameras come from the container's file, so the reference in m_resource
// keeps that file loaded for as long as this object lives. The scene must not be null;
// BuildEntityModelAsset returns before this point when it is.
ModelSceneData::ModelSceneData(HkxContainerResource& resource, const amv::asset::Object* animation,
                               const amv::asset::Object* scene)
    : m_resource(&resource), m_scene(scene), m_cameras(resource.GetFile(), animation, scene),
      m_namedNodes(scene) {}

bool ModelSceneData::ReadNodeBitFlags(const StringToken& node, const char* attribute,
                                      std::vector<int32_t>& out) const {
    const std::vector<amv::asset::Record>& nodes = m_scene->payload.Records("nodes");
    const int32_t index = amv::asset::FindNodeByName(nodes, node.CStr());
    int32_t value = 0;
    if (index < 0 || !GetHkxIntAttribute(&nodes[static_cast<size_t>(index)], attribute, value)) {
        return false;
    }
    // A value of 10 has bits 1 and 3 set and appends 1 and 3. A value of 16 appends nothing but
    // still returns true, since the attribute was there. Earlier contents of the list are kept.
    for (int32_t bit = 0; bit < 4; ++bit) {
        if ((value & (1 << bit)) != 0) {
            out.push_back(bit);
        }
    }
    return true;
}

// The physics system and pose sets must not be null, as both are dereferenced here. m_holders
// keeps a reference to the pose-set list, so m_poseSets has to stay declared before it.
EntityModelAsset::EntityModelAsset(std::shared_ptr<ModelPhysicsSystem> physics,
                                   std::unique_ptr<SkeletonPoseSetList> poseSets,
                                   std::unique_ptr<ModelSceneData> scene,
                                   std::unique_ptr<EdgeVectorSet> edgeVectors)
    : m_physics(std::move(physics)), m_poseSets(std::move(poseSets)), m_holders(*m_poseSets),
      m_scene(std::move(scene)), m_edgeVectors(std::move(edgeVectors)) {
    if (m_physics->GetRagdoll() != nullptr) {
        m_ragdoll = KRIntrusivePointer<KitRagdoll>(
            new KitRagdoll(amv::physics::PhysRef<amv::anim::Ragdoll>(m_physics->GetRagdoll())));
    }
    for (int32_t i = 0; i < m_physics->GetBodyCount(); ++i) {
        const int32_t layer = static_cast<int32_t>(
            amv::physics::LayerOf(m_physics->GetBody(i)->GetCollisionFilterInfo()));
        if (layer == kLayerWater || layer == kLayerAir) {
            // Tags have their own numbering and carry the body's index: if only body 2 is on the
            // water layer, tag 0 holds that layer and index 2.
            m_tags.push_back(PhysicsModelTag{layer, i, nullptr});
        }
    }
}

EntityModelAsset::~EntityModelAsset() = default;

void EntityModelAsset::ReleaseModel() {
    // The list is emptied in place and not replaced, because m_holders still refers to it.
    m_poseSets->Clear();
    // A fresh system takes the place of the shared one instead of null, since the body and joint
    // accessors dereference m_physics without a check. The tags must go too, as their indexes
    // belong to the old bodies.
    m_physics = std::make_shared<ModelPhysicsSystem>();
    m_tags.clear();
    m_ragdoll.Reset();
}

amv::anim::Pose* EntityModelAsset::GetFirstPose() const {
    PoseHolder* holder = m_holders.GetLastHolder();
    return holder != nullptr ? holder->pose.get() : nullptr;
}

PhysicsModelTag EntityModelAsset::GetTag(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_tags.size()
               ? m_tags[static_cast<size_t>(index)]
               : PhysicsModelTag{};
}

std::shared_ptr<ModelPhysicsSystem>
ModelPhysicsCache::Find(const HkxContainerResource& resource) const {
    for (const auto& [file, system] : m_systems) {
        if (file == &resource) {
            // An entry whose system is gone locks to null, so the caller sees it as absent and
            // builds a new one.
            return system.lock();
        }
    }
    return nullptr;
}

void ModelPhysicsCache::Add(const HkxContainerResource& resource,
                            const std::shared_ptr<ModelPhysicsSystem>& system) {
    // Removing comes before adding, or the new entry would be erased by its own address. This
    // leaves at most one entry for a file, and clears out dead entries of other files along the
    // way.
    std::erase_if(m_systems, [&resource](const auto& entry) {
        return entry.first == &resource || entry.second.expired();
    });
    m_systems.emplace_back(&resource, system);
}

KRIntrusivePointer<EntityModelAsset>
BuildEntityModelAsset(HkxContainerResource& resource, IErrorSink* sink, ModelPhysicsCache* cache) {
    const amv::asset::AssetFile& file = resource.GetFile();
    const amv::asset::Object* scene = resource.GetScene();
    if (scene == nullptr) {
        return nullptr;
    }
    // Everything is built before the scene's nodes are looked at; what was built goes again
    // with the locals when there is no node to hang it on.
    const amv::asset::Object* animation = resource.GetAnimation();
    auto poseSets = std::make_unique<SkeletonPoseSetList>(file, animation);
    auto sceneData = std::make_unique<ModelSceneData>(resource, animation, scene);
    // Filled only when the physics system is built below; an asset that reuses a cached system has
    // no physics errors to report again.
    std::vector<std::string> errors;
    std::shared_ptr<ModelPhysicsSystem> physics =
        cache != nullptr ? cache->Find(resource) : nullptr;
    if (physics == nullptr) {
        physics = std::make_shared<ModelPhysicsSystem>(file, SceneAttributeTable(scene), &errors);
        if (cache != nullptr) {
            // The cache does not keep the system alive. If the function returns null further down,
            // the local pointer was its only owner and the entry expires.
            cache->Add(resource, physics);
        }
    }
    std::unique_ptr<EdgeVectorSet> edges;
    if (HasEdgeVectors(scene)) {
        edges = std::make_unique<EdgeVectorSet>(scene);
    }
    // Reporting comes before the node check, so errors in a file that yields no asset still reach
    // the sink.
    if (sink != nullptr) {
        for (const std::string& error : errors) {
            sink->Report((ModelFileName(resource.GetName()) + ": " + error).c_str());
        }
    }
    if (scene->payload.Records("nodes").empty()) {
        return nullptr;
    }
    return KRIntrusivePointer<EntityModelAsset>(new EntityModelAsset(
        std::move(physics), std::move(poseSets), std::move(sceneData), std::move(edges)));
}

void EntityModelAssetFactory::Create(KRIntrusivePointer<EntityModelAsset>& out,
                                     const UnicodeStringToken& name, ResourceSystem& resources) {
    // Cleared first, so that each failure below leaves null and not the asset from an earlier
    // call.
    out = nullptr;
    ResourceHandle handle;
    resources.Request(handle, name, true, kModelContainerResourceType);
    // The cast gives null both for an empty handle and for a resource of another class. The handle
    // ends with this function; after that the asset's scene data holds the container.
    auto* container = dynamic_cast<HkxContainerResource*>(handle.Get());
    if (container != nullptr) {
        out = BuildEntityModelAsset(*container, m_sink, &m_physics);
    }
}
