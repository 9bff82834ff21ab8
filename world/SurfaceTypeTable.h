#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <map>
#include <memory>

class IKRPropertyContainer;
class IResourceRequester;
class KRPropertyValueRef;

// The input side's registration of a surface's sound settings.
class ISurfaceSoundReceiver {
public:
    virtual ~ISurfaceSoundReceiver() = default;
    virtual void RegisterSurface(IKRPropertyContainer& surface) = 0;
};

// Registers nothing: nothing in the game reads surface sound settings back (docs/input.md).
class NullSurfaceSoundReceiver final : public ISurfaceSoundReceiver {
public:
    void RegisterSurface(IKRPropertyContainer&) override {}
};

// The kinds of ground and material that contacts, footsteps and particles are told apart by,
// with each kind's properties from "Scripts/SurfaceProperties.xml" (one map per surface name).
class SurfaceTypeTable {
public:
    static constexpr int32_t kSurfaceTypeCount = 11;
    static constexpr const char16_t* kPropertiesPath = u"Scripts/SurfaceProperties.xml";

    SurfaceTypeTable();
    ~SurfaceTypeTable();

    SurfaceTypeTable(const SurfaceTypeTable&) = delete;
    SurfaceTypeTable& operator=(const SurfaceTypeTable&) = delete;

    // Keeps the map (null lets go of the one held) and hands each named surface's map to the
    // receiver, "Invalid" included.
    void SetSurfaceProperties(IKRPropertyContainer* properties, ISurfaceSoundReceiver& receiver);
    // The surface's map; null for an id out of range, a surface the file lacks, or no file.
    KRIntrusivePointer<IKRPropertyContainer> GetSurfaceProperties(int32_t id) const;
    // The value under the key in the surface's map; the null value for "Invalid" (0), an id out
    // of range or a surface without a map.
    KRPropertyValueRef* GetSurfaceValue(int32_t id, const StringToken& key) const;
    // The surface's name; the empty token out of range.
    StringToken GetName(int32_t id) const;
    IKRPropertyContainer* GetAllProperties() const { return m_properties.Get(); }

private:
    KRIntrusivePointer<IKRPropertyContainer> m_properties;
    StringToken m_names[kSurfaceTypeCount];
};

// One entry of the buildable entity groups; what it holds is the builder's.
class IBuildableDescriptionEntry {
public:
    virtual ~IBuildableDescriptionEntry() = default;
};

// Turns one element of the group configuration into an entry and tells its group id.
class IBuildableDescriptionList {
public:
    virtual ~IBuildableDescriptionList() = default;
    // A new entry owned by the caller, or null; groupId is set with it.
    virtual std::unique_ptr<IBuildableDescriptionEntry> MakeEntry(IKRPropertyContainer& element,
                                                                  StringToken& groupId) = 0;
};

// The description entries of buildable entities by entity group id, read from
// "Config/Game/EntityGroupIDMapperConfig.xml" ("EntityGroupIDToDescMap").
class EntityGroupIDMapper {
public:
    static constexpr const char16_t* kConfigPath = u"Config/Game/EntityGroupIDMapperConfig.xml";

    // The list is owned; either may be null (the mapper then stays empty).
    EntityGroupIDMapper(IResourceRequester* resources,
                        std::unique_ptr<IBuildableDescriptionList> descriptions);
    ~EntityGroupIDMapper();

    EntityGroupIDMapper(const EntityGroupIDMapper&) = delete;
    EntityGroupIDMapper& operator=(const EntityGroupIDMapper&) = delete;

    // Reads the configuration; a later element of the same group replaces the earlier entry.
    void Load();
    // Reads the group list of an already loaded configuration map.
    void Read(const IKRPropertyContainer& configuration);
    // Null for a group it does not hold.
    IBuildableDescriptionEntry* Find(const StringToken& groupId) const;
    int32_t Count() const { return static_cast<int32_t>(m_entries.size()); }

private:
    IResourceRequester* m_resources;
    std::unique_ptr<IBuildableDescriptionList> m_descriptions;
    std::map<StringToken, std::unique_ptr<IBuildableDescriptionEntry>> m_entries;
};
