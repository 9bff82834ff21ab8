#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"

#include <cstdint>
#include <memory>

class IKRPropertyContainer;
class ISettingResources;
class KRPropertyValueRef;
class KRPropertyVector;
class MaterialOverrideTable;

// The per-GUID appearance registry of the cameras' subsystem, as the setting loader fills it:
// what an animal is drawn with, from its preparation until the entity of its GUID is built.
class IAppearanceRegistry {
public:
    virtual ~IAppearanceRegistry() = default;
    // The GUID's table, made empty when absent and create is true; else null when absent.
    virtual MaterialOverrideTable* FindOrCreate(uint32_t guid, bool create) = 0;
    // Stores or replaces the GUID's model and morph state (either may be null).
    virtual void Set(uint32_t guid, KRIntrusivePointer<KRURefCounted> model,
                     KRIntrusivePointer<KRURefCounted> morphState) = 0;
    // The GUID's model and morph state as last stored; null when absent.
    virtual KRIntrusivePointer<KRURefCounted> FindModel(uint32_t guid) const = 0;
    virtual KRIntrusivePointer<KRURefCounted> FindMorphState(uint32_t guid) const = 0;
    // Forgets every table and entry.
    virtual void Clear() = 0;
};

// Until the cameras' registry exists nothing is kept: animals are drawn with their plain
// model.
class NullInstanceAppearanceRegistry final : public IAppearanceRegistry {
public:
    MaterialOverrideTable* FindOrCreate(uint32_t, bool) override { return nullptr; }
    void Set(uint32_t, KRIntrusivePointer<KRURefCounted>,
             KRIntrusivePointer<KRURefCounted>) override {}
    KRIntrusivePointer<KRURefCounted> FindModel(uint32_t) const override { return nullptr; }
    KRIntrusivePointer<KRURefCounted> FindMorphState(uint32_t) const override { return nullptr; }
    void Clear() override {}
};

// A set of textures generated for one animal; what it holds is the generator's.
class IGeneratedTextureSet {
public:
    virtual ~IGeneratedTextureSet() = default;
};

// The animal editor's texture generation, part cache and morph packages (player data), as the
// preparation steps use them.
class IAnimalEditorServices {
public:
    virtual ~IAnimalEditorServices() = default;
    // Narrows the "TextureGenDescs" list to the parts the selection chose, through the part
    // cache built from the layout ("EditorLayoutData").
    virtual void AdjustTextureDescs(KRPropertyVector& textureDescs,
                                    const KRPropertyValueRef& layout,
                                    const KRPropertyValueRef& partSelection) = 0;
    // Null when nothing was generated.
    virtual std::unique_ptr<IGeneratedTextureSet>
    GenerateTextures(KRPropertyVector& textureDescs) = 0;
    // One override per generated set, the default index on the set named "Default".
    virtual void FillOverrides(MaterialOverrideTable& table, IGeneratedTextureSet& textures) = 0;
    // An empty morph selection; null when none can be made.
    virtual KRIntrusivePointer<KRURefCounted> CreateMorphSelection() = 0;
    // Fills the selection from "AnimalPartSelectionList" and "EditorLayoutData"; false when
    // either is missing.
    virtual bool LoadMorphPackages(const IKRPropertyContainer& instance,
                                   KRURefCounted& selection) = 0;
};

// Generates nothing and knows no part: until the animal editor exists, animals keep their
// plain textures and shape.
class NullAnimalEditorServices final : public IAnimalEditorServices {
public:
    void AdjustTextureDescs(KRPropertyVector&, const KRPropertyValueRef&,
                            const KRPropertyValueRef&) override {}
    std::unique_ptr<IGeneratedTextureSet> GenerateTextures(KRPropertyVector&) override {
        return nullptr;
    }
    void FillOverrides(MaterialOverrideTable&, IGeneratedTextureSet&) override {}
    KRIntrusivePointer<KRURefCounted> CreateMorphSelection() override { return nullptr; }
    bool LoadMorphPackages(const IKRPropertyContainer&, KRURefCounted&) override { return false; }
};

// Builds a mesh instance of a model container with the described mesh attachments (the
// editor's morph packages applied first, the scene importer importing it).
class IMeshAttachmentBuilder {
public:
    virtual ~IMeshAttachmentBuilder() = default;
    // Null when nothing could be built.
    virtual KRIntrusivePointer<KRURefCounted> Build(KRURefCounted& container,
                                                    const IKRPropertyContainer& attachments,
                                                    const IKRPropertyContainer& instance) = 0;
};

class NullMeshAttachmentBuilder final : public IMeshAttachmentBuilder {
public:
    KRIntrusivePointer<KRURefCounted> Build(KRURefCounted&, const IKRPropertyContainer&,
                                            const IKRPropertyContainer&) override {
        return nullptr;
    }
};

// One preparation step over a stored entity instance.
class IInstancePreparationStep {
public:
    virtual ~IInstancePreparationStep() = default;
    virtual void Visit(IKRPropertyContainer& instance) = 0;
};

// Generates an animal's textures from its "TextureGenDescs" and keeps them as the material
// overrides of its GUID.
class InstanceTextureStep final : public IInstancePreparationStep {
public:
    // Neither is owned.
    InstanceTextureStep(IAnimalEditorServices* editor, IAppearanceRegistry* registry)
        : m_editor(editor), m_registry(registry) {}
    void Visit(IKRPropertyContainer& instance) override;

private:
    IAnimalEditorServices* m_editor;
    IAppearanceRegistry* m_registry;
};

// Makes an animal's own model (with its mesh attachments, else its plain "ModelName" model),
// shapes it by its morph data and registers it under its GUID.
class InstanceModelStep final : public IInstancePreparationStep {
public:
    static constexpr int32_t kMorphSpaceType = 10;
    static constexpr int32_t kRenderModelType = 12;
    static constexpr int32_t kModelContainerType = 19;

    // None is owned.
    InstanceModelStep(ISettingResources* resources, IAnimalEditorServices* editor,
                      IMeshAttachmentBuilder* attachments, IAppearanceRegistry* registry)
        : m_resources(resources), m_editor(editor), m_attachments(attachments),
          m_registry(registry) {}
    void Visit(IKRPropertyContainer& instance) override;

private:
    KRIntrusivePointer<KRURefCounted> BuildAttachedModel(const IKRPropertyContainer& instance);
    KRIntrusivePointer<KRURefCounted> LoadPlainModel(const IKRPropertyContainer& instance);
    // The morph state to register: the selection, or null when baked or when anything fails.
    KRIntrusivePointer<KRURefCounted> ApplyMorph(const IKRPropertyContainer& instance,
                                                 KRURefCounted& model);

    ISettingResources* m_resources;
    IAnimalEditorServices* m_editor;
    IMeshAttachmentBuilder* m_attachments;
    IAppearanceRegistry* m_registry;
};
