#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <vector>

class IRenderEntity;
class IRenderMaterial;
class MeshModificationManager;
class RenderModel;
class ResourceSystem;

// Where instances find their models (type 12) and override materials (type 8), loaded before
// the call returns. Null when the resource is missing or of another kind.
class IModelResourceSource {
public:
    virtual ~IModelResourceSource() = default;
    virtual KRIntrusivePointer<RenderModel> RequestModel(const UnicodeStringToken& name) = 0;
    virtual KRIntrusivePointer<IRenderMaterial> RequestMaterial(const UnicodeStringToken& name) = 0;
};

// The resource system's models and materials.
class ResourceSystemModelSource final : public IModelResourceSource {
public:
    explicit ResourceSystemModelSource(ResourceSystem* resources) : m_resources(resources) {}
    KRIntrusivePointer<RenderModel> RequestModel(const UnicodeStringToken& name) override;
    KRIntrusivePointer<IRenderMaterial> RequestMaterial(const UnicodeStringToken& name) override;

private:
    ResourceSystem* m_resources;
};

// Takes part in making an entity's instance: may provide a prepared one, and adjusts every
// instance made (is-new false when the entity's view properties changed later).
class InstanceHook {
public:
    virtual ~InstanceHook() = default;
    virtual void Apply(IRenderEntity& entity, RenderModel& instance, bool isNew) = 0;
    // Null leaves the choice to the next hook or to the entity's model.
    virtual KRIntrusivePointer<RenderModel> Provide(IRenderEntity& entity) = 0;
};

// Makes the model instance an entity is drawn with: a prepared one or a copy of its
// "ModelName" model, its "MaterialOverride" on every mesh, its mesh modifiers registered, and
// the hooks applied.
class ModelInstanceBuilder {
public:
    // The manager is not owned; null registers nothing.
    explicit ModelInstanceBuilder(MeshModificationManager* meshModification)
        : m_meshModification(meshModification) {}

    // Null when no hook provides one and the model is missing or cannot be copied.
    KRIntrusivePointer<RenderModel> Build(IRenderEntity& entity, IModelResourceSource& resources);
    // Not owned; applied in the order added.
    void AddHook(InstanceHook* hook) { m_hooks.push_back(hook); }
    void ApplyHooks(IRenderEntity& entity, RenderModel& instance, bool isNew);

private:
    std::vector<InstanceHook*> m_hooks;
    MeshModificationManager* m_meshModification;
};

// One per-entity binding of a material value.
class IMaterialParameterBinder {
public:
    virtual ~IMaterialParameterBinder() = default;
    virtual bool Test(IRenderEntity& entity, IRenderMaterial& material) = 0;
    virtual void Bind(IRenderEntity& entity, IRenderMaterial& material) = 0;
};

// Binds the binders' values into the materials of each instance. A material is bound only in
// a clone of its own: the first time a binder matches a material it is copied and the copy
// takes its place in the instance, whether the instance is new or not, so that one entity's
// binding never reaches another entity sharing the material; later bindings go to that copy.
class MaterialParameterBinderList final : public InstanceHook {
public:
    MaterialParameterBinderList();
    ~MaterialParameterBinderList() override;
    MaterialParameterBinderList(const MaterialParameterBinderList&) = delete;
    MaterialParameterBinderList& operator=(const MaterialParameterBinderList&) = delete;

    // Not owned.
    void Add(IMaterialParameterBinder* binder) { m_binders.push_back(binder); }
    void Apply(IRenderEntity& entity, RenderModel& instance, bool isNew) override;
    // Never provides an instance.
    KRIntrusivePointer<RenderModel> Provide(IRenderEntity& entity) override;

    // Clones made and still in use.
    size_t GetCloneCount();

private:
    bool IsOwnClone(IRenderMaterial* material) const;
    void ForgetUnusedClones();

    std::vector<IMaterialParameterBinder*> m_binders;
    // Counted, so that an address in this list always names the clone it was made as.
    std::vector<KRIntrusivePointer<IRenderMaterial>> m_clones;
};

// Puts the texture an entity holds under a key into the material's texture of a name.
class TextureParameterBinder final : public IMaterialParameterBinder {
public:
    // The name is not owned.
    TextureParameterBinder(const StringToken& key, const StringToken* parameter)
        : m_key(key), m_parameter(parameter) {}
    bool Test(IRenderEntity& entity, IRenderMaterial& material) override;
    void Bind(IRenderEntity& entity, IRenderMaterial& material) override;

private:
    StringToken m_key;
    const StringToken* m_parameter;
};
