#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Entity;
class IKRPropertyContainer;
class KRURefCounted;
class MaterialOverrideTable;

// One generated texture of the edited animal: its layers follow the descriptor's operations.
class IGeneratedAnimalTexture {
public:
    virtual ~IGeneratedAnimalTexture() = default;
    virtual size_t GetLayerCount() const = 0;
    // Layer index takes the operation's "Active", "LayerBlenderColor" and the rest.
    virtual void UpdateLayer(size_t index, const IKRPropertyContainer& op) = 0;
    // The texture as a material, repainted when a layer changed; null when it cannot be made.
    virtual KRIntrusivePointer<KRURefCounted> GetMaterial() = 0;
    virtual const StringToken& GetName() const = 0;
};

// Makes a generated texture from one "TextureGenDescs" entry; null for one it refuses.
class IAnimalTextureGenerator {
public:
    virtual ~IAnimalTextureGenerator() = default;
    virtual std::unique_ptr<IGeneratedAnimalTexture> Create(const IKRPropertyContainer& desc) = 0;
};

// Puts a morph weight on the entity's mesh.
class IAnimalMorphApplier {
public:
    virtual ~IAnimalMorphApplier() = default;
    virtual void Apply(Entity& entity, const StringToken& targetName, float weight,
                       const StringToken& baseName) = 0;
};

// The attachment meshes of an entity. An entity without any makes both calls do nothing.
class IAnimalAttachmentService {
public:
    virtual ~IAnimalAttachmentService() = default;
    virtual void SetAttachmentShown(Entity& entity, const StringToken& name, bool on) = 0;
    // Every attachment mesh looks its materials up in the table.
    virtual void ApplyMaterialTable(Entity& entity, const MaterialOverrideTable& table) = 0;
};

// The world's registry by GUID: the live entity, and the material-override table it keeps
// per GUID.
class IAnimalEntityRegistry {
public:
    virtual ~IAnimalEntityRegistry() = default;
    virtual EntityHandle FindEntity(uint32_t guid) = 0;
    // Never makes a table; null when the GUID has none.
    virtual MaterialOverrideTable* FindSharedTable(uint32_t guid) = 0;
};
