/*
 * Makes the platform-dependent services, each call returning a new object that the caller must
 * delete. Most creators allocate without throwing, so their result can be null and needs a check;
 * the gesture detector and the save storage use plain new, which throws instead. Several slots get
 * the same bare PlatformServiceObject, which gives them a valid object without any behaviour.
 */
#include "boot/PlatformServiceFactory.h"

#include "core/strings/KRUnicodeString.h"
#include "input/handlers/Gestures.h"
#include "progression/userfiles/UserStorage.h"
#include "properties/PropertyMapFactory.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileServiceFactory.h"

#include <cstdio>
#include <new>
#include <string>

void ResourceReportService::AppendEntry(std::vector<KRUnicodeString>& entries) const {
    // Adds a default-made string to the caller's list, so 2 entries become 3; the report itself
    // does not change.
    entries.emplace_back();
}

IFileServiceFactory* PlatformServiceFactory::CreateFileServiceFactory() {
    return new (std::nothrow) amv::os::PosixFileServiceFactory();
}

ServiceDeviceTable* PlatformServiceFactory::CreateFileDeviceTable() {
    return new (std::nothrow) LooseFileDeviceTable();
}

PropertyMapFactory* PlatformServiceFactory::CreatePropertyMapFactory() {
    return new (std::nothrow) PropertyMapFactory();
}

ResourceReportService* PlatformServiceFactory::CreateResourceReport(const StartupConfig& config) {
    // The report keeps this address rather than a copy, so the configuration must outlive it.
    return new (std::nothrow) ResourceReportService(&config);
}

PlatformServiceObject* PlatformServiceFactory::CreateSoundSideService() {
    return new (std::nothrow) PlatformServiceObject();
}

PlatformServiceObject* PlatformServiceFactory::CreateStorySideService() {
    return new (std::nothrow) PlatformServiceObject();
}

PlatformServiceObject* PlatformServiceFactory::CreateConfigurationSideService() {
    return new (std::nothrow) PlatformServiceObject();
}

PlatformServiceObject* PlatformServiceFactory::CreatePropertyValueService() {
    return new (std::nothrow) PlatformServiceObject();
}

PlatformServiceObject* PlatformServiceFactory::CreateEmptyService() {
    return new (std::nothrow) PlatformServiceObject();
}

ResourceFrameworkFactory* PlatformServiceFactory::CreateResourceFrameworkFactory() {
    return new (std::nothrow) ResourceFrameworkFactory();
}

PlatformServiceObject* PlatformServiceFactory::CreatePlatformServiceObject() {
    return new (std::nothrow) PlatformServiceObject();
}

PlatformServiceObject* ResourceFrameworkFactory::CreateLoaderService() const {
    return new (std::nothrow) PlatformServiceObject();
}

GestureDetector* PlatformServiceFactory::CreateGestureDetector(KRMessageManager* messages,
                                                               IEntityBuildServices* builder) {
    return new GestureDetector(messages, builder);
}

IUserStorage* PlatformServiceFactory::CreateSaveStorage(KRMessageManager* messages) {
    std::string folder;
    // A missing folder is reported but does not stop the start: the caller still gets a storage
    // object, built with the folder text as this call left it.
    if (!UserStorage::GetDefaultFolder(folder)) {
        std::fprintf(stderr, "user files: no data folder; the game cannot be saved\n");
    }
    return new UserStorage(messages, folder);
}
