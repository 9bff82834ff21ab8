/*
 * Holds two lookup tables filled from property maps. SurfaceTypeTable keeps one map of surface
 * settings and reaches a surface's own map by turning its id into a name, so SetSurfaceProperties
 * must have supplied the map before lookups find anything. EntityGroupIDMapper walks a configured
 * list, has its description list build the entries, and owns them by group id. Find returns a
 * plain pointer to an owned entry, valid until that entry is replaced or the mapper is destroyed.
 */
#include "world/SurfaceTypeTable.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/rules/RuleDescription.h"

namespace {

// The position in this array is the surface id, so the order matters: id 3 is "Foliage". A name
// left out would shift the ones after it and leave a null pointer at the end for the constructor
// to read.
constexpr const char* kSurfaceNames[SurfaceTypeTable::kSurfaceTypeCount] = {
    "Invalid", "Dirt", "Grass",     "Foliage", "Water",  "Sky",
    "Ice",     "Snow", "SoundOnly", "Cave",    "Plastic"};

} // namespace

SurfaceTypeTable::SurfaceTypeTable() {
    for (int32_t id = 0; id < kSurfaceTypeCount; ++id) {
        m_names[id] = StringToken(kSurfaceNames[id]);
    }
}

SurfaceTypeTable::~SurfaceTypeTable() = default;

void SurfaceTypeTable::SetSurfaceProperties(IKRPropertyContainer* properties,
                                            ISurfaceSoundReceiver& receiver) {
    // Assigned before the null test so that a null argument also drops the map held so far, and
    // before the loop because GetSurfaceProperties reads the member.
    m_properties = KRIntrusivePointer<IKRPropertyContainer>(properties);
    if (m_properties == nullptr) {
        return;
    }
    for (int32_t id = 0; id < kSurfaceTypeCount; ++id) {
        KRIntrusivePointer<IKRPropertyContainer> surface = GetSurfaceProperties(id);
        if (surface != nullptr) {
            receiver.RegisterSurface(*surface);
        }
    }
}

KRIntrusivePointer<IKRPropertyContainer> SurfaceTypeTable::GetSurfaceProperties(int32_t id) const {
    if (id < 0 || id >= kSurfaceTypeCount || m_properties == nullptr) {
        return {};
    }
    return KRIntrusivePointer<IKRPropertyContainer>(
        rule_description::HeldMap(m_properties->Get(m_names[id])));
}

KRPropertyValueRef* SurfaceTypeTable::GetSurfaceValue(int32_t id, const StringToken& key) const {
    // Id 0 stops here even if the held map has an "Invalid" entry, which GetSurfaceProperties(0)
    // would still return.
    if (id == 0) {
        return KRPropertyMap::NullValue();
    }
    KRIntrusivePointer<IKRPropertyContainer> surface = GetSurfaceProperties(id);
    return surface != nullptr ? surface->Get(key) : KRPropertyMap::NullValue();
}

StringToken SurfaceTypeTable::GetName(int32_t id) const {
    return id >= 0 && id < kSurfaceTypeCount ? m_names[id] : StringToken();
}

EntityGroupIDMapper::EntityGroupIDMapper(IResourceRequester* resources,
                                         std::unique_ptr<IBuildableDescriptionList> descriptions)
    : m_resources(resources), m_descriptions(std::move(descriptions)) {}

EntityGroupIDMapper::~EntityGroupIDMapper() {
    // The entries are destroyed before the list that built them.
    m_entries.clear();
    m_descriptions.reset();
}

void EntityGroupIDMapper::Load() {
    if (m_descriptions == nullptr || m_resources == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> configuration =
        m_resources->RequestPropertyMap(UnicodeStringToken(kConfigPath), kResourceLoadSynchronous);
    if (configuration != nullptr) {
        Read(*configuration);
    }
}

void EntityGroupIDMapper::Read(const IKRPropertyContainer& configuration) {
    static const StringToken kListKey("EntityGroupIDToDescMap");
    if (m_descriptions == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list =
        rule_description::ReadVector(configuration, kListKey);
    if (list == nullptr) {
        return;
    }
    // Nothing is cleared first, so entries of an earlier Read stay unless an element here yields
    // the same group id. An element that holds no map, or for which no entry is made, is skipped
    // without ending the loop.
    for (int32_t i = 0; i < list->Count(); ++i) {
        IKRPropertyContainer* element = rule_description::HeldMap(list->HolderAt(i));
        if (element == nullptr) {
            continue;
        }
        StringToken groupId;
        std::unique_ptr<IBuildableDescriptionEntry> entry =
            m_descriptions->MakeEntry(*element, groupId);
        if (entry != nullptr) {
            // The entry it replaces goes with it.
            m_entries[groupId] = std::move(entry);
        }
    }
}

IBuildableDescriptionEntry* EntityGroupIDMapper::Find(const StringToken& groupId) const {
    auto found = m_entries.find(groupId);
    return found != m_entries.end() ? found->second.get() : nullptr;
}
