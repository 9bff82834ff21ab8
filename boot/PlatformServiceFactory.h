#pragma once

#include "core/strings/KRUnicodeString.h"

#include <vector>

class GestureDetector;
class IEntityBuildServices;
class IFileServiceFactory;
class IUserStorage;
class KRMessageManager;
class PropertyMapFactory;
class ServiceDeviceTable;
class StartupConfig;

// A service slot of the platform that has nothing to do on this platform.
class PlatformServiceObject {
public:
    virtual ~PlatformServiceObject() = default;
};

// Collects the resource report's entries; each request adds one empty entry.
class ResourceReportService final : public PlatformServiceObject {
public:
    explicit ResourceReportService(const StartupConfig* config) : m_config(config) {}
    void AppendEntry(std::vector<KRUnicodeString>& entries) const;
    const StartupConfig* GetConfig() const { return m_config; }

private:
    const StartupConfig* m_config;
};

// The settings the resource report is made with: the report service, two flags (both set)
// and the entries collected so far.
struct ResourceReportSettings {
    explicit ResourceReportSettings(ResourceReportService* service) : report(service) {}
    ResourceReportService* report;
    bool firstFlag = true;
    bool secondFlag = true;
    std::vector<KRUnicodeString> entries;
};

// Makes the resource framework's loader service, which has nothing to do on this platform.
class ResourceFrameworkFactory final : public PlatformServiceObject {
public:
    PlatformServiceObject* CreateLoaderService() const;
};

// Makes the services that depend on the platform. Stateless: every product is new and
// belongs to the caller. Owned by program entry for the whole run.
class PlatformServiceFactory {
public:
    virtual ~PlatformServiceFactory() = default;

    // The loose-file opener, query and finder over POSIX files.
    virtual IFileServiceFactory* CreateFileServiceFactory();
    // Every storage index 0 to 6 maps to the one service slot, so all share one set of file
    // services.
    virtual ServiceDeviceTable* CreateFileDeviceTable();
    // Empty maps from the pool, named "propertyMap" unless given a name.
    virtual PropertyMapFactory* CreatePropertyMapFactory();
    virtual ResourceReportService* CreateResourceReport(const StartupConfig& config);
    // The slots nothing on this platform calls.
    virtual PlatformServiceObject* CreateSoundSideService();
    virtual PlatformServiceObject* CreateStorySideService();
    virtual PlatformServiceObject* CreateConfigurationSideService();
    virtual PlatformServiceObject* CreatePropertyValueService();
    virtual PlatformServiceObject* CreateEmptyService();
    virtual ResourceFrameworkFactory* CreateResourceFrameworkFactory();
    // The platform service object made once the render system exists.
    virtual PlatformServiceObject* CreatePlatformServiceObject();
    // The PC input profile: mouse buttons, gestures and touch markers, the markers spawned
    // through the setting's builder.
    virtual GestureDetector* CreateGestureDetector(KRMessageManager* messages,
                                                   IEntityBuildServices* builder);
    // The player's save storage in the user's data folder; file errors go to messages as
    // dialog requests.
    virtual IUserStorage* CreateSaveStorage(KRMessageManager* messages);
};
