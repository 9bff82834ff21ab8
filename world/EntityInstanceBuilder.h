#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "world/EntityManager.h"
#include "world/construction/ConstructionHelpers.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Entity;
class IAnimationComponent;
class IAttachmentSettings;
class IBehaviorComponent;
class IEntityNavigationService;
class IModelComponent;
class IPhysicsComponent;
class KRMessageManager;
class KRURefCounted;
class UnicodeStringToken;

// The resource side of a build: entity descriptions by name and models by "ModelName".
class IEntityAssetSource {
public:
    virtual ~IEntityAssetSource() = default;
    // The registered description, else the one loaded at once; null when there is none.
    virtual KRIntrusivePointer<IKRPropertyContainer>
    FindDescription(const UnicodeStringToken& name) = 0;
    // The model loaded at once; null when it is missing.
    virtual KRIntrusivePointer<KRURefCounted> LoadModel(const UnicodeStringToken& name) = 0;
};

// The model and animation components of a new entity.
class IEntityComponentMaker {
public:
    virtual ~IEntityComponentMaker() = default;
    virtual KRIntrusivePointer<IModelComponent> CreateModelComponent(KRURefCounted* model) = 0;
    virtual KRIntrusivePointer<IAnimationComponent>
    CreateAnimationComponent(KRURefCounted* model) = 0;
    // Hands the animation's output to the physics bodies that follow it.
    virtual void AttachAnimationOutput(IPhysicsComponent& physics,
                                       IAnimationComponent& animation) = 0;
};

// The physics component of a new entity, chosen by its "ControllerType".
class IPhysicsComponentMaker {
public:
    virtual ~IPhysicsComponentMaker() = default;
    // full: the multi-body component of "Physics" entities; otherwise the light one.
    virtual KRIntrusivePointer<IPhysicsComponent> CreateComponent(bool full,
                                                                  KRURefCounted* model) = 0;
    // Makes the component's objects for the placed entity from its model.
    virtual void Initialize(IPhysicsComponent& component, Entity& entity,
                            const EntityHandle& handle, int32_t controllerType,
                            KRURefCounted* model) = 0;
};

// The behaviour component of a character entity ("Ragdoll", "Behavior", "LightWeight").
class IBehaviorComponentMaker {
public:
    virtual ~IBehaviorComponentMaker() = default;
    virtual KRIntrusivePointer<IBehaviorComponent> CreateComponent(KRMessageManager* messages,
                                                                   int32_t contextValue,
                                                                   const EntityHandle& entity,
                                                                   int32_t controllerType) = 0;
};

// Makes a controller from one controller description for the entity.
class IEntityControllerMaker {
public:
    virtual ~IEntityControllerMaker() = default;
    virtual void CreateController(const EntityHandle& owner, IKRPropertyContainer& description) = 0;
};

class IEntityGuidSource {
public:
    virtual ~IEntityGuidSource() = default;
    virtual uint32_t NextGuid() = 0;
};

// What an animal gets beyond other entities: its information objects, its variable table and
// its family's adult scale range.
class IAnimalBuildServices {
public:
    virtual ~IAnimalBuildServices() = default;
    // Stores "PerceptionInfoContainer", "HeadlookInfo", "MovementInfo", "TouchReactionInfo".
    virtual void AddInformationObjects(Entity& entity) = 0;
    // Null when the animal has none.
    virtual KRIntrusivePointer<IKRPropertyContainer>
    CreateVariableTable(const EntityHandle& entity) = 0;
    // False when the family is unknown.
    virtual bool GetAdultScaleRange(Entity& entity, float& minimum, float& maximum) = 0;
};

// Runs on each new instance map before the entity is made.
class IEntityInstanceMapPreparer {
public:
    virtual ~IEntityInstanceMapPreparer() = default;
    virtual void Prepare(IKRPropertyContainer& instance) = 0;
};

// Runs on each built entity before its controllers are made.
class IPostBuildHook {
public:
    virtual ~IPostBuildHook() = default;
    virtual void Run(const EntityHandle& entity) = 0;
};

// Registers the "EffectsOnMeshModification" effects of a built entity.
class IMeshModificationEffects {
public:
    virtual ~IMeshModificationEffects() = default;
    virtual void Register(Entity& entity) = 0;
};

// Counts the entities built from each description; a deletion's "UnregisterEntityArchetype"
// takes one off.
class EntityArchetypeRegistry final : public KRUListener {
public:
    explicit EntityArchetypeRegistry(KRMessageManager* messages);
    ~EntityArchetypeRegistry() override;
    void Register(const IKRPropertyContainer& description);
    // Takes back a Register whose build made no entity.
    void Forget(const IKRPropertyContainer& description);
    void OnMessage(KRMessage* message) override;
    int32_t GetCount(const char16_t* descriptionName) const;

private:
    KRMessageManager* m_messages;
    std::map<std::u16string, int32_t> m_counts;
};

// 0 small, 1 medium, 2 large, by where the scale falls in the adult range.
int32_t AnimalSizeClass(float scale, float minimum, float maximum);

struct EntityBuilderServices {
    KRMessageManager* messages = nullptr;
    int32_t contextValue = 0;
    IEntityControllerMaker* controllers = nullptr;
    IEntityGuidSource* guids = nullptr;
    IEntityAssetSource* assets = nullptr;
    IBehaviorComponentMaker* behaviors = nullptr;
    IPhysicsComponentMaker* physics = nullptr;
    IEntityComponentMaker* components = nullptr;
    IEntityNavigationService* navigation = nullptr;
    IAttachmentSettings* attachments = nullptr;
    IAnimalBuildServices* animals = nullptr;
    IMeshModificationEffects* meshEffects = nullptr;
    // Fills in what loaded descriptions lack; null leaves them as they are.
    DescriptionDefaults* defaults = nullptr;
    // Where a build's refusals go; may be null.
    IEntityLog* log = nullptr;
};

// Turns description maps into live entities with their components, controllers and children.
// One per loaded setting.
class EntityInstanceBuilder final : public IEntityInstanceBuilder {
public:
    // Self-naming descriptions stop here, reported.
    static constexpr int32_t kMaxBuildDepth = 32;
    // The most entities one build makes, children included; the rest are left out, reported.
    static constexpr uint32_t kMaxBuildEntities = 10000;

    explicit EntityInstanceBuilder(const EntityBuilderServices& services);
    ~EntityInstanceBuilder() override;

    Entity* BuildEntity(IKRPropertyContainer& description, const StringToken* view,
                        IEntityCollection& collection, const uint32_t* parentId,
                        IEntityResolver* resolver) override;
    void SetNurseryMode(bool nursery) override { m_nursery = nursery; }
    void AddInstancePreparer(std::unique_ptr<IEntityInstanceMapPreparer> preparer);
    void AddPostBuildHook(std::unique_ptr<IPostBuildHook> hook);
    bool IsPreviewing() const { return m_preview; }
    EntityArchetypeRegistry& GetArchetypes() { return m_archetypes; }

private:
    KRIntrusivePointer<IKRPropertyContainer> MakeInstance(IKRPropertyContainer& description);
    void ApplyAnimalScale(Entity& entity, const EntityHandle& handle);
    void CreateComponents(Entity& entity, const EntityHandle& handle, KRURefCounted* model);
    void CreateControllers(Entity& entity, const EntityHandle& handle);
    void ReportMissingModel(const UnicodeStringToken& modelName);
    // False, reported once a build, when the build has made its most entities or when the
    // description repeats an ancestor a second time under one parent.
    bool MayBuild(const std::u16string& description);
    void Line(const char* text);

    // An entity being built, from the top of the build down to the current one.
    struct BuildFrame {
        std::u16string description;
        // Whether a child repeating an ancestor's description was built under it.
        bool repeatBuilt = false;
    };

    EntityBuilderServices m_services;
    EntityArchetypeRegistry m_archetypes;
    std::vector<std::unique_ptr<IEntityInstanceMapPreparer>> m_preparers;
    PostBuildHookList m_hooks;
    bool m_preview = false;
    bool m_nursery = false;
    int32_t m_depth = 0;
    std::vector<BuildFrame> m_path;
    uint32_t m_built = 0;
    bool m_budgetReported = false;
    bool m_repeatReported = false;
    // The top of the current build, for its report.
    std::string m_topName;
    std::string m_topDescription;
};
