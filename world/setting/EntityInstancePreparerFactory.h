#pragma once

#include "app/flow/SettingServices.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"

#include <utility>

class PropertyKeySchema;
class PropertyMapFactory;

// What the player data's animal family catalog gives the setting loader: a family's data and
// its appearance data, each a map whose entries can be written into other maps.
class IAnimalFamilyCatalog {
public:
    virtual ~IAnimalFamilyCatalog() = default;
    // Null for a family the catalog does not know.
    virtual KRIntrusivePointer<IKRPropertyContainer> FindFamilyData(const StringToken& family) = 0;
    virtual KRIntrusivePointer<IKRPropertyContainer>
    GetAppearanceData(const StringToken& family) = 0;
};

// Knows no family: until the player data exists every animal keeps what its instance says.
class NullAnimalFamilyCatalog final : public IAnimalFamilyCatalog {
public:
    KRIntrusivePointer<IKRPropertyContainer> FindFamilyData(const StringToken&) override {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> GetAppearanceData(const StringToken&) override {
        return nullptr;
    }
};

// The preparer the instance store keeps for one saved animal until the animal is built: the
// animal's prepared map.
class PreparedEntityInstance final : public KRURefCounted {
public:
    explicit PreparedEntityInstance(KRIntrusivePointer<IKRPropertyContainer> map)
        : m_map(std::move(map)) {}
    IKRPropertyContainer* GetMap() const { return m_map.Get(); }

private:
    KRIntrusivePointer<IKRPropertyContainer> m_map;
};

// Makes and completes the maps of animal instances from their family, so that the instance's
// own values win over the family's. The setting manager prepares each saved animal through it
// before the animal is spawned.
class EntityInstancePreparerFactory : public IEntityPreparerFactory {
public:
    // None is owned; all outlive the factory.
    EntityInstancePreparerFactory(PropertyMapFactory* mapFactory, const PropertyKeySchema* schema,
                                  IAnimalFamilyCatalog* catalog);
    ~EntityInstancePreparerFactory() override = default;
    EntityInstancePreparerFactory(const EntityInstancePreparerFactory&) = delete;
    EntityInstancePreparerFactory& operator=(const EntityInstancePreparerFactory&) = delete;

    // A new map of the family's data, then its appearance data where the data says nothing,
    // marked "DoNotDupeEntityInstance". Null only when no map can be made.
    virtual KRIntrusivePointer<IKRPropertyContainer> MakeFamilyInstance(const StringToken& family);
    // The instance completed by its family's data, under a layered map "Animal Entity" that
    // reads the instance first and the family's appearance data after it, marked as prepared
    // ("DoBakeMorphedVertices", "DoNotDupeEntityInstance") in its own layer. A map already
    // marked comes back as it is.
    virtual KRIntrusivePointer<IKRPropertyContainer>
    PrepareInstance(const StringToken& family, IKRPropertyContainer& instance);
    // A PreparedEntityInstance over PrepareInstance's map.
    KRIntrusivePointer<KRURefCounted> Create(const StringToken& family,
                                             IKRPropertyContainer& instance) override;

private:
    // Copies the source's entries that the destination lacks; nothing for a source that
    // cannot be walked or a destination that cannot be written.
    void CopyMissing(IKRPropertyContainer* source, IKRPropertyContainer& destination);

    PropertyMapFactory* m_mapFactory;
    const PropertyKeySchema* m_schema;
    IAnimalFamilyCatalog* m_catalog;
};
