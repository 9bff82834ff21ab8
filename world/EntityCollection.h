#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class Entity;
class IKRPropertySettable;
class IPredicate;
class KRMessage;
class KRMessageManager;

// The entity manager's operation that ends an entity at the end of the frame.
class IEntityGraveyard {
public:
    virtual ~IEntityGraveyard() = default;
    virtual void PutInGraveyard(Entity* entity) = 0;
};

// Carries each entity of a collection to one operation.
class EntityVisitor {
public:
    static constexpr int32_t kVisitorType = 26;

    virtual ~EntityVisitor() = default;
    virtual bool Visit(Entity* entity) = 0;
    virtual int32_t GetVisitorType() const { return kVisitorType; }
};

// Puts every visited entity in the manager's graveyard.
class EntityManagerVisitor final : public EntityVisitor {
public:
    explicit EntityManagerVisitor(IEntityGraveyard* manager) : m_manager(manager) {}
    bool Visit(Entity* entity) override;

private:
    IEntityGraveyard* m_manager;
};

// A group of entities, walked with one shared cursor (First, Next): a walk started while
// another runs restarts it. Select and ForEach keep their own place instead, so that a visit
// may walk the collection again. Holds no references: entities leave before they are destroyed.
class IEntityCollection {
public:
    virtual ~IEntityCollection() = default;

    // The entities' maps, with their current "Transform", as the vector "Entities".
    virtual void WriteEntities(IKRPropertySettable& writer) = 0;
    virtual Entity* FindByName(const StringToken& name) = 0;
    virtual void Add(Entity* entity) = 0;
    virtual void Remove(Entity* entity) = 0;
    virtual void RemoveByGUID(uint32_t guid) = 0;
    virtual uint32_t Count() const = 0;
    virtual Entity* First() = 0;
    virtual Entity* Next() = 0;
    // The first entity with a physics component that answers false to its object query and
    // holds an object of the kind.
    virtual Entity* FindByPhysicsKind(int32_t kind) = 0;
    virtual Entity* FindByDescriptionName(const UnicodeStringToken& name) = 0;
    virtual Entity* FindByGUID(uint32_t guid) = 0;
    // The entity at the place in walking order, or null past the end; the cursor stays.
    virtual Entity* At(uint32_t index) const = 0;

    // Appends each entity the predicate accepts.
    void Select(IPredicate& predicate, std::vector<Entity*>& out);
    void ForEach(EntityVisitor& visitor);
};

// Drops an entity by itself when the game announces it is being deleted.
class EntityCollectionBase : public IEntityCollection {
public:
    explicit EntityCollectionBase(KRMessageManager* messages);
    ~EntityCollectionBase() override;

    EntityCollectionBase(const EntityCollectionBase&) = delete;
    EntityCollectionBase& operator=(const EntityCollectionBase&) = delete;

protected:
    // The entity is still alive while its deletion is announced.
    virtual void OnEntityDeleting(Entity* entity, uint32_t guid) = 0;

private:
    class DeletionListener final : public KRUListener {
    public:
        DeletionListener(KRMessageManager* messages, EntityCollectionBase& owner)
            : KRUListener(messages), m_owner(owner) {}
        void OnMessage(KRMessage* message) override;

    private:
        EntityCollectionBase& m_owner;
    };

    DeletionListener m_listener;
    KRMessageManager* m_messages;
};

// Entities in insertion order, with a GUID index beside them. Finds take the earliest match;
// FindByGUID the latest added entity of that GUID.
class EntityCollection final : public EntityCollectionBase {
public:
    explicit EntityCollection(KRMessageManager* messages);
    ~EntityCollection() override;

    void WriteEntities(IKRPropertySettable& writer) override;
    Entity* FindByName(const StringToken& name) override;
    void Add(Entity* entity) override;
    void Remove(Entity* entity) override;
    void RemoveByGUID(uint32_t guid) override;
    uint32_t Count() const override { return static_cast<uint32_t>(m_entities.size()); }
    Entity* First() override;
    Entity* Next() override;
    Entity* FindByPhysicsKind(int32_t kind) override;
    Entity* FindByDescriptionName(const UnicodeStringToken& name) override;
    Entity* FindByGUID(uint32_t guid) override;
    Entity* At(uint32_t index) const override {
        return index < m_entities.size() ? m_entities[index] : nullptr;
    }
    // Whether this very entity is held, also when a later one of its GUID is what FindByGUID
    // finds.
    bool Holds(const Entity* entity) const;

protected:
    void OnEntityDeleting(Entity* entity, uint32_t guid) override;

private:
    // One entity of the GUID has left: the entry goes with the last one, else names the latest
    // added entity of the GUID still held.
    void EraseIndexEntry(uint32_t guid, const Entity* entity);
    void EraseAt(size_t index);

    std::vector<Entity*> m_entities;
    // Each entity's name, beside it: names are fixed at construction, and a search then
    // reads one array instead of every entity.
    std::vector<const StringTokenEntry*> m_names;
    uint32_t m_cursor = 0;
    // The latest added entity of each GUID and how many of that GUID are held: the last one
    // of a GUID leaves without a search.
    struct GuidEntry {
        Entity* latest = nullptr;
        uint32_t count = 0;
    };
    std::unordered_map<uint32_t, GuidEntry> m_byGUID;
};

// Several collections presented as one, in order. Adding and removing go to the members
// themselves.
class CompositeEntityCollection final : public IEntityCollection {
public:
    CompositeEntityCollection() = default;

    // Members are not owned.
    void AddMember(IEntityCollection* member);

    void WriteEntities(IKRPropertySettable& writer) override;
    Entity* FindByName(const StringToken& name) override;
    void Add(Entity* /*entity*/) override {}
    void Remove(Entity* /*entity*/) override {}
    void RemoveByGUID(uint32_t /*guid*/) override {}
    uint32_t Count() const override;
    Entity* First() override;
    Entity* Next() override;
    Entity* FindByPhysicsKind(int32_t kind) override;
    Entity* FindByDescriptionName(const UnicodeStringToken& name) override;
    Entity* FindByGUID(uint32_t guid) override;
    Entity* At(uint32_t index) const override;

private:
    std::vector<IEntityCollection*> m_members;
    size_t m_cursor = 0;
};
