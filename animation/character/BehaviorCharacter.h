#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "platform/behavior/graph/Character.h"
#include "platform/physics/PhysRef.h"
#include "resources/database/ResourceHandle.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CharacterRig;
class EntityHandle;
class IBehaviorAssetSource;
class SimpleCharacter;

namespace amv::asset {
struct Object;
}
namespace amv::behavior {
class BehaviorGraph;
}

// An animated entity's behaviour character: the game's character with its set-up, the
// behaviour graphs that drive it and counted references on every file they need (behaviour
// files, character data, rig, animations). The first character of a graph is loaded; every
// further one is a clone that shares those files and has graphs of its own.
class BehaviorCharacter final : public KRURefCounted {
public:
    // Keeps a reference on the project resource (the "BehavioralFileName" container).
    explicit BehaviorCharacter(const ResourceHandle& project);
    ~BehaviorCharacter() override;
    BehaviorCharacter(const BehaviorCharacter&) = delete;
    BehaviorCharacter& operator=(const BehaviorCharacter&) = delete;

    // Loads the character data, rig, behaviour files and animations below the asset folder
    // ("/Data/", "/Model/", "/Animation/") and sets the character up at the entity's
    // "EntityScale". Stops early (no graph) without project data or character data.
    void Load(IBehaviorAssetSource& assets, const std::u16string& assetFolder,
              const std::u16string& animationPrefix, const StringToken& primaryGraph,
              const EntityHandle& entity);
    // A new character (count 0) sharing every file of this one, with graphs of its own, set up
    // at the entity's "EntityScale". `keepNested` keeps the nested graphs' references as they
    // were cloned (none).
    BehaviorCharacter* Clone(IBehaviorAssetSource& assets, const EntityHandle& entity,
                             bool keepNested) const;

    amv::behavior::BehaviorGraph* GetBehaviorGraph() const { return m_active.Get(); }
    amv::behavior::BehaviorGraph* GetRootBehaviorGraph() const { return m_root.Get(); }
    SimpleCharacter* GetCharacter() const { return m_character.Get(); }
    const std::vector<amv::physics::PhysRef<amv::behavior::BehaviorGraph>>&
    GetBehaviorGraphs() const {
        return m_graphs;
    }
    const amv::asset::Object* GetProjectData() const { return m_projectData; }
    CharacterRig* GetRig() const { return m_rig.Get(); }
    const ResourceHandle& GetProjectResource() const { return m_project; }
    const ResourceHandle& GetCharacterDataResource() const { return m_characterDataResource; }
    const std::vector<ResourceHandle>& GetBehaviorResources() const { return m_behaviorResources; }
    const std::vector<ResourceHandle>& GetAnimationResources() const {
        return m_animationResources;
    }
    const StringToken& GetPrimaryGraphName() const { return m_primaryGraph; }

    // The group of an animation name: the part after the prefix up to the next "_"; "None"
    // when the prefix is not in the name or no "_" follows it.
    static std::string AnimationGroupFromName(const std::string& name, const std::string& prefix);
    // Turns every "SFX_" annotation of the graph's bound clips into a clip trigger; nested
    // graphs first, each graph once.
    static void AddAnnotationTriggers(amv::behavior::BehaviorGraph& graph);

private:
    using LoadedBehaviorMap =
        std::map<std::u16string, amv::physics::PhysRef<amv::behavior::BehaviorGraph>>;

    void LoadCharacterData(IBehaviorAssetSource& assets);
    void BindCharacterData();
    void LoadModel(IBehaviorAssetSource& assets);
    void LoadBehaviors(IBehaviorAssetSource& assets);
    amv::behavior::BehaviorGraph* LoadBehaviorFile(IBehaviorAssetSource& assets,
                                                   const std::u16string& path,
                                                   const std::u16string& folder,
                                                   LoadedBehaviorMap& map,
                                                   std::set<std::u16string>& loading);
    void SelectPrimaryGraph();
    void LoadAnimations(IBehaviorAssetSource& assets);
    void TagRagdollBodies(const EntityHandle& entity);
    // Fills the references of `twins` (the clones of m_graphs, in order) as this character's
    // are filled.
    void CloneNestedGraphs(
        const std::vector<amv::physics::PhysRef<amv::behavior::BehaviorGraph>>& twins) const;

    ResourceHandle m_project;
    const amv::asset::Object* m_projectData = nullptr;
    std::u16string m_assetFolder;
    std::u16string m_animationPrefix;
    StringToken m_primaryGraph;
    amv::physics::PhysRef<amv::behavior::BehaviorGraph> m_active;
    amv::physics::PhysRef<amv::behavior::BehaviorGraph> m_root;
    std::vector<amv::physics::PhysRef<amv::behavior::BehaviorGraph>> m_graphs;
    amv::physics::PhysRef<SimpleCharacter> m_character;
    amv::behavior::CharacterData m_characterData;
    ResourceHandle m_characterDataResource;
    KRIntrusivePointer<CharacterRig> m_rig;
    std::vector<ResourceHandle> m_behaviorResources;
    std::vector<ResourceHandle> m_animationResources;
};
