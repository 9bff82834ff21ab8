#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <cstdint>

class Entity;
class EntityHandle;
class IEntityCollection;
class IKRPropertyContainer;

// What spawning code asks of the setting's entity instance builder. The builder implements
// it; until it is connected the game spawns nothing.
class IEntityBuildServices {
public:
    virtual ~IEntityBuildServices() = default;

    // Builds the map's entities into target (which takes them all, the root first) and
    // names the root in root; root stays empty when nothing was built.
    virtual void Build(EntityHandle& root, IKRPropertyContainer& map, const StringToken& name,
                       IEntityCollection& target, uint32_t flags) = 0;
    // The entity description of that name with one reference for the caller, or null.
    virtual KRIntrusivePointer<IKRPropertyContainer>
    GetDescription(const UnicodeStringToken& name) = 0;
    // Gives back a description GetDescription handed out; the pointer is emptied.
    virtual void ReleaseDescription(KRIntrusivePointer<IKRPropertyContainer>& description) = 0;
    // Ends the entity at the end of the frame (the entity manager's graveyard).
    virtual void DeleteEntity(Entity* entity) = 0;
    // The live entity of the GUID, or null.
    virtual Entity* FindEntity(uint32_t guid) = 0;
};

// Builds nothing and knows no entity: the builder's place until it is connected.
class NullEntityBuildServices : public IEntityBuildServices {
public:
    void Build(EntityHandle&, IKRPropertyContainer&, const StringToken&, IEntityCollection&,
               uint32_t) override {}
    KRIntrusivePointer<IKRPropertyContainer> GetDescription(const UnicodeStringToken&) override {
        return {};
    }
    void ReleaseDescription(KRIntrusivePointer<IKRPropertyContainer>& description) override {
        description.Reset();
    }
    void DeleteEntity(Entity*) override {}
    Entity* FindEntity(uint32_t) override { return nullptr; }
};
