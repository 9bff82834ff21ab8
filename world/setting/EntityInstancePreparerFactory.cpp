/*
 * Fills in animal property maps from what the catalog holds for a family, without replacing values
 * already there. MakeFamilyInstance starts from a new map, while PrepareInstance starts from a
 * stored instance and puts a layered map over it. Both rely on CopyMissing and on the
 * "DoNotDupeEntityInstance" mark, which PrepareInstance checks first so that a finished map is not
 * completed twice. Create wraps the prepared map in a reference-counted object.
 */
#include "world/setting/EntityInstancePreparerFactory.h"

#include "app/flow/StoryDataReads.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "properties/util/PropertyCopyFilters.h"

namespace {

const StringToken& PreparerKeyNoDupe() {
    static const StringToken key("DoNotDupeEntityInstance");
    return key;
}

const StringToken& PreparerKeyBake() {
    static const StringToken key("DoBakeMorphedVertices");
    return key;
}

constexpr int32_t kFamilyInstanceMapCategory = 0;

} // namespace

EntityInstancePreparerFactory::EntityInstancePreparerFactory(PropertyMapFactory* mapFactory,
                                                             const PropertyKeySchema* schema,
                                                             IAnimalFamilyCatalog* catalog)
    : m_mapFactory(mapFactory), m_schema(schema), m_catalog(catalog) {}

// A null source fails the first cast and copies nothing, which covers a family the catalog does
// not know. With A=1 in the destination and A=2, B=3 in the source, the result is A=1, B=3.
void EntityInstancePreparerFactory::CopyMissing(IKRPropertyContainer* source,
                                                IKRPropertyContainer& destination) {
    auto* visitable = dynamic_cast<IKRPropertyVisitable*>(source);
    auto* settable = dynamic_cast<IKRPropertySettable*>(&destination);
    if (visitable == nullptr || settable == nullptr || m_schema == nullptr) {
        return;
    }
    MissingKeyCopyVisitor writer(*m_schema, *settable, destination, MissingKeyLookup::Find);
    visitable->VisitEntries(writer);
}

KRIntrusivePointer<IKRPropertyContainer>
EntityInstancePreparerFactory::MakeFamilyInstance(const StringToken& family) {
    KRIntrusivePointer<IKRPropertyContainer> map;
    if (m_mapFactory != nullptr) {
        map.AssignFrom(m_mapFactory->CreateWithPropertyMapName(kFamilyInstanceMapCategory));
    } else {
        map.AssignFrom(new KRPropertyMap());
    }
    if (map == nullptr) {
        return nullptr;
    }
    if (m_catalog != nullptr) {
        // Data first: a key both hold keeps the data's value.
        CopyMissing(m_catalog->FindFamilyData(family).Get(), *map);
        CopyMissing(m_catalog->GetAppearanceData(family).Get(), *map);
    }
    // Set after the copies, so the mark is true whatever the family's maps hold for this key.
    KRPropertyMap::SetBool(*map, PreparerKeyNoDupe(), true);
    return map;
}

KRIntrusivePointer<IKRPropertyContainer>
EntityInstancePreparerFactory::PrepareInstance(const StringToken& family,
                                               IKRPropertyContainer& instance) {
    if (story_data::ReadBool(instance, PreparerKeyNoDupe(), false)) {
        return KRIntrusivePointer<IKRPropertyContainer>(&instance);
    }
    // The two family maps are treated differently: the data is written into the stored instance
    // itself and stays there, while the appearance data is held by pointer and reached through the
    // layered map. For a key that both hold, the instance then already has a value and is read
    // first.
    KRIntrusivePointer<IKRPropertyContainer> appearance;
    if (m_catalog != nullptr) {
        CopyMissing(m_catalog->FindFamilyData(family).Get(), instance);
        appearance = m_catalog->GetAppearanceData(family);
    }
    // The instance is read first, the appearance data after it; the marks go into the layered
    // map's own layer, so the stored instance stays unmarked and is prepared again next load.
    static const UnicodeStringToken kLayeredName(u"Animal Entity");
    KRIntrusivePointer<LayeredPropertyMap> layered(new LayeredPropertyMap(kLayeredName));
    layered->AddParent(&instance);
    layered->AddParent(appearance.Get());
    KRPropertyMap::SetBool(*layered, PreparerKeyBake(), true);
    KRPropertyMap::SetBool(*layered, PreparerKeyNoDupe(), true);
    return KRIntrusivePointer<IKRPropertyContainer>(layered.Get());
}

KRIntrusivePointer<KRURefCounted>
EntityInstancePreparerFactory::Create(const StringToken& family, IKRPropertyContainer& instance) {
    return KRIntrusivePointer<KRURefCounted>(
        new PreparedEntityInstance(PrepareInstance(family, instance)));
}
