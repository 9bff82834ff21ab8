#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

class IKRPropertyContainer;
class IResourceRequester;
class UnicodeStringToken;

// The active setting's property map, whose "ExhibitTypes" name the overrides to apply.
class ICurrentSettingMapSource {
public:
    virtual ~ICurrentSettingMapSource() = default;
    // Null while no setting is active.
    virtual IKRPropertyContainer* GetCurrentSettingMap() = 0;
};

// The per-exhibit replacements that loaded maps carry under "SettingOverrides". When a setting
// becomes active, every map changed before goes back to its values as loaded, then takes the
// overrides of the setting's exhibit types, the later type winning. Keeps every registered map
// alive.
class SettingOverrideRegistry {
public:
    using MapList = std::vector<KRIntrusivePointer<IKRPropertyContainer>>;

    // The source may be null: no setting, no overrides.
    explicit SettingOverrideRegistry(ICurrentSettingMapSource* setting);
    ~SettingOverrideRegistry();
    SettingOverrideRegistry(const SettingOverrideRegistry&) = delete;
    SettingOverrideRegistry& operator=(const SettingOverrideRegistry&) = delete;

    // Files every override name of the map; a map without overrides is only kept.
    void RegisterMap(IKRPropertyContainer* map);
    void ApplyForCurrentSetting();
    // The exhibit types' overrides after the restore, in the order given.
    void ApplyForExhibitTypes(const std::vector<StringToken>& types);
    void RestoreDefaults();

    // Stores the map's values under "Default" once, just before its first override; a
    // "Default" the file writes keeps its values and gains the keys it lacks.
    void CaptureDefaults(IKRPropertyContainer& map);
    void ApplyOverride(IKRPropertyContainer& map, const StringToken& name) const;

    size_t GetNameCount() const { return m_names.size(); }
    const MapList* FindList(const StringToken& name) const;
    void SetSettingSource(ICurrentSettingMapSource* setting) { m_setting = setting; }

private:
    void ApplyToMaps(const MapList& list, const StringToken& name, bool capture);
    // Keys an override added that the captured defaults lack, which the restore takes out.
    void RemoveAddedKeys(IKRPropertyContainer& map, const StringToken& name) const;

    ICurrentSettingMapSource* m_setting;
    std::map<StringToken, std::shared_ptr<MapList>> m_names;
    MapList m_kept;
    // The maps whose defaults are captured (kept alive by m_kept).
    std::vector<const IKRPropertyContainer*> m_captured;
    StringToken m_default;
    StringToken m_overrides;
    // The lists applied since the last restore, each with the name it was applied under.
    std::vector<std::pair<StringToken, std::shared_ptr<MapList>>> m_applied;
};

// Loads a property-map file and files its overrides with the registry.
class ConfigMapLoader {
public:
    ConfigMapLoader(IResourceRequester* resources, SettingOverrideRegistry* registry)
        : m_resources(resources), m_registry(registry) {}

    // Null when the file cannot be had; nothing is registered then.
    KRIntrusivePointer<IKRPropertyContainer> Load(const UnicodeStringToken& file);

private:
    IResourceRequester* m_resources;
    SettingOverrideRegistry* m_registry;
};
